#!/usr/bin/env bash
# Compares `tessellix decode` with libheif's heif-convert on the same machine and files, and prints
# the ratios in one run. Usage: bench/heif_compare.sh [BUILD_DIR] (default: build-heif beside this
# folder). Needs heif-convert (libheif-examples) and GNU time (/usr/bin/time, package `time`).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build-heif}"
tool="$build/bin/tessellix"
data="$here/../../shared/testdata/heif"
runs="${RUNS:-5}"
cores="$(nproc)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for need in "$tool" /usr/bin/time "$(command -v heif-convert || true)"; do
    [[ -n "$need" && -x "$need" ]] || { echo "missing: ${need:-heif-convert}" >&2; exit 1; }
done

# Median wall time (seconds) of $runs runs of a command that writes OUTPUT (given first). The
# output is removed before each run: replacing an existing file makes ext4 flush it at once
# (auto_da_alloc), which would time the disk rather than the tool.
median_wall() {
    local output="$1"
    shift
    local times=()
    for _ in $(seq "$runs"); do
        local start end
        rm -f "$output"
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s.%N)
        times+=("$(echo "$end - $start" | bc -l)")
    done
    printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

# Peak resident memory (KB) of one run.
peak_kb() {
    /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}'
}

ratio() { echo "scale=3; $1 / $2" | bc -l; }

printf '%-34s %12s %12s %8s %8s\n' "case" "tessellix" "heif-convert" "ratio" "target"

row() {  # name ours theirs target unit
    printf '%-34s %10.3f%s %10.3f%s %8s %8s\n' "$1" "$2" "$5" "$3" "$5" "$(ratio "$2" "$3")" "$4"
}

for format in y4m jpg; do
    ours=$(median_wall "$work/pug_t.$format" "$tool" decode "$data/pug.heic" "$work/pug_t.$format")
    theirs=$(median_wall "$work/pug_h.$format" heif-convert --quiet "$data/pug.heic" "$work/pug_h.$format")
    row "pug.heic -> .$format wall" "$ours" "$theirs" "<=0.5" s
done

RUNS=1
ours=$(median_wall "$work/big_t.y4m" "$tool" decode "$data/200MP.heic" "$work/big_t.y4m")
theirs=$(median_wall "$work/big_h.y4m" heif-convert --quiet "$data/200MP.heic" "$work/big_h.y4m")
row "200MP.heic -> .y4m wall" "$ours" "$theirs" "<=0.2" s
rm -f "$work"/big_*.y4m
ours_kb=$(peak_kb "$tool" decode "$data/200MP.heic" "$work/big_t.y4m")
theirs_kb=$(peak_kb heif-convert --quiet "$data/200MP.heic" "$work/big_h.y4m")
row "200MP.heic -> .y4m peak memory" "$(ratio "$ours_kb" 1024)" "$(ratio "$theirs_kb" 1024)" "<=0.5" M
# The headers differ (frame rate, colour range); compare the samples after the FRAME line.
samples() { tail -c +$(($(head -c 200 "$1" | grep -abo FRAME | head -1 | cut -d: -f1) + 7)) "$1"; }
if cmp -s <(samples "$work/big_t.y4m") <(samples "$work/big_h.y4m"); then same=identical; else same=different; fi
echo "  (200MP y4m samples of both tools are $same; heif-convert decodes with libde265)"
rm -f "$work"/big_*.y4m

# A batch of 40 copies of pug.heic to JPEG, as many at once as there are cores.
mkdir -p "$work/in" "$work/out_t" "$work/out_h"
for i in $(seq -w 1 40); do ln -s "$data/pug.heic" "$work/in/pug_$i.heic"; done
start=$(date +%s.%N)
"$tool" decode --output-dir "$work/out_t" --format jpg --jobs "$cores" "$work"/in/*.heic 2>/dev/null
ours=$(echo "40 / ($(date +%s.%N) - $start)" | bc -l)
start=$(date +%s.%N)
ls "$work"/in/*.heic | xargs -P "$cores" -I{} sh -c 'heif-convert --quiet "$1" "$2/$(basename "$1" .heic).jpg"' _ {} "$work/out_h"
theirs=$(echo "40 / ($(date +%s.%N) - $start)" | bc -l)
printf '%-34s %8.1f/s   %8.1f/s   %8s %8s\n' "batch 40 x pug.heic -> .jpg, $cores at once" "$ours" "$theirs" \
    "$(ratio "$ours" "$theirs")" "(images/s)"
