#!/usr/bin/env bash
# Cross-builds the plug-in side for 64-bit Windows (the host and toolkit DLLs, tessellix.dll and
# their tests) with mingw-w64, warnings as errors, and runs every test under wine with one
# persistent wine server, as ctest runs them on Linux. Fails when a test fails or none is found.
#   BUILD_DIR  the build folder (default build-windows/)
#   JOBS       build and test jobs (default: every core)
#   TESSELLIX_WINDOWS_DEPS  where the cross-built dependencies are cached (default
#              ~/.cache/tessellix/windows-deps; built there once by scripts/windows/build-deps.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/tessellix
deps=${TESSELLIX_WINDOWS_DEPS:-$cache/windows-deps}
build_dir=${BUILD_DIR:-$root/build-windows}
jobs=${JOBS:-$(nproc)}

"$root/scripts/windows/build-deps.sh" "$deps"

cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" \
    -DTESSELLIX_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSELLIX_WERROR=ON \
    -DTESSELLIX_BUILD_TESTS=ON >/dev/null
cmake --build "$build_dir" -j "$jobs"

# A wine prefix of the project's own, made once; no Mono or Gecko installer is wanted.
export WINEPREFIX=${WINEPREFIX:-$cache/wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
mkdir -p "$WINEPREFIX"
# One run at a time uses the prefix (another checkout's waits here); a server left by a run that
# was killed is stopped first.
exec 8>"$WINEPREFIX.lock"
flock 8
wineserver -k 2>/dev/null || true
# One server for every test program, so that each starts in a twentieth of a second rather than
# bringing up wine anew; stopped however the run ends.
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
wineboot --init >/dev/null 2>&1 || true

# The tests find their files through Windows paths, as they would on a Windows machine.
testdata=$root/../shared/testdata
if [ -d "$testdata" ]; then
    TESSELLIX_TESTDATA=$(winepath -w "$testdata")
    export TESSELLIX_TESTDATA
fi
TESSELLIX_SOURCE=$(winepath -w "$root")
TESSELLIX_PLUGIN=$(winepath -w "$build_dir/bin/tessellix.dll")
export TESSELLIX_SOURCE TESSELLIX_PLUGIN

ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j "$jobs" --timeout 900
