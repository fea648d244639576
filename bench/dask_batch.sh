#!/usr/bin/env bash
# Images per second of the Dask batch (python3 -m tessellix.batch) against `tessellix decode -j N` on
# the same files and the same CPUs, both to JPEG, in the same run, every process pinned to CPUS:
#   - a local cluster the batch starts itself (WORKERS processes sharing the CPUs; its start-up is
#     counted),
#   - a cluster already running: a scheduler and WORKERS worker processes started apart on
#     127.0.0.1 before the timing, reached with --scheduler (the same code on a cluster address).
#   bench/dask_batch.sh [BUILD_DIR]    CPUS=0-3 (taskset list), WORKERS=2, COPIES=200 (the shared
#                                      pug.heic, xiaomi.heic, grid and autumn files repeated), RUNS=3
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
heif=$root/../shared/testdata/heif
copies=${COPIES:-200}
runs=${RUNS:-3}
cpu_list=${CPUS:-0-3}
workers=${WORKERS:-2}
python=/usr/bin/python3
[ -d "$heif" ] || { echo "dask_batch: the shared test files are not there ($heif)" >&2; exit 1; }
cpus=$(taskset -c "$cpu_list" nproc)
pin=(taskset -c "$cpu_list")
work=$(mktemp -d)
started=()
stop() {
    for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap stop EXIT
mkdir -p "$work/in"
names=(pug.heic xiaomi.heic grid_960x640.heic autumn_1440x960.heic)
for ((i = 0; i < copies; ++i)); do
    ln -s "$heif/${names[i % ${#names[@]}]}" "$work/in/photo-$i.heic"
done
export PYTHONPATH=$build/python

# The cluster on 127.0.0.1 that --scheduler reaches: started once, before any timing.
port=$((20000 + RANDOM % 20000))
"${pin[@]}" "$python" -m distributed.cli.dask_scheduler --host 127.0.0.1 --port "$port" \
    --dashboard-address :0 >"$work/scheduler.log" 2>&1 &
started+=($!)
"${pin[@]}" "$python" -m distributed.cli.dask_worker "tcp://127.0.0.1:$port" --host 127.0.0.1 \
    --nworkers "$workers" --nthreads $((cpus / workers > 0 ? cpus / workers : 1)) --no-dashboard \
    >"$work/workers.log" 2>&1 &
started+=($!)
"$python" - "$port" "$workers" <<'EOF'
import sys
from distributed import Client
with Client(f"tcp://127.0.0.1:{sys.argv[1]}", timeout=60) as client:
    client.wait_for_workers(int(sys.argv[2]), timeout=60)
    client.run(__import__, "tessellix")  # what a worker that has run a batch before has loaded
EOF

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
seconds() {  # runs "$@" after clearing the output folder; prints the wall time
    rm -rf "$work/out"
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>"$work/last.err" || { cat "$work/last.err" >&2; exit 1; }
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
tool_times=() local_times=() remote_times=()
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for ((run = 0; run < runs; ++run)); do
    tool_times+=("$(seconds "${pin[@]}" "$build/bin/tessellix" decode -q -j "$cpus" -f jpg -o "$work/out" "$work/in"/*.heic)")
    local_times+=("$(seconds "${pin[@]}" "$python" -m tessellix.batch -q --workers "$workers" "$work/in" "$work/out")")
    remote_times+=("$(seconds "${pin[@]}" "$python" -m tessellix.batch -q --scheduler "tcp://127.0.0.1:$port" \
        "$work/in" "$work/out")")
done
tool=$(printf '%s\n' "${tool_times[@]}" | median)
local_run=$(printf '%s\n' "${local_times[@]}" | median)
remote=$(printf '%s\n' "${remote_times[@]}" | median)
rate() { echo "$copies / $1" | bc -l; }
printf 'files: %d, CPUs %s (%d), %d worker processes, load average before %s, after %s\n' "$copies" "$cpu_list" \
    "$cpus" "$workers" "$load_before" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-44s %6.2f s %7.1f images/s\n' "tessellix decode -j $cpus" "$tool" "$(rate "$tool")"
printf '%-44s %6.2f s %7.1f images/s  %.2fx the tool\n' "tessellix.batch, local cluster (start-up counted)" \
    "$local_run" "$(rate "$local_run")" "$(echo "$tool / $local_run" | bc -l)"
printf '%-44s %6.2f s %7.1f images/s  %.2fx the tool\n' "tessellix.batch --scheduler (cluster running)" \
    "$remote" "$(rate "$remote")" "$(echo "$tool / $remote" | bc -l)"
