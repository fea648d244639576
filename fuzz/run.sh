#!/usr/bin/env bash
# Builds every fuzz target (clang, libFuzzer, ASan + UBSan, in build-fuzz/) and runs each for
# SECONDS on its corpus. Exits non-zero when any target finds a crash, a sanitizer report, a leak,
# a timeout or an out-of-memory; the input that did it is kept under build-fuzz/fuzz-work/findings/.
#
#   ./fuzz/run.sh [SECONDS] [TARGET...]       (default 30 seconds, every target)
#
# Environment: FUZZ_PARALLEL targets run at once (default 1), JOBS build jobs, FUZZ_WORK_DIR for the
# corpora and findings (default build-fuzz/fuzz-work; the corpora grow there from run to run),
# TESSELLIX_TESTDATA for the shared real files the seeds are cut from (default ../shared/testdata;
# without it, the project's fixtures in tests/data),
# FUZZ_SEED for libFuzzer's random seed (default 0: a new one each run) and FUZZ_RUNS to stop each
# target after that many inputs (SECONDS still caps it). CI sets both, so that its run is the same
# sequence of inputs every time: a slower machine runs a prefix of it, never inputs nobody tried.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
shift || true
build_dir=${FUZZ_BUILD_DIR:-$root/build-fuzz}
work=${FUZZ_WORK_DIR:-$build_dir/fuzz-work}
testdata=${TESSELLIX_TESTDATA:-$root/../shared/testdata}
parallel=${FUZZ_PARALLEL:-1}

all_targets=(nal_framing hvcc avcc hevc_parameter_sets h264_parameter_sets h264_slice_header hevc_slice_header poc_restorer
    heif_boxes heif_decode heif_info exif nal_dump png_reader jpeg_reader y4m_reader gain_map scaled_output)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=("${all_targets[@]}")
fi

# The dictionaries each target's mutations draw on.
dictionaries() {
    case $1 in
        heif_boxes) echo heif ;;
        heif_decode | heif_info) echo heif nal ;;
        exif | gain_map) echo exif ;;
        nal_dump) echo mp4 nal ;;
        png_reader) echo png exif ;;
        scaled_output) echo scaled ;;
        *) echo nal ;;
    esac
}

"$root/scripts/install-deps.sh"
CC=${CC:-clang-14} CXX=${CXX:-clang++-14} cmake -S "$root" -B "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSELLIX_FUZZ=ON -DTESSELLIX_BUILD_TESTS=OFF \
    -DTESSELLIX_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build_dir" --target tessellix_fuzzers -j "${JOBS:-$(nproc)}"

if [ ! -d "$testdata" ]; then
    # The project's fixtures are laid out as the real files are (heif/, grid/, video/).
    echo "fuzz: $testdata is absent; the seeds are cut from the project's fixtures (tests/data)" >&2
    testdata=$root/tests/data
fi
rm -rf "$work/seeds"
mkdir -p "$work/seeds" "$work/findings" "$work/logs"
/usr/bin/python3 "$root/fuzz/make_seeds.py" "$testdata" "$root/fuzz/seeds" "$work/seeds"

# Leaks inside libraries the project cannot free are the ones the tests suppress too.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0:detect_stack_use_after_return=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/.ci/lsan.supp:print_suppressions=0}

run_target() {
    local target=$1
    local corpus=$work/corpus/$target
    local dict=$work/$target.dict
    local log=$work/logs/$target.log
    mkdir -p "$corpus" "$work/seeds/$target"
    for name in $(dictionaries "$target"); do
        cat "$root/fuzz/dict/$name.dict"
    done >"$dict"
    # New inputs go to the first folder; the seeds are read only. A second per input is far
    # beyond any honest one (the whole decode of a seed takes milliseconds); 2 GB of memory is
    # beyond the low pixel limit's pictures.
    local status=0
    "$build_dir/bin/fuzz_$target" "$corpus" "$work/seeds/$target" -dict="$dict" \
        -max_total_time="$seconds" -seed="${FUZZ_SEED:-0}" ${FUZZ_RUNS:+-runs="$FUZZ_RUNS"} -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 \
        -artifact_prefix="$work/findings/$target-" -print_final_stats=1 >"$log" 2>&1 || status=$?
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    if [ "$status" -ne 0 ]; then
        echo "fuzz: $target FAILED (status $status) after ${runs:-?} runs; log $log:" >&2
        grep -m1 -A30 -E "^==[0-9]+==|ERROR: libFuzzer|runtime error|Test unit written|deadly signal" "$log" >&2 || tail -40 "$log" >&2
        return 1
    fi
    echo "fuzz: $target: ${runs:-?} runs (at most ${seconds} s), nothing found"
}
export -f run_target dictionaries
export root build_dir work seconds

status=0
printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_target "$@"' _ {} || status=1
if [ "$status" -ne 0 ]; then
    echo "fuzz: findings are under $work/findings (each file is an input that reproduces one:" >&2
    echo "      $build_dir/bin/fuzz_TARGET FILE)" >&2
fi
exit "$status"
