#!/usr/bin/python3
"""Checks that a gain map survives `tessellix decode` to an Ultra HDR JPEG and `tessellix encode` back
to HEIC, with code of its own (Pillow and numpy, the JPEG reading of check-ultra-hdr.py): INPUT.heic
is decoded to first.jpg, that is encoded to round.heic (an ISO 21496-1 'tmap' item, and Apple's
form with --apple-gainmap), which is decoded to second.jpg. Prints and checks:
- the metadata of first.jpg's gain map (its hdrgm XMP) against round.heic's (`info --json`): equal
  within the binary form's precision (1e-6);
- the HDR picture by first.jpg's gain map and formula against second.jpg's, both applied to
  first.jpg's SDR primary (what the gain map carries; the SDR picture's own recoding is measured
  apart): relative error of linear luminance within the tolerance on the share asked for;
- with --apple-gainmap, Apple's auxiliary image of round.heic by Apple's formula, likewise.
Exits 1 when a check fails.

    scripts/check-gain-map-round-trip.py TOOL INPUT.heic WORKDIR [--apple-gainmap] [--quality N]
        [--tolerance 0.03] [--share 0.99]
"""

import argparse
import importlib.util
import io
import json
import subprocess
import sys
from pathlib import Path

import numpy as np
from PIL import Image

_spec = importlib.util.spec_from_file_location("check_ultra_hdr", Path(__file__).with_name("check-ultra-hdr.py"))
ultra = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(ultra)


def jpeg_gain_map(path):
    """The SDR primary in linear light, the gain map samples (0 to 1) and the hdrgm numbers."""
    primary, gain_jpeg = ultra.split_ultra_hdr(Path(path).read_bytes())
    base = ultra.srgb_to_linear(np.asarray(Image.open(io.BytesIO(primary)).convert("RGB"), dtype=np.float64) / 255)
    samples = np.asarray(Image.open(io.BytesIO(gain_jpeg)).convert("L"), dtype=np.float64) / 255
    values = {k: float(v) if k != "BaseRenditionIsHDR" else v for k, v in ultra.hdrgm(gain_jpeg).items()
              if k != "Version"}
    return base, samples, values


def rebuild(base, samples, values):
    height, width = base.shape[:2]
    low, high, gamma = values["GainMapMin"], values["GainMapMax"], values["Gamma"]
    log2 = ultra.upsample(low + (high - low) * samples ** (1 / gamma), height, width)
    return (base + values["OffsetSDR"]) * np.exp2(log2)[..., None] - values["OffsetHDR"]


def share_within(name, ours, theirs, tolerance):
    ours, theirs = ultra.luminance(ours), ultra.luminance(np.maximum(theirs, 0))
    error = np.abs(ours - theirs) / np.maximum(theirs, 0.01)
    share = float(np.mean(error <= tolerance))
    print(f"{name}: {share * 100:.2f}% of pixels within {tolerance * 100:g}% (median {np.median(error) * 100:.2f}%, "
          f"99th percentile {np.percentile(error, 99) * 100:.2f}%)")
    return share


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("heic")
    parser.add_argument("workdir")
    parser.add_argument("--apple-gainmap", action="store_true")
    parser.add_argument("--quality", type=int, help="encode's --quality (default its own)")
    parser.add_argument("--tolerance", type=float, default=0.03)
    parser.add_argument("--share", type=float, default=0.99)
    args = parser.parse_args()
    work = Path(args.workdir)
    work.mkdir(parents=True, exist_ok=True)
    first, round_heic, second = work / "first.jpg", work / "round.heic", work / "second.jpg"
    subprocess.run([args.tool, "decode", "-q", args.heic, str(first)], check=True)
    encode = [args.tool, "encode", str(first), str(round_heic)] + (["--apple-gainmap"] if args.apple_gainmap else []) + \
        (["--quality", str(args.quality)] if args.quality is not None else [])
    subprocess.run(encode, check=True, stdout=subprocess.DEVNULL)
    subprocess.run([args.tool, "decode", "-q", str(round_heic), str(second)], check=True)
    name = Path(args.heic).name
    ok = True

    base, samples, values = jpeg_gain_map(first)
    info = json.loads(subprocess.run([args.tool, "info", "--json", str(round_heic)], check=True,
                                     capture_output=True).stdout)
    gain_map = info["images"][0]["gain_map"]
    channel = gain_map["channels"][0]
    heic_values = {"GainMapMin": channel["gain_map_min"], "GainMapMax": channel["gain_map_max"],
                   "Gamma": channel["gamma"], "OffsetSDR": channel["base_offset"],
                   "OffsetHDR": channel["alternate_offset"], "HDRCapacityMin": gain_map["base_hdr_headroom"],
                   "HDRCapacityMax": gain_map["alternate_hdr_headroom"]}
    worst = max(abs(values[k] - heic_values[k]) for k in heic_values if k in values)
    print(f"{name}: metadata of first.jpg and round.heic ('tmap' item {gain_map['tmap']}) differ by at most "
          f"{worst:.2g}")
    ok = ok and gain_map["kind"] == "ISO 21496-1" and worst <= 1e-6

    expected = rebuild(base, samples, values)
    _, round_samples, round_values = jpeg_gain_map(second)
    ok = share_within(f"{name}: HDR by the round trip's gain map", rebuild(base, round_samples, round_values),
                      expected, args.tolerance) >= args.share and ok
    second_base, _, _ = jpeg_gain_map(second)
    share_within(f"{name}: HDR of second.jpg whole (its SDR primary coded twice more)",
                 rebuild(second_base, round_samples, round_values), expected, args.tolerance)

    if args.apple_gainmap:
        apple = next(a for a in info["images"][0]["auxiliary_images"]
                     if a["auxiliary_type"] == "urn:com:apple:photo:2020:aux:hdrgainmap")
        apple_png = work / "apple.png"
        subprocess.run([args.tool, "decode", "-q", "--item", str(apple["id"]), str(round_heic), str(apple_png)],
                       check=True)
        headroom = 2 ** max(values["GainMapMax"], values["GainMapMin"])
        weights = ultra.rec709_to_linear(np.asarray(Image.open(apple_png).convert("L"), dtype=np.float64) / 255)
        gains = 1 + (headroom - 1) * ultra.upsample(weights, *base.shape[:2])
        ok = share_within(f"{name}: HDR by Apple's form (headroom {headroom:.4g})", base * gains[..., None],
                          expected, args.tolerance) >= args.share and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
