#!/usr/bin/env bash
# Builds everything (warnings are errors) and runs every test; fails when no test is found.
#   BUILD_TYPE=Release|Debug|RelWithDebInfo  the build type (default RelWithDebInfo in build/; any
#                                            other in build-<type>/)
#   SANITIZE=1  AddressSanitizer and UndefinedBehaviorSanitizer (Debug unless BUILD_TYPE says), in build-asan/
#   TSAN=1      ThreadSanitizer over the threaded tests (RelWithDebInfo unless BUILD_TYPE says), in build-tsan/
#   CC=clang CXX=clang++  builds with clang, in the same folders with a -clang suffix
#   MINIMAL_FFMPEG=1  links the minimal FFmpeg of scripts/deps/ffmpeg-minimal.sh (built once into a
#               cache) instead of Debian's shared libraries, in the same folders with a -minimal-ffmpeg suffix
# Tests are configured on whatever an earlier configure (./scripts/demo.sh, say) left in the folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

if [ "${SANITIZE:-0}" = 1 ] && [ "${TSAN:-0}" = 1 ]; then
    echo "test.sh: SANITIZE=1 and TSAN=1 cannot be combined (the sanitizers exclude each other)" >&2
    exit 2
fi
extra=()
ctest_filter=()
if [ "${SANITIZE:-0}" = 1 ]; then
    name=build-asan
    build_type=${BUILD_TYPE:-Debug}
    extra=(-DTESSELLIX_SANITIZE=ON -DTESSELLIX_TSAN=OFF -DTESSELLIX_BUILD_BENCHMARKS=OFF)
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/.ci/lsan.supp:print_suppressions=0}
elif [ "${TSAN:-0}" = 1 ]; then
    name=build-tsan
    build_type=${BUILD_TYPE:-RelWithDebInfo}
    extra=(-DTESSELLIX_TSAN=ON -DTESSELLIX_SANITIZE=OFF -DTESSELLIX_BUILD_BENCHMARKS=OFF)
    export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/.ci/tsan.supp}
    ctest_filter=(-L threads)
else
    build_type=${BUILD_TYPE:-RelWithDebInfo}
    name=build
    if [ "$build_type" != RelWithDebInfo ]; then
        name=build-$(echo "$build_type" | tr '[:upper:]' '[:lower:]')
    fi
    extra=(-DTESSELLIX_SANITIZE=OFF -DTESSELLIX_TSAN=OFF)
fi
case "${CXX:-}" in
    *clang*) name=$name-clang ;;
esac
if [ "${MINIMAL_FFMPEG:-0}" = 1 ]; then
    name=$name-minimal-ffmpeg
    extra+=(-DTESSELLIX_FFMPEG_PREFIX="$("$root/scripts/deps/ffmpeg-minimal.sh")")
fi
build_dir=$root/$name

BUILD_DIR=$build_dir "$root/scripts/build.sh" -DTESSELLIX_WERROR=ON -DTESSELLIX_BUILD_TESTS=ON \
    -DCMAKE_BUILD_TYPE="$build_type" "${extra[@]}"
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j "${JOBS:-$(nproc)}" --timeout 900 \
    "${ctest_filter[@]}"
