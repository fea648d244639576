#!/usr/bin/env bash
# Images per second of the Dask batch (python3 -m tessellix.batch on a local cluster of this machine's
# CPUs) against `tessellix decode --jobs` on the same files, both to JPEG, in the same run.
#   bench/dask_batch.sh [BUILD_DIR]    COPIES=40 (photos: the shared pug.heic, xiaomi.heic, grid and
#                                      autumn files repeated), RUNS=3 (medians)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
heif=$root/../shared/testdata/heif
copies=${COPIES:-40}
runs=${RUNS:-3}
cpus=$(nproc)
[ -d "$heif" ] || { echo "dask_batch: the shared test files are not there ($heif)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
names=(pug.heic xiaomi.heic grid_960x640.heic autumn_1440x960.heic)
for ((i = 0; i < copies; ++i)); do
    ln -s "$heif/${names[i % ${#names[@]}]}" "$work/in/photo-$i.heic"
done

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
seconds() {  # runs "$@" after clearing the output folder; prints the wall time
    rm -rf "$work/out"
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
tool_times=() dask_times=()
for ((run = 0; run < runs; ++run)); do
    tool_times+=("$(seconds "$build/bin/tessellix" decode -q -j "$cpus" -f jpg -o "$work/out" "$work/in"/*.heic)")
    dask_times+=("$(seconds env PYTHONPATH="$build/python" /usr/bin/python3 -m tessellix.batch -q "$work/in" "$work/out")")
done
tool=$(printf '%s\n' "${tool_times[@]}" | median)
dask=$(printf '%s\n' "${dask_times[@]}" | median)
printf 'files: %d, CPUs: %d, load average: %s\n' "$copies" "$cpus" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf 'tessellix decode -j %d: %6.2f s  %7.1f images/s\n' "$cpus" "$tool" "$(echo "$copies / $tool" | bc -l)"
printf 'tessellix.batch (Dask): %6.2f s  %7.1f images/s  (%.2fx the tool; includes starting the cluster)\n' \
    "$dask" "$(echo "$copies / $dask" | bc -l)" "$(echo "$tool / $dask" | bc -l)"
