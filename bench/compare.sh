#!/usr/bin/env bash
# Speed and memory of `tessellix decode` beside libheif's heif-convert and beside the bare tile decode
# (bench/tiles/bare_tile_decode: every tile decoded in parallel, nothing else; for 200MP also FFmpeg's
# own threaded decode of the same tiles), in one run, at 2 CPUs and at all CPUs (taskset). Each job
# prints wall time, CPU time (user + system) and peak resident memory, medians of RUNS runs (BIG_RUNS
# for the 200 MP picture), and the ratios to heif-convert and to the bare decode; then a batch line
# and the start-up lines (bench/startup.sh).
#
#   bench/compare.sh [BUILD_DIR]       (default: build beside this folder)
#
# Needs heif-convert, ffmpeg, hyperfine and GNU time. The machine may be shared: run it when it is
# quiet, more than once, and quote medians.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
tool="$build/bin/tessellix"
bare="$build/bin/bare_tile_decode"
data="$here/../../shared/testdata/heif"
runs="${RUNS:-5}"
big_runs="${BIG_RUNS:-1}"
all="0-$(($(nproc) - 1))"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for need in "$tool" "$bare" /usr/bin/time "$(command -v heif-convert || true)" "$(command -v ffmpeg || true)"; do
    [[ -n "$need" && -x "$need" ]] || { echo "missing: ${need:-heif-convert or ffmpeg}" >&2; exit 1; }
done

# "wall cpu peak_mb" of a command pinned to CPUS, medians over N runs. OUTPUT (or -) is removed
# before each run: replacing a file makes ext4 flush it at once, which would time the disk.
measure() {  # N CPUS OUTPUT command...
    local n="$1" cpus="$2" output="$3"
    shift 3
    : > "$work/runs"
    for _ in $(seq "$n"); do
        [[ "$output" == - ]] || rm -f "$output"
        # GNU time's wall clock has 10 ms steps: the wall time is taken here instead.
        local start end
        start=$(date +%s.%N)
        /usr/bin/time -f "%U %S %M" -o "$work/one" taskset -c "$cpus" "$@" >/dev/null 2>&1
        end=$(date +%s.%N)
        echo "$(echo "$end - $start" | bc -l) $(tail -1 "$work/one")" >> "$work/runs"
    done
    [[ "$output" == - ]] || rm -f "$output"
    awk '{w[NR]=$1; c[NR]=$2+$3; m[NR]=$4}
         function median(a, n,   i, j, t) { for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++)
             if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t } return a[int((n + 1) / 2)] }
         END { printf "%.3f %.3f %.0f\n", median(w, NR), median(c, NR), median(m, NR) / 1024 }' "$work/runs"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }

printf '%-24s %-5s %-16s %8s %8s %8s %8s %8s %8s\n' job cpus tool "wall s" "cpu s" "peak MB" "/heif" "/bare" "mem/heif"
line() {  # job cpus tool "wall cpu peak" heif-result bare-result
    read -r w c m <<< "$4"
    read -r hw _ hm <<< "$5"
    read -r bw _ _ <<< "$6"
    printf '%-24s %-5s %-16s %8.3f %8.3f %8.0f %8s %8s %8s\n' "$1" "$2" "$3" "$w" "$c" "$m" \
        "$(ratio "$w" "$hw")" "$(ratio "$w" "$bw")" "$(ratio "$m" "$hm")"
}

"$bare" "$data/200MP.heic" --annexb "$work/200MP.hevc"
for cpus in 0-1 "$all"; do
    count=$(( ${cpus#*-} + 1 ))
    label="$count"
    for format in jpg png; do
        n="$runs"
        job="pug.heic -> .$format"
        heif=$(measure "$n" "$cpus" "$work/h.$format" heif-convert --quiet "$data/pug.heic" "$work/h.$format")
        ours=$(measure "$n" "$cpus" "$work/t.$format" "$tool" decode "$data/pug.heic" "$work/t.$format")
        tiles=$(measure "$n" "$cpus" - "$bare" "$data/pug.heic" "$count")
        line "$job" "$label" tessellix "$ours" "$heif" "$tiles"
        line "$job" "$label" heif-convert "$heif" "$heif" "$tiles"
        line "$job" "$label" bare-tile-decode "$tiles" "$heif" "$tiles"
    done
    tiles=$(measure "$big_runs" "$cpus" - "$bare" "$data/200MP.heic" "$count")
    ffmpeg=$(measure "$big_runs" "$cpus" - ffmpeg -v error -threads "$count" -i "$work/200MP.hevc" -f null -)
    for format in y4m jpg png; do
        job="200MP.heic -> .$format"
        heif=$(measure "$big_runs" "$cpus" "$work/h.$format" heif-convert --quiet "$data/200MP.heic" "$work/h.$format")
        ours=$(measure "$big_runs" "$cpus" "$work/t.$format" "$tool" decode "$data/200MP.heic" "$work/t.$format")
        line "$job" "$label" tessellix "$ours" "$heif" "$tiles"
        line "$job" "$label" heif-convert "$heif" "$heif" "$tiles"
        [[ "$format" != y4m ]] || y4m="$ours"
    done
    line "200MP.heic tiles" "$label" bare-tile-decode "$tiles" "$heif" "$tiles"
    line "200MP.heic tiles" "$label" ffmpeg-threads "$ffmpeg" "$heif" "$tiles"
    echo "  200MP.heic -> .y4m on $label CPUs: $(ratio "${y4m%% *}" "${ffmpeg%% *}")x FFmpeg's threaded decode of its tiles (which writes nothing)"
done

# A batch of 40 photos to JPEG on all CPUs: tessellix's own batch, heif-convert started once per CPU
# at a time, and the CPUs' combined throughput (one photo at a time on one CPU, times the CPUs).
mkdir -p "$work/in" "$work/out_t" "$work/out_h"
for i in $(seq -w 1 40); do ln -s "$data/pug.heic" "$work/in/pug_$i.heic"; done
count=$(nproc)
one=$(measure "$runs" 0 "$work/one.jpg" "$tool" decode "$data/pug.heic" "$work/one.jpg" | cut -d' ' -f1)
start=$(date +%s.%N)
"$tool" decode --output-dir "$work/out_t" --format jpg "$work"/in/*.heic >/dev/null 2>&1
ours=$(echo "40 / ($(date +%s.%N) - $start)" | bc -l)
start=$(date +%s.%N)
ls "$work"/in/*.heic | xargs -P "$count" -I{} sh -c 'heif-convert --quiet "$1" "$2/$(basename "$1" .heic).jpg"' _ {} "$work/out_h" >/dev/null
theirs=$(echo "40 / ($(date +%s.%N) - $start)" | bc -l)
combined=$(echo "$count / $one" | bc -l)
printf 'batch 40 x pug.heic -> .jpg on %s CPUs: tessellix %.1f images/s, heif-convert %.1f (%sx), CPUs combined %.1f (%sx)\n' \
    "$count" "$ours" "$theirs" "$(ratio "$ours" "$theirs")" "$combined" "$(ratio "$ours" "$combined")"

RUNS=20 "$here/startup.sh" "$build"
