#!/usr/bin/env bash
# Scaled output (`tessellix decode --size`) against libvips' vipsthumbnail (which decodes through
# libheif) on the same machine and files, with the ratios, in one run. Usage:
# bench/scaled_compare.sh [BUILD_DIR] (default: build beside this folder). Needs vipsthumbnail
# (libvips-tools) and GNU time (/usr/bin/time, package `time`).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
tool="$build/bin/tessellix"
data="$here/../../shared/testdata/heif"
runs="${RUNS:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for need in "$tool" /usr/bin/time "$(command -v vipsthumbnail || true)"; do
    [[ -n "$need" && -x "$need" ]] || { echo "missing: ${need:-vipsthumbnail}" >&2; exit 1; }
done

# Median wall time (seconds) of $runs runs, each without its output file beforehand (ext4 flushes
# a replaced file at once, which would time the disk), and the peak resident memory (MB) of the last.
measure() {
    local output="$1"
    shift
    local times=() peak=0
    for _ in $(seq "$runs"); do
        rm -f "$output"
        local start end
        start=$(date +%s.%N)
        if ! peak=$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1) || [[ ! -s "$output" ]]; then
            echo "failed failed"
            return
        fi
        end=$(date +%s.%N)
        times+=("$(echo "$end - $start" | bc -l)")
    done
    local median
    median=$(printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
    echo "$median $((peak / 1024))"
}

printf '%-44s %14s %14s %8s\n' "case" "tessellix" "vipsthumbnail" "ratio"
row() {  # name ours theirs unit
    if [[ "$3" == failed ]]; then
        printf '%-44s %12.3f%s %14s %8s\n' "$1" "$2" "$4" "fails" "-"
        return
    fi
    printf '%-44s %12.3f%s %12.3f%s %8.3f\n' "$1" "$2" "$4" "$3" "$4" "$(echo "$2 / $3" | bc -l)"
}

case_of() {  # name file size suffix
    local name="$1" file="$2" size="$3" suffix="$4"
    read -r ours_time ours_peak < <(measure "$work/t.$suffix" "$tool" decode --size "${size}x$size" \
        "$data/$file" "$work/t.$suffix")
    read -r theirs_time theirs_peak < <(measure "$work/v.$suffix" vipsthumbnail "$data/$file" -s "$size" \
        -o "$work/v.$suffix")
    row "$name wall" "$ours_time" "$theirs_time" s
    row "$name peak memory" "$ours_peak" "$theirs_peak" MB
}

case_of "pug.heic -> 512 px .jpg" pug.heic 512 jpg
# vipsthumbnail (libheif 1.15) cannot read Sony.HIF's two-slice tiles; its row shows tessellix alone.
case_of "Sony.HIF -> 320 px .png (thumbnail)" Sony.HIF 320 png
# 200MP.heic holds a 384x512 thumbnail: 512 px comes from it, 1024 px from the whole photo.
RUNS=1 case_of "200MP.heic -> 512 px .jpg (thumbnail)" 200MP.heic 512 jpg
RUNS=1 case_of "200MP.heic -> 1024 px .jpg" 200MP.heic 1024 jpg
