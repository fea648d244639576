#!/usr/bin/env bash
# What planning a batch's memory costs: `tessellix decode` over COUNT copies of a photo with --jobs
# left to the tool (which describes every input before decoding any, to fit the jobs to free memory)
# and with --jobs given (no such look), for two builds in the same run, so that the look's cost is
# the difference. Prints the bytes the batch reads from its inputs (strace's pread64 and read on
# them, summed) and the median wall time of RUNS runs, each pinned to CPUS.
#
#   bench/batch_prescan.sh BEFORE_PREFIX AFTER_PREFIX     (installed trees: PREFIX/bin/tessellix)
#   FILE=photo.heic COUNT=48 RUNS=5 CPUS=0-3 FORMAT=jpg
#
# Inputs and outputs go to memory (/dev/shm when it is there, else $TMPDIR): a batch of large
# pictures writes gigabytes, and the disk is not what is measured.
#
# The machine may be shared: quote the load average (printed) beside the figures.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
before="$1/bin/tessellix"
after="$2/bin/tessellix"
file="${FILE:-$here/../../shared/testdata/heif/pug.heic}"
count="${COUNT:-48}"
runs="${RUNS:-5}"
cpus="${CPUS:-0-3}"
format="${FORMAT:-jpg}"
work="$(mktemp -d -p "$( [[ -d /dev/shm && -w /dev/shm ]] && echo /dev/shm || echo "${TMPDIR:-/tmp}")")"
trap 'rm -rf "$work"' EXIT

for need in "$before" "$after" "$file" "$(command -v strace || true)"; do
    [[ -n "$need" && -e "$need" ]] || { echo "missing: ${need:-strace}" >&2; exit 1; }
done

mkdir "$work/in"
for i in $(seq -w "$count"); do
    cp "$file" "$work/in/photo-$i.heic"
done
inputs=("$work/in"/*.heic)

# Bytes read from the inputs: every pread64/read on a descriptor of one of them (strace names the
# file behind each descriptor, one trace per thread so that no call is split across lines).
bytes_read() {  # tool jobs-options...
    local tool="$1"
    shift
    rm -rf "$work/out" "$work/trace" && mkdir "$work/out" "$work/trace"
    strace -f -ff -y -qq -o "$work/trace/t" -e trace=pread64,read -e signal=none \
        "$tool" decode "$@" --quiet --format "$format" --output-dir "$work/out" "${inputs[@]}" >/dev/null
    cat "$work/trace"/t.* | awk -v dir="$work/in/" '
        index($0, "(" ) && index($0, "<" dir) && match($0, /= [0-9]+$/) { total += substr($0, RSTART + 2) }
        END { printf "%d", total }'
}

# One wall time, pinned to CPUS.
wall() {  # tool jobs-options...
    local tool="$1"
    shift
    rm -rf "$work/out" && mkdir "$work/out"
    local start end
    start=$(date +%s.%N)
    taskset -c "$cpus" "$tool" decode "$@" --quiet --format "$format" --output-dir "$work/out" "${inputs[@]}" >/dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

median() {
    sort -n "$1" | awk '{ v[NR] = $1 } END { printf "%.3f", v[int((NR + 1) / 2)] }'
}

input_bytes=$(( $(stat -c %s "$file") * count ))
cpu_count=$(taskset -c "$cpus" nproc)
configs=("before planned" "before given" "after planned" "after given")
options_of() {  # "build jobs" -> the tool, then its options, one a line
    local build=${1% *} jobs=${1#* }
    if [[ $build == before ]]; then echo "$before"; else echo "$after"; fi
    if [[ $jobs == given ]]; then printf '%s\n' --jobs "$cpu_count"; fi
}
echo "batch of $count x $(basename "$file") ($input_bytes bytes) to $format, CPUs $cpus, $runs runs each (interleaved); $(uptime | sed 's/.*load/load/')"
# The runs take turns, so that a change of the machine's load falls on every configuration alike.
for run in $(seq "$runs"); do
    for i in "${!configs[@]}"; do
        mapfile -t command < <(options_of "${configs[$i]}")
        wall "${command[@]}" >> "$work/times-$i"
    done
done
printf "%-16s %16s %12s\n" "build, jobs" "bytes read" "wall s"
for i in "${!configs[@]}"; do
    mapfile -t command < <(options_of "${configs[$i]}")
    printf "%-16s %16s %12s\n" "${configs[$i]}" "$(bytes_read "${command[@]}")" "$(median "$work/times-$i")"
done
echo "load after: $(uptime | sed 's/.*load/load/')"
