#!/usr/bin/env bash
# Runs the test suite as a fresh clone without the real test files (../shared) beside it runs it:
# on a clone of this checkout's committed state in build-without-shared/clone, whose ../shared is
# absent, so that the project's own fixtures (tests/data) are all it has. The compiler cache is
# shared with this checkout's builds (CCACHE_BASEDIR is the checkout), so only what names its own
# paths is compiled again. Fails when a test fails or when more than MAX_SKIPPED_PERCENT (default 5)
# of the tests are skipped: nearly every test must run on the fixtures alone.
#   JOBS=N   build and test jobs (default: every CPU)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$root/build-without-shared
clone=$work/clone
rm -rf "$clone"
mkdir -p "$work"
trap 'rm -rf "$clone"' EXIT
git clone --quiet --no-hardlinks "$root" "$clone"
if [ -e "$work/shared" ]; then
    echo "test-without-shared: $work/shared exists; the clone would find real files there" >&2
    exit 2
fi
export CCACHE_BASEDIR=$root
log=$work/ctest.log
# The clone's test.sh builds and tests in its own build/ (RelWithDebInfo, warnings as errors).
"$clone/scripts/test.sh" 2>&1 | tee "$log"
total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log" | tail -1)
skipped=$(grep -c '(Skipped)$' "$log" || true)
echo "test-without-shared: $skipped of $total tests skipped without ../shared"
grep '(Skipped)$' "$log" | sed 's/^/    /' || true
if [ -z "$total" ] || [ "$((skipped * 100))" -gt "$((total * ${MAX_SKIPPED_PERCENT:-5}))" ]; then
    echo "test-without-shared: more than ${MAX_SKIPPED_PERCENT:-5}% of the tests skipped" >&2
    exit 1
fi
