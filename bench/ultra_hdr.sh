#!/usr/bin/env bash
# What the gain map costs: `tessellix decode` of photos with an HDR gain map to an Ultra HDR JPEG
# (the default) against the SDR JPEG alone (--sdr), and to an HDR PNG (--hdr) against the SDR PNG,
# at 2 CPUs and at all CPUs (taskset), RUNS runs each interleaved; medians of wall time.
#
#   bench/ultra_hdr.sh [BUILD_DIR]      RUNS=9, FILES="pug.heic yuv420_image_with_yuv400_gainmap.heic"
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
tool=$build/bin/tessellix
data=${TESSELLIX_TESTDATA:-$root/../shared/testdata}/heif
runs=${RUNS:-9}
files=${FILES:-pug.heic yuv420_image_with_yuv400_gainmap.heic}
all=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The median wall time in seconds of `tessellix decode ARGS` on CPUs 0..N-1.
median() {
    local cpus=$1
    shift
    local times=()
    for _ in $(seq "$runs"); do
        rm -f "$work/out".*
        local start end
        start=$(date +%s.%N)
        taskset -c "0-$((cpus - 1))" "$tool" decode -q "$@"
        end=$(date +%s.%N)
        times+=("$(echo "$end - $start" | bc -l)")
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-42s %5s %10s %10s %7s\n' job cpus "gain map s" "SDR s" ratio
for file in $files; do
    for cpus in 2 "$all"; do
        for pair in "jpg:--sdr" "png:--hdr"; do
            suffix=${pair%%:*}
            flag=${pair##*:}
            if [ "$flag" = --sdr ]; then
                with=$(median "$cpus" "$data/$file" "$work/out.$suffix")
                without=$(median "$cpus" --sdr "$data/$file" "$work/out.$suffix")
                job="$file -> Ultra HDR .jpg / --sdr"
            else
                with=$(median "$cpus" --hdr "$data/$file" "$work/out.$suffix")
                without=$(median "$cpus" "$data/$file" "$work/out.$suffix")
                job="$file -> --hdr .png / SDR .png"
            fi
            printf '%-42s %5s %10.3f %10.3f %7.2f\n' "$job" "$cpus" "$with" "$without" \
                "$(echo "$with / $without" | bc -l)"
        done
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
