#!/usr/bin/python3
"""Which AV1 encoder `tessellix encode --codec av1` wraps: libaom against SVT-AV1, both through
libavif's avifenc (which Debian builds with both), rate-distortion at matched encoding time.

Usage: bench/av1_codec_choice.py [--photos a.heic,b.heic] [--cpus 0-3] [--aom-speeds 4,6,8]
                                 [--svt-speeds 6,8,10] [--quantizers 8,16,24,32,40,48,56,63]

Every photo is decoded to PNG by heif-convert; avifenc codes it with each encoder at each speed
and quantizer (4:2:0, --min = --max = the quantizer, -j as many as the CPUs given); avifdec
decodes each file and FFmpeg's psnr filter measures it against the PNG (RGB). The table prints
bytes, PSNR and the best wall time of RUNS runs (default 2) per point; below it, for every pair of
an SVT-AV1 speed and the libaom speed closest to it in time, libaom's PSNR minus SVT-AV1's at
SVT-AV1's file sizes (interpolated in log bytes over libaom's curve) and the time ratio.
"""

import math
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from encode_compare import DATA, convert, interpolate, measure, run  # noqa: E402


def main():
    args = sys.argv[1:]
    photos = ["autumn_1440x960.heic", "xiaomi.heic", "grid_960x640.heic"]
    cpus = "0-3"
    speeds = {"aom": [4, 6, 8], "svt": [6, 8, 10]}
    quantizers = [8, 16, 24, 32, 40, 48, 56, 63]
    while args:
        word = args.pop(0)
        if word == "--photos":
            photos = args.pop(0).split(",")
        elif word == "--cpus":
            cpus = args.pop(0)
        elif word in ("--aom-speeds", "--svt-speeds"):
            speeds[word[2:5]] = [int(s) for s in args.pop(0).split(",")]
        elif word == "--quantizers":
            quantizers = [int(q) for q in args.pop(0).split(",")]
        else:
            sys.exit("unknown option " + word)
    runs = int(os.environ.get("RUNS", "2"))
    jobs = str(len(os.sched_getaffinity(0)) if cpus is None else len(expand(cpus)))
    print("avifenc -j %s under taskset -c %s; best of %d runs; load %.1f" % (jobs, cpus, runs, os.getloadavg()[0]))
    print("%-22s %-4s %5s %3s | %9s %7s %7s" % ("photo", "enc", "speed", "q", "bytes", "PSNR", "s"))
    with tempfile.TemporaryDirectory() as work:
        for photo in photos:
            source = os.path.join(DATA, photo)
            if not os.path.exists(source):
                print("%s: missing, skipped" % source)
                continue
            png = os.path.join(work, os.path.splitext(photo)[0] + ".png")
            convert(source, png)
            curves = {}
            for codec in ("aom", "svt"):
                for speed in speeds[codec]:
                    points = []
                    for q in quantizers:
                        avif = os.path.join(work, "x.avif")
                        best = math.inf
                        for _ in range(runs):
                            start = time.monotonic()
                            run(["taskset", "-c", cpus, "avifenc", "-j", jobs, "-c", codec, "-s", str(speed),
                                 "-y", "420", "--min", str(q), "--max", str(q), png, avif])
                            best = min(best, time.monotonic() - start)
                        run(["avifdec", avif, avif + ".png"])
                        psnr, _ = measure(avif + ".png", png)
                        points.append((os.path.getsize(avif), psnr, best))
                        print("%-22s %-4s %5d %3d | %9d %7.2f %7.3f" % (photo, codec, speed, q, points[-1][0], psnr, best))
                    curves[(codec, speed)] = points
            for speed in speeds["svt"]:
                svt = curves[("svt", speed)]
                svt_time = sum(p[2] for p in svt) / len(svt)
                aom_speed = min(speeds["aom"], key=lambda s: abs(sum(p[2] for p in curves[("aom", s)]) / len(svt) - svt_time))
                aom = curves[("aom", aom_speed)]
                deltas = [interpolate([(b, p, 0) for b, p, _ in aom], size, 1) for size, _, _ in svt]
                gains = ["%+.2f" % (d - p) if d is not None else "n/a" for d, (_, p, _) in zip(deltas, svt)]
                aom_time = sum(p[2] for p in aom) / len(aom)
                print("%s: svt speed %d (%.3f s) against aom speed %d (%.3f s, %.2fx): aom dPSNR at svt's sizes %s"
                      % (photo, speed, svt_time, aom_speed, aom_time, aom_time / svt_time, " ".join(gains)))
    print("load %.1f at the end" % os.getloadavg()[0])


def expand(cpus):
    out = []
    for part in cpus.split(","):
        low, _, high = part.partition("-")
        out.extend(range(int(low), int(high or low) + 1))
    return out


if __name__ == "__main__":
    main()
