#!/usr/bin/python3
"""Checks an Ultra HDR JPEG written by `tessellix decode` against the HEIC it came from, with code
of its own (Pillow and numpy): the HDR picture rebuilt from the JPEG's two pictures by the formula
of its hdrgm XMP, against the HDR picture rebuilt from the HEIC's SDR picture and gain map by Apple's
or ISO 21496-1's formula (the numbers `tessellix info --json` reads). Prints the share of pixels whose
linear luminance agrees within the tolerance, twice: with the HEIC's formula applied to the JPEG's
own SDR primary (which is the SDR JPEG the tool writes anyway, so this measures what the gain map
adds: its conversion, 8-bit samples and JPEG coding), and to the lossless SDR picture (which adds
the SDR JPEG's own coding error). Exits 1 when the first share is below the one asked for.

    scripts/check-ultra-hdr.py TOOL INPUT.heic WORKDIR [--tolerance 0.03] [--share 0.99]
"""

import argparse
import io
import json
import re
import struct
import subprocess
import sys
from pathlib import Path

import numpy as np
from PIL import Image


def srgb_to_linear(v):
    return np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)


def rec709_to_linear(v):
    return np.where(v < 0.081, v / 4.5, ((v + 0.099) / 1.099) ** (1 / 0.45))


def upsample(plane, height, width):
    """Bilinear, sampling at pixel centres, as a renderer of gain maps does."""
    h, w = plane.shape
    ys = np.clip((np.arange(height) + 0.5) * h / height - 0.5, 0, h - 1)
    xs = np.clip((np.arange(width) + 0.5) * w / width - 0.5, 0, w - 1)
    y0 = np.floor(ys).astype(int)
    x0 = np.floor(xs).astype(int)
    y1 = np.minimum(y0 + 1, h - 1)
    x1 = np.minimum(x0 + 1, w - 1)
    fy = (ys - y0)[:, None]
    fx = (xs - x0)[None, :]
    top = plane[y0][:, x0] * (1 - fx) + plane[y0][:, x1] * fx
    bottom = plane[y1][:, x0] * (1 - fx) + plane[y1][:, x1] * fx
    return top * (1 - fy) + bottom * fy


def segments(jpeg):
    """(marker, payload) of each segment before the scan."""
    at = 2
    if jpeg[:2] != b"\xff\xd8":
        raise ValueError("no JPEG start of image")
    while at + 4 <= len(jpeg):
        marker = jpeg[at + 1]
        length = struct.unpack(">H", jpeg[at + 2:at + 4])[0]
        yield marker, at + 4, jpeg[at + 4:at + 2 + length]
        if marker == 0xDA:
            return
        at += 2 + length


def split_ultra_hdr(jpeg):
    """The primary and the gain map JPEG, by the MPF segment's entries."""
    for marker, start, payload in segments(jpeg):
        if marker == 0xE2 and payload[:4] == b"MPF\0":
            tiff = start + 4
            order = ">" if payload[4:6] == b"MM" else "<"
            ifd = 4 + struct.unpack(order + "I", payload[8:12])[0]
            count = struct.unpack(order + "H", payload[ifd:ifd + 2])[0]
            entries = None
            for i in range(count):
                tag, kind, n, value = struct.unpack(order + "HHII", payload[ifd + 2 + 12 * i:ifd + 14 + 12 * i])
                if tag == 0xB002:
                    entries = 4 + value
            pictures = []
            for i in range(2):
                attribute, size, offset, _, _ = struct.unpack(order + "IIIHH",
                                                              payload[entries + 16 * i:entries + 16 * i + 16])
                begin = 0 if i == 0 else tiff + offset
                pictures.append(jpeg[begin:begin + size])
            if pictures[1][:2] != b"\xff\xd8" or len(pictures[0]) + len(pictures[1]) != len(jpeg):
                raise ValueError("the MPF entries do not point at the gain map JPEG")
            return pictures
    raise ValueError("no MPF segment")


def hdrgm(jpeg):
    for marker, _, payload in segments(jpeg):
        if marker == 0xE1 and payload.startswith(b"http://ns.adobe.com/xap/1.0/\0"):
            xmp = payload[29:].decode()
            values = dict(re.findall(r'hdrgm:(\w+)="([^"]*)"', xmp))
            return {k: values[k] for k in values}
    raise ValueError("the gain map JPEG has no XMP")


