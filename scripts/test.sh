#!/usr/bin/env bash
# Builds everything (warnings are errors) and runs every test. With SANITIZE=1 the build and the
# tests run under AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
if [ "${SANITIZE:-0}" = 1 ]; then
    build_dir=$root/build-asan
    extra=(-DCMAKE_BUILD_TYPE=Debug -DTESSELLIX_SANITIZE=ON -DTESSELLIX_BUILD_BENCHMARKS=OFF)
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/.ci/lsan.supp:print_suppressions=0}
else
    build_dir=$root/build
    extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi
BUILD_DIR=$build_dir "$root/scripts/build.sh" -DTESSELLIX_WERROR=ON "${extra[@]}"
ctest --test-dir "$build_dir" --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 900
