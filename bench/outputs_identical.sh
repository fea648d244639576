#!/usr/bin/env bash
# Proves that a change left the tool's outputs as they were: decodes every file of a folder to every
# format, plain and with --size, --all, --thumbnail, --aux alpha, --no-transform and --strip, runs
# `info` and `info --json`, and records per case the md5 of each output, the exit status and the
# messages. `record` keeps them in REFERENCE; `check` compares a new run with them and lists every
# case that differs (exit 1 when one does).
#
#   bench/outputs_identical.sh record|check REFERENCE [BUILD_DIR] [DATA_DIR]
#
# BUILD_DIR defaults to build/ beside this folder, DATA_DIR to the shared HEIF test data. Each case
# is pinned to CPUS (default 0-3) as the machine is shared; JOBS cases run at once (default 1).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
mode="${1:?record or check}"
reference="${2:?the folder of reference sums}"
build="${3:-$here/../build}"
data="${4:-$here/../../shared/testdata/heif}"
tool="$(cd "$build" && pwd)/bin/tessellix"
cpus="${CPUS:-0-3}"
[[ -x "$tool" ]] || { echo "outputs_identical.sh: no tool at $tool" >&2; exit 2; }
[[ -d "$data" ]] || { echo "outputs_identical.sh: no test data at $data" >&2; exit 2; }
case "$mode" in record | check) ;; *) echo "outputs_identical.sh: record or check, not '$mode'" >&2; exit 2 ;; esac

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
sums="$work/sums"
mkdir -p "$sums"

# One case: its name, then the decode options. Writes "status, messages, md5 of every output".
run_case() {  # NAME INPUT FORMAT options...
    local name="$1" input="$2" format="$3"
    shift 3
    local out="$work/out-$name"
    rm -rf "$out"
    mkdir -p "$out"
    local status=0
    (cd "$out" && taskset -c "$cpus" "$tool" decode "$@" "$input" "picture.$format" > stdout 2> stderr) || status=$?
    {
        echo "status $status"
        sed "s|$out/||g; s|$data/||g" "$out/stderr"
        (cd "$out" && find . -name 'picture*' -type f | sort | xargs -r md5sum)
    } > "$sums/$name"
    rm -rf "$out"
}

info_case() {  # NAME INPUT options...
    local name="$1" input="$2"
    shift 2
    local status=0
    taskset -c "$cpus" "$tool" info "$@" "$input" > "$work/info-out" 2> "$work/info-err" || status=$?
    { echo "status $status"; sed "s|$data/||g" "$work/info-out" "$work/info-err"; } > "$sums/$name"
}

cases=()
for input in "$data"/*.heic "$data"/*.HIF; do
    [[ -f "$input" ]] || continue
    base="$(basename "$input")"
    big=0
    [[ "$(stat -c %s "$input")" -gt 2000000 ]] && big=1
    for format in png jpg y4m; do
        cases+=("$base.$format|$input|$format")
        cases+=("$base.size.$format|$input|$format|--size|4096x4096")
        [[ "$big" = 1 ]] && continue
        cases+=("$base.small.$format|$input|$format|--size|333x200")
        cases+=("$base.all.$format|$input|$format|--all")
        cases+=("$base.thumbnail.$format|$input|$format|--thumbnail")
        cases+=("$base.alpha.$format|$input|$format|--aux|alpha")
        cases+=("$base.notransform.$format|$input|$format|--no-transform")
    done
    cases+=("$base.strip.png|$input|png|--strip|--strip-icc")
    cases+=("$base.deep.png|$input|png|--png-level|6")
    cases+=("$base.q50.jpg|$input|jpg|--quality|50")
done

one() {
    IFS='|' read -r -a fields <<< "$1"
    run_case "${fields[@]}"
}
export -f run_case one
export work sums tool cpus data
printf '%s\n' "${cases[@]}" | xargs -P "${JOBS:-1}" -I{} bash -c 'one "$1"' _ {}

for input in "$data"/*.heic "$data"/*.HIF; do
    [[ -f "$input" ]] || continue
    base="$(basename "$input")"
    info_case "$base.info" "$input"
    info_case "$base.info-json" "$input" --json
done

if [[ "$mode" = record ]]; then
    mkdir -p "$reference"
    rm -f "$reference"/*
    cp "$sums"/* "$reference"/
    echo "outputs_identical.sh: recorded $(ls "$sums" | wc -l) cases in $reference"
    exit 0
fi
differ=0
for name in $( (ls "$reference"; ls "$sums") | sort -u); do
    if [[ ! -f "$reference/$name" || ! -f "$sums/$name" ]]; then
        echo "only on one side: $name"
        differ=1
        continue
    fi
    if ! cmp -s "$reference/$name" "$sums/$name"; then
        echo "differs: $name"
        # diff says 1 when the files differ: that must not end the script under errexit.
        diff "$reference/$name" "$sums/$name" | head -5 || true
        differ=1
    fi
done
if [[ "$differ" = 0 ]]; then
    echo "outputs_identical.sh: all $(ls "$sums" | wc -l) cases identical"
fi
exit "$differ"