def luminance(rgb):
    # Display P3's luminance weights; both sides are the same photo's primaries.
    return rgb @ np.array([0.2290, 0.6917, 0.0793])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("heic")
    parser.add_argument("workdir")
    parser.add_argument("--tolerance", type=float, default=0.03)
    parser.add_argument("--share", type=float, default=0.99)
    args = parser.parse_args()
    work = Path(args.workdir)
    work.mkdir(parents=True, exist_ok=True)
    ultra = work / "ultra.jpg"
    sdr_png = work / "sdr.png"
    gain_png = work / "gainmap.png"
    for command in ([args.heic, str(ultra)], [args.heic, str(sdr_png)], ["--aux", "gainmap", args.heic, str(gain_png)]):
        subprocess.run([args.tool, "decode", "-q"] + command, check=True)
    info = json.loads(subprocess.run([args.tool, "info", "--json", args.heic], check=True,
                                     capture_output=True).stdout)
    image = next(i for i in info["images"] if i["id"] == info["primary_id"]) if "primary_id" in info \
        else info["images"][0]
    gain_map = image["gain_map"]

    # The HEIC's HDR by its own formula.
    sdr = srgb_to_linear(np.asarray(Image.open(sdr_png).convert("RGB"), dtype=np.float64) / 255)
    height, width = sdr.shape[:2]
    samples = np.asarray(Image.open(gain_png).convert("L"), dtype=np.float64) / 255
    if gain_map["kind"] == "Apple":
        gains = 1 + (gain_map["headroom"] - 1) * upsample(rec709_to_linear(samples), height, width)

        def heic_formula(picture):
            return picture * gains[..., None]
        formula = "Apple's (headroom %.4g)" % gain_map["headroom"]
    else:
        channel = gain_map["channels"][0]
        shaped = samples ** (1 / channel["gamma"])
        log2_heic = channel["gain_map_min"] + (channel["gain_map_max"] - channel["gain_map_min"]) * shaped
        log2_heic = upsample(log2_heic, height, width)

        def heic_formula(picture):
            return (picture + channel["base_offset"]) * np.exp2(log2_heic)[..., None] - channel["alternate_offset"]
        formula = "ISO 21496-1's"

    # The Ultra HDR JPEG's HDR by its XMP's formula, at the display headroom of HDRCapacityMax.
    data = ultra.read_bytes()
    primary, gain_jpeg = split_ultra_hdr(data)
    values = hdrgm(gain_jpeg)
    base = srgb_to_linear(np.asarray(Image.open(io.BytesIO(primary)).convert("RGB"), dtype=np.float64) / 255)
    recovery = np.asarray(Image.open(io.BytesIO(gain_jpeg)).convert("L"), dtype=np.float64) / 255
    low, high = float(values["GainMapMin"]), float(values["GainMapMax"])
    gamma = float(values["Gamma"])
    offset_sdr, offset_hdr = float(values["OffsetSDR"]), float(values["OffsetHDR"])
    log2 = upsample(low + (high - low) * recovery ** (1 / gamma), height, width)
    rebuilt = (base + offset_sdr) * np.exp2(log2)[..., None] - offset_hdr

    # Relative to the luminance, floored at a hundredth of SDR white (2 cd/m2 on a 203 cd/m2 display).
    ours = luminance(rebuilt)
    shares = []
    for name, picture in (("the JPEG's SDR primary", base), ("the lossless SDR picture", sdr)):
        theirs = luminance(np.maximum(heic_formula(picture), 0))
        error = np.abs(ours - theirs) / np.maximum(theirs, 0.01)
        shares.append(float(np.mean(error <= args.tolerance)))
        print(f"{Path(args.heic).name}: {formula} formula on {name}: {shares[-1] * 100:.2f}% of {width}x{height} "
              f"pixels within {args.tolerance * 100:g}% (median error {np.median(error) * 100:.2f}%, 99th "
              f"percentile {np.percentile(error, 99) * 100:.2f}%); peak {theirs.max():.3f}x SDR white")
    return 0 if shares[0] >= args.share else 1


if __name__ == "__main__":
    sys.exit(main())
