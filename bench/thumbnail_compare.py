#!/usr/bin/env python3
"""Start-up and thumbnailing against the fastest peers, in alternating runs.

    bench/thumbnail_compare.py [--build DIR] [--minimal DIR] [--runs N] [--cpus 0,1 0-1 ...]

For each CPU set (taskset), each pair of commands is run in turn, A B A B ..., so that a change in
the machine's load falls on both alike; the medians and their ratio are printed:
  - a 64x64 HEIC (zPug_3.heic) to PNG: `tessellix decode` against `heif-convert`;
  - `tessellix thumbnail -s 256` of pug.heic, xiaomi.heic and Sony.HIF against `heif-thumbnailer -s 256`;
  - a 12 MP photo (pug.heic) to JPEG on the CPUs of the set: the build against the --minimal build
    (what the minimal FFmpeg changes where start-up is a small part).
--build is the tool's build (default build/); --minimal, a build configured with
-DTESSELLIX_FFMPEG_PREFIX (scripts/deps/ffmpeg-minimal.sh), is timed beside it where given.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "..", "shared", "testdata", "heif")


def run_once(command, output):
    if output and os.path.exists(output):
        os.remove(output)  # replacing a file makes ext4 flush it at once, which would time the disk
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def alternate(commands, runs):
    """Median seconds of each (command, output), run in turn `runs` times after one warm-up each."""
    for command, output in commands:
        run_once(command, output)
    times = [[] for _ in commands]
    for _ in range(runs):
        for i, (command, output) in enumerate(commands):
            times[i].append(run_once(command, output))
    return [statistics.median(t) for t in times]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--minimal", help="a build with the minimal FFmpeg")
    parser.add_argument("--runs", type=int, default=21)
    parser.add_argument("--cpus", nargs="+", default=["0", "0-1"])
    args = parser.parse_args()
    for need in ("heif-convert", "heif-thumbnailer", "taskset"):
        if shutil.which(need) is None:
            sys.exit(f"missing: {need} (scripts/install-deps.sh installs it)")
    if not os.path.isdir(DATA):
        sys.exit(f"missing: {DATA}")
    tools = [("tessellix", os.path.join(args.build, "bin", "tessellix"))]
    if args.minimal:
        tools.append(("tessellix (minimal FFmpeg)", os.path.join(args.minimal, "bin", "tessellix")))
    work = tempfile.mkdtemp()
    ours, peer = os.path.join(work, "t.png"), os.path.join(work, "h.png")
    try:
        print(f"{'job':40} {'cpus':5} {'tool':28} {'median':>9} {'/peer':>7}")
        for cpus in args.cpus:
            pin = ["taskset", "-c", cpus]
            jobs = [("64x64 heic -> png", "zPug_3.heic", lambda t, f: [t, "decode", f, ours],
                     ["heif-convert", "--quiet"], lambda f: [f, peer], "heif-convert")]
            for name in ("pug.heic", "xiaomi.heic", "Sony.HIF"):
                jobs.append((f"thumbnail 256 {name}", name, lambda t, f: [t, "thumbnail", "-s", "256", f, ours],
                             ["heif-thumbnailer", "-s", "256"], lambda f: [f, peer], "heif-thumbnailer"))
            for job, name, our_words, peer_tool, peer_words, peer_name in jobs:
                path = os.path.join(DATA, name)
                commands = [(pin + our_words(tool, path), ours) for _, tool in tools]
                commands.append((pin + peer_tool + peer_words(path), peer))
                medians = alternate(commands, args.runs)
                for (label, _), median in zip(tools, medians):
                    print(f"{job:40} {cpus:5} {label:28} {median * 1000:7.1f}ms {median / medians[-1]:7.2f}")
                print(f"{job:40} {cpus:5} {peer_name:28} {medians[-1] * 1000:7.1f}ms {1.0:7.2f}")
            if args.minimal:
                path = os.path.join(DATA, "pug.heic")
                jpeg = os.path.join(work, "t.jpg")
                commands = [(pin + [tool, "decode", path, jpeg], jpeg) for _, tool in tools]
                medians = alternate(commands, args.runs)
                for (label, _), median in zip(tools, medians):
                    print(f"{'pug.heic -> jpg':40} {cpus:5} {label:28} {median * 1000:7.1f}ms "
                          f"{median / medians[0]:7.2f} (of the first build)")
        print(f"load average: {os.getloadavg()[0]:.1f} {os.getloadavg()[1]:.1f} {os.getloadavg()[2]:.1f}")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
