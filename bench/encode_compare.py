#!/usr/bin/python3
"""Rate-distortion table of `tessellix encode` against libheif's heif-enc (HEVC) or libavif's
avifenc (`--codec av1`), run side by side.

Usage: bench/encode_compare.py [BUILD_DIR] [--photos a.heic,b.heic] [--qualities 30,50,70,85,95]
                               [--cpus LIST] [--codec hevc|av1] [--speed N]

With `--codec av1` both tools write AVIF with libaom at the same speed (`--speed`, default 6,
avifenc's own default) on as many threads as there are CPUs (avifenc -j), 4:2:0: tessellix's
quality q becomes libaom's quantizer as it maps it (63 at 0 to 0 at 100), avifenc (0.11, which
has no -q) is given that quantizer as --min and --max, so at equal quality the two should code
the same; the table then shows what each tool adds around libaom (colour conversion, threads,
start-up). The peer's curve is over the same quality axis.

Every shared photo is first decoded to PNG by heif-convert (the encoders' common input). Both tools
then code that PNG at each quality; both results are decoded by heif-convert (one decoder, so the
comparison is of the encoders alone) and measured against the PNG with FFmpeg's psnr and ssim
filters (RGB, all planes). Per point the table prints bytes, PSNR, SSIM and wall time of each tool,
then tessellix's PSNR and SSIM minus the peer's at tessellix's file size, and the time ratio at the
same quality. heif-enc's value at a size comes from the two heif-enc qualities one apart whose files
bracket that size (found by bisection over its quality), interpolated in log bytes: the curves of
re-coded photos bend sharply, so interpolating across wide gaps would misjudge them. Needs heif-enc,
heif-convert and ffmpeg.

`--cpus LIST` (taskset's list, e.g. 0-3) runs both encoders under `taskset -c LIST`, so that they
get the same CPUs; the line above the table says which, with the load average before and after.
Both tools take x265's default of one worker thread per CPU of the machine, and libx265 (built with
libnuma) gives those workers the affinity of their whole NUMA node: taskset pins each tool's own
threads (PNG read, colour conversion, writing), while x265's workers may run on any CPU. Run it on
a quiet machine; the CPU time (user + system) of each tool is summed below the table.
"""

import math
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "..", "shared", "testdata", "heif")
DEFAULT_PHOTOS = ["pug.heic", "xiaomi.heic", "autumn_1440x960.heic", "grid_960x640.heic"]
DEFAULT_QUALITIES = [30, 50, 70, 85, 95]


