#!/usr/bin/env bash
# What the gain map costs: `tessellix decode` of photos with an HDR gain map to an Ultra HDR JPEG
# (the default) against the SDR JPEG alone (--sdr), and to an HDR PNG (--hdr) and an HDR Y4M
# against the SDR PNG and Y4M, on 2 CPUs and on all CPUs (taskset), RUNS runs of each, the two
# jobs of a pair alternating run by run so that a change in the machine's load falls on both;
# medians of wall time. The goal for an Ultra HDR JPEG is at most 1.15 times the SDR JPEG.
#
#   bench/ultra_hdr.sh [BUILD_DIR]      RUNS=15, FILES="pug.heic yuv420_image_with_yuv400_gainmap.heic",
#                                       JOBS="jpg png y4m", CPUS="2 all", FIRST_CPU=0
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
tool=$build/bin/tessellix
data=${TESSELLIX_TESTDATA:-$root/../shared/testdata}/heif
runs=${RUNS:-15}
files=${FILES:-pug.heic yuv420_image_with_yuv400_gainmap.heic}
jobs=${JOBS:-jpg png y4m}
all=$(nproc)
cpu_counts=${CPUS:-2 all}
first_cpu=${FIRST_CPU:-0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Seconds of wall time of one `tessellix decode ARGS` on CPUS CPUs.
one_run() {
    local cpus=$1
    shift
    rm -f "$work/out".*
    local start end
    start=$(date +%s.%N)
    taskset -c "$first_cpu-$((first_cpu + cpus - 1))" "$tool" decode -q "$@"
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

median() {
    sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-42s %5s %10s %10s %7s\n' job cpus "gain map s" "SDR s" ratio
for file in $files; do
    for cpus in $cpu_counts; do
        [ "$cpus" = all ] && cpus=$all
        for suffix in $jobs; do
            case $suffix in
                jpg) with=() without=(--sdr) job="$file -> Ultra HDR .jpg / --sdr" ;;
                *) with=(--hdr) without=() job="$file -> --hdr .$suffix / SDR .$suffix" ;;
            esac
            : >"$work/with" && : >"$work/without"
            for _ in $(seq "$runs"); do
                one_run "$cpus" "${with[@]}" "$data/$file" "$work/out.$suffix" >>"$work/with"
                one_run "$cpus" "${without[@]}" "$data/$file" "$work/out.$suffix" >>"$work/without"
            done
            a=$(median <"$work/with")
            b=$(median <"$work/without")
            printf '%-42s %5s %10.3f %10.3f %7.2f\n' "$job" "$cpus" "$a" "$b" "$(echo "$a / $b" | bc -l)"
        done
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
