#!/usr/bin/python3
"""Makes the README's picture of an HDR photo: on the left the SDR picture `tessellix decode` writes,
on the right its HDR rendition (`tessellix decode --hdr`, BT.2100 PQ) brought onto an SDR screen by
one global curve: the linear light divided by the photo's peak, so that what the gain map
brightens shows as the highlight detail the SDR picture compresses.

    scripts/hdr-side-by-side.py TOOL INPUT.heic OUTPUT.jpg [--size 560]
"""

import argparse
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np
from PIL import Image


def pq_to_nits(signal):
    m1, m2 = 2610 / 16384, 2523 / 4096 * 128
    c1, c2, c3 = 3424 / 4096, 2413 / 4096 * 32, 2392 / 4096 * 32
    e = np.power(np.clip(signal, 0, 1), 1 / m2)
    return np.power(np.maximum(e - c1, 0) / (c2 - c3 * e), 1 / m1) * 10000


def linear_to_srgb(v):
    v = np.clip(v, 0, 1)
    return np.where(v <= 0.0031308, v * 12.92, 1.055 * np.power(v, 1 / 2.4) - 0.055)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("heic")
    parser.add_argument("output")
    parser.add_argument("--size", type=int, default=560)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        sdr_path, hdr_path = Path(work) / "sdr.png", Path(work) / "hdr.png"
        size = f"{args.size}x{args.size}"
        subprocess.run([args.tool, "decode", "-q", "--size", size, args.heic, str(sdr_path)], check=True)
        subprocess.run([args.tool, "decode", "-q", "--hdr", "--size", size, args.heic, str(hdr_path)], check=True)
        sdr = np.asarray(Image.open(sdr_path).convert("RGB"))
        # Pillow reads a 16-bit RGB PNG as 8-bit: enough for a picture on a web page.
        hdr = pq_to_nits(np.asarray(Image.open(hdr_path).convert("RGB"), dtype=np.float64) / 255) / 203
    peak = np.percentile(hdr.max(axis=2), 99.9)
    shown = (linear_to_srgb(hdr / max(peak, 1.0)) * 255 + 0.5).astype(np.uint8)
    gap = np.full((sdr.shape[0], 8, 3), 255, dtype=np.uint8)
    Image.fromarray(np.concatenate([sdr, gap, shown], axis=1)).save(args.output, quality=88)
    print(f"{args.output}: SDR | HDR divided by its peak of {peak:.2f}x SDR white")
    return 0


if __name__ == "__main__":
    sys.exit(main())