def run(command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def children_cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(command, output, runs):
    """Best wall time of `runs` runs and the CPU time of all of them; the output is removed before
    each (see compare.sh)."""
    best = None
    cpu = 0.0
    for _ in range(runs):
        if os.path.exists(output):
            os.remove(output)
        cpu_before = children_cpu_seconds()
        start = time.monotonic()
        run(command)
        elapsed = time.monotonic() - start
        cpu += children_cpu_seconds() - cpu_before
        best = elapsed if best is None else min(best, elapsed)
    return best, cpu


def convert(heif, png):
    """heif-convert's picture of the primary image: a file of several top-level images comes out as
    NAME-1.png, NAME-2.png, ...; the largest of them is the primary image of the shared photos."""
    run(["heif-convert", "--quiet", heif, png])
    if os.path.exists(png):
        return
    stem = os.path.splitext(png)[0]
    parts = [p for p in (stem + "-%d.png" % i for i in range(1, 100)) if os.path.exists(p)]
    if not parts:
        raise RuntimeError("heif-convert wrote no picture for " + heif)
    os.rename(max(parts, key=os.path.getsize), png)
    for part in parts:
        if os.path.exists(part):
            os.remove(part)


def measure(decoded, reference):
    result = subprocess.run(
        ["ffmpeg", "-hide_banner", "-nostats", "-i", decoded, "-i", reference, "-lavfi",
         "[0:v]format=rgb24,split[a][b];[1:v]format=rgb24,split[c][d];[a][c]psnr;[b][d]ssim",
         "-f", "null", "-"],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    psnr = re.search(r"PSNR .* average:([0-9.inf]+)", result.stderr)
    ssim = re.search(r"SSIM .* All:([0-9.]+)", result.stderr)
    if not psnr or not ssim:
        raise RuntimeError("ffmpeg measured nothing for " + decoded)
    return float(psnr.group(1)), float(ssim.group(1))


def interpolate(points, size, index):
    """The value `index` of a curve of (bytes, psnr, ssim) at `size`, linear in log bytes; None
    outside the curve's range (the tools' points do not overlap there)."""
    points = sorted(points)
    for low, high in zip(points, points[1:]):
        if low[0] <= size <= high[0]:
            if high[0] == low[0]:
                return high[index]
            t = (math.log(size) - math.log(low[0])) / (math.log(high[0]) - math.log(low[0]))
            return low[index] + t * (high[index] - low[index])
    return None


def av1_quantizer(quality):
    """libaom's quantizer for a quality, as tessellix (and libavif's -q) maps it."""
    return ((100 - quality) * 63 + 50) // 100


class Peer:
    """The tool compared with: its name, its file suffix and its command for a quality."""

    def __init__(self, codec, speed):
        self.codec, self.speed = codec, speed
        self.name = "avifenc" if codec == "av1" else "heif-enc"
        self.suffix = ".avif" if codec == "av1" else ".heic"

    def command(self, png, coded, quality):
        if self.codec == "av1":
            quantizer = str(av1_quantizer(quality))
            return ["avifenc", "-s", str(self.speed), "-j", str(len(os.sched_getaffinity(0))), "-y", "420",
                    "--min", quantizer, "--max", quantizer, png, coded]
        return ["heif-enc", "-q", str(quality), png, "-o", coded]

    def ours(self, tool, png, coded, quality):
        command = [tool, "encode", png, coded, "--quality", str(quality)]
        return command + (["--speed", str(self.speed)] if self.codec == "av1" else [])


class PeerCurve:
    """The peer's (bytes, PSNR, SSIM) per quality for one photo, coded on demand."""

    def __init__(self, peer, png, work, stem):
        self.peer, self.png, self.work, self.stem, self.points = peer, png, work, stem, {}

    def at(self, quality):
        if quality not in self.points:
            coded = os.path.join(self.work, "%s_curve%d%s" % (self.stem, quality, self.peer.suffix))
            run(self.peer.command(self.png, coded, quality))
            convert(coded, coded + ".png")
            psnr, ssim = measure(coded + ".png", self.png)
            self.points[quality] = (os.path.getsize(coded), psnr, ssim)
            os.remove(coded)
            os.remove(coded + ".png")
        return self.points[quality]

    def at_size(self, size, index):
        """PSNR (index 1) or SSIM (2) at `size` bytes; None outside the peer's range of sizes."""
        low, high = 0, 100
        if not self.at(low)[0] <= size <= self.at(high)[0]:
            return None
        while high - low > 1:
            middle = (low + high) // 2
            if self.at(middle)[0] <= size:
                low = middle
            else:
                high = middle
        return interpolate([self.at(low), self.at(high)], size, index)


def main():
    args = sys.argv[1:]
    build = os.path.join(HERE, "..", "build")
    photos = DEFAULT_PHOTOS
    qualities = DEFAULT_QUALITIES
    runs = int(os.environ.get("RUNS", "3"))
    cpus = None
    codec = "hevc"
    speed = 6
    while args:
        word = args.pop(0)
        if word == "--photos":
            photos = args.pop(0).split(",")
        elif word == "--qualities":
            qualities = [int(q) for q in args.pop(0).split(",")]
        elif word == "--cpus":
            cpus = args.pop(0)
        elif word == "--codec":
            codec = args.pop(0)
            if codec not in ("hevc", "av1"):
                sys.exit("--codec takes hevc or av1")
        elif word == "--speed":
            speed = int(args.pop(0))
        else:
            build = word
    tool = os.path.join(build, "bin", "tessellix")
    work = tempfile.mkdtemp()
    try:
        compare(tool, photos, qualities, runs, work, cpus, Peer(codec, speed))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def compare(tool, photos, qualities, runs, work, cpus, peer):
    pin = ["taskset", "-c", cpus] if cpus else []
    where = "CPUs %s" % cpus if cpus else "CPUs %d of %d" % (len(os.sched_getaffinity(0)), os.cpu_count())
    print("tool %s against %s (%s%s); best of %d runs; %s; load %.1f"
          % (tool, peer.name, peer.codec, ", speed %d" % peer.speed if peer.codec == "av1" else "", runs,
             where, os.getloadavg()[0]))
    header = ("%-22s %3s | %9s %7s %7s %6s | %9s %7s %7s %6s | %6s %7s %5s"
              % ("photo", "q", "t bytes", "t PSNR", "t SSIM", "t s", "p bytes", "p PSNR", "p SSIM",
                 "p s", "dPSNR", "dSSIM", "time"))
    print(header)
    print("-" * len(header))
    worst = {"psnr": math.inf, "ssim": math.inf, "time": 0.0}
    cpu_seconds = {"t": 0.0, "h": 0.0}
    for photo in photos:
        source = os.path.join(DATA, photo)
        if not os.path.exists(source):
            print("%s: missing, skipped" % source)
            continue
        stem = os.path.splitext(photo)[0]
        png = os.path.join(work, stem + ".png")
        convert(source, png)
        rows = {"t": [], "h": []}
        for quality in qualities:
            for who in ("t", "h"):
                coded = os.path.join(work, "%s_%s%d%s" % (stem, who, quality, peer.suffix))
                if who == "t":
                    command = pin + peer.ours(tool, png, coded, quality)
                else:
                    command = pin + peer.command(png, coded, quality)
                seconds, cpu = timed(command, coded, runs)
                cpu_seconds[who] += cpu
                decoded = coded + ".png"
                convert(coded, decoded)
                psnr, ssim = measure(decoded, png)
                rows[who].append((os.path.getsize(coded), psnr, ssim, seconds, quality))
                os.remove(decoded)
                os.remove(coded)
        curve = PeerCurve(peer, png, work, stem)
        for ours, theirs in zip(rows["t"], rows["h"]):
            curve.points[theirs[4]] = theirs[:3]
            at_psnr = curve.at_size(ours[0], 1)
            at_ssim = curve.at_size(ours[0], 2)
            d_psnr = "%+6.2f" % (ours[1] - at_psnr) if at_psnr is not None else "   n/a"
            d_ssim = "%+7.4f" % (ours[2] - at_ssim) if at_ssim is not None else "    n/a"
            if at_psnr is not None:
                worst["psnr"] = min(worst["psnr"], ours[1] - at_psnr)
                worst["ssim"] = min(worst["ssim"], ours[2] - at_ssim)
            worst["time"] = max(worst["time"], ours[3] / theirs[3])
            print("%-22s %3d | %9d %7.2f %7.4f %6.3f | %9d %7.2f %7.4f %6.3f | %s %s %5.2f"
                  % (photo, ours[4], ours[0], ours[1], ours[2], ours[3], theirs[0], theirs[1], theirs[2],
                     theirs[3], d_psnr, d_ssim, ours[3] / theirs[3]))
    print("worst: dPSNR %+.2f dB, dSSIM %+.4f, time ratio %.2f (goal: dPSNR >= 0, dSSIM >= 0, ratio <= 1)"
          % (worst["psnr"], worst["ssim"], worst["time"]))
    print("CPU time of every run: tessellix %.2f s, %s %.2f s (%.2fx); load %.1f at the end"
          % (cpu_seconds["t"], peer.name, cpu_seconds["h"], cpu_seconds["t"] / max(cpu_seconds["h"], 1e-9),
             os.getloadavg()[0]))


if __name__ == "__main__":
    main()
