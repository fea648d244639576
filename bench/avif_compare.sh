#!/usr/bin/env bash
# Speed and memory of `tessellix decode` on AVIF files beside libheif's heif-convert and libavif's
# avifdec, in one run, at 2 CPUs and at all CPUs (taskset): a 12 MP AV1 photo and the same photo as
# a 4x2 AVIF grid, each written as JPEG. The files are made here with avifenc from a real photo of the
# shared test data (Sony.HIF, scaled to 4224x2816 by the tool). Medians of RUNS runs (default 5) of
# wall time, CPU time and peak resident memory, and the ratios to heif-convert and to avifdec.
#
#   bench/avif_compare.sh [BUILD_DIR]       (default: build beside this folder)
#
# Needs avifenc, avifdec, heif-convert and GNU time. Quote the load average (uptime) beside figures.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
tool="$build/bin/tessellix"
photo="$here/../../shared/testdata/heif/Sony.HIF"
runs="${RUNS:-5}"
all="0-$(($(nproc) - 1))"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for need in "$tool" /usr/bin/time "$(command -v heif-convert || true)" "$(command -v avifenc || true)" \
    "$(command -v avifdec || true)"; do
    [[ -n "$need" && -x "$need" ]] || { echo "missing: ${need:-heif-convert, avifenc or avifdec}" >&2; exit 1; }
done
[[ -f "$photo" ]] || { echo "missing: $photo (the shared test data)" >&2; exit 1; }

"$tool" decode --size 4224x2816 "$photo" "$work/photo.png" >/dev/null
avifenc -j all -s 6 -y 420 "$work/photo.png" "$work/photo.avif" >/dev/null
avifenc -j all -s 6 -y 420 --grid 4x2 "$work/photo.png" "$work/grid.avif" >/dev/null

measure() {  # N CPUS OUTPUT command...: "wall cpu peak_mb", medians
    local n="$1" cpus="$2" output="$3"
    shift 3
    : > "$work/runs"
    for _ in $(seq "$n"); do
        rm -f "$output"
        local start end
        start=$(date +%s.%N)
        /usr/bin/time -f "%U %S %M" -o "$work/one" taskset -c "$cpus" "$@" >/dev/null 2>&1
        end=$(date +%s.%N)
        echo "$(echo "$end - $start" | bc -l) $(tail -1 "$work/one")" >> "$work/runs"
    done
    rm -f "$output"
    awk '{w[NR]=$1; c[NR]=$2+$3; m[NR]=$4}
         function median(a, n,   i, j, t) { for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++)
             if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t } return a[int((n + 1) / 2)] }
         END { printf "%.3f %.3f %.0f\n", median(w, NR), median(c, NR), median(m, NR) / 1024 }' "$work/runs"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }

echo "load: $(uptime)"
printf '%-10s %-5s %-13s %8s %8s %8s %7s %8s\n' file cpus tool "wall s" "cpu s" "peak MB" "/heif" "/avifdec"
for file in photo grid; do
    for cpus in 0-1 "$all"; do
        n=$([[ "$cpus" == 0-1 ]] && echo 2 || nproc)
        out="$work/out.jpg"
        heif=$(measure "$runs" "$cpus" "$out" heif-convert -q 90 "$work/$file.avif" "$out")
        avif=$(measure "$runs" "$cpus" "$out" avifdec -j "$n" -q 90 "$work/$file.avif" "$out")
        ours=$(measure "$runs" "$cpus" "$out" "$tool" decode "$work/$file.avif" "$out")
        read -r hw _ _ <<< "$heif"
        read -r aw _ _ <<< "$avif"
        for pair in "heif-convert:$heif" "avifdec:$avif" "tessellix:$ours"; do
            read -r w c m <<< "${pair#*:}"
            printf '%-10s %-5s %-13s %8.3f %8.3f %8.0f %7s %8s\n' "$file" "$n" "${pair%%:*}" "$w" "$c" "$m" \
                "$(ratio "$w" "$hw")" "$(ratio "$w" "$aw")"
        done
    done
done
