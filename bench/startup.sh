#!/usr/bin/env bash
# Start-up cost: `tessellix --version` and `tessellix decode` of a 64x64 file beside a program that
# only opens libavcodec's HEVC decoder (bare_hevc_open) and heif-convert on the same file, and
# `tessellix encode` of that picture as a PNG beside heif-enc, with hyperfine; prints median times
# and the ratios (libs: what the command loads, its module's libraries included). Usage: bench/startup.sh [BUILD_DIR] (default: build).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
tiny="$here/../../shared/testdata/heif/zPug_3.heic"
runs="${RUNS:-40}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for need in "$build/bin/tessellix" "$build/bin/bare_hevc_open" "$(command -v hyperfine || true)" \
    "$(command -v heif-convert || true)"; do
    [[ -n "$need" && -x "$need" ]] || { echo "missing: ${need:-hyperfine or heif-convert}" >&2; exit 1; }
done
[[ -f "$tiny" ]] || { echo "missing: $tiny" >&2; exit 1; }

# Median seconds of one command (hyperfine, no shell in between). Outputs are removed before each
# run: replacing an existing file makes ext4 flush it at once, which would time the disk.
mean() {
    hyperfine -N --warmup 5 --runs "$runs" --prepare "rm -f $work/t.y4m $work/h.y4m $work/t.png $work/h.png $work/t.heic $work/h.heic" \
        --export-json "$work/r.json" "$1" >/dev/null 2>&1
    /usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' "$work/r.json"
}

bare=$(mean "$build/bin/bare_hevc_open")
version=$(mean "$build/bin/tessellix --version")
decode=$(mean "$build/bin/tessellix decode $tiny $work/t.y4m")
heif=$(mean "heif-convert --quiet $tiny $work/h.y4m")
decode_png=$(mean "$build/bin/tessellix decode $tiny $work/t.png")
heif_png=$(mean "heif-convert --quiet $tiny $work/h.png")
minimal=${MINIMAL:-}
if [[ -n "$minimal" ]]; then
    minimal_y4m=$(mean "$minimal/bin/tessellix decode $tiny $work/t.y4m")
    minimal_png=$(mean "$minimal/bin/tessellix decode $tiny $work/t.png")
fi
"$build/bin/tessellix" decode "$tiny" "$work/tiny.png"
encode=$(mean "$build/bin/tessellix encode $work/tiny.png $work/t.heic")
heifenc=$(mean "heif-enc $work/tiny.png -o $work/h.heic")
libs() { cat <(ldd "$1") ${2:+<(ldd "$2")} | awk '{print $1}' | sort -u | wc -l; }
modules="$build/lib/tessellix"
printf '%-40s %9s %8s %8s %6s\n' "start-up (median of $runs)" "time" "/bare" "/heif" "libs"
line() { printf '%-40s %7.1fms %8.2f %8.2f %6s\n' "$1" "$(echo "$2 * 1000" | bc -l)" \
    "$(echo "$2 / $bare" | bc -l)" "$(echo "$2 / $heif" | bc -l)" "$3"; }
line "bare_hevc_open (libavcodec only)" "$bare" "$(libs "$build/bin/bare_hevc_open")"
line "tessellix --version" "$version" "$(libs "$build/bin/tessellix")"
line "tessellix decode 64x64 -> y4m" "$decode" "$(libs "$build/bin/tessellix" "$modules/tessellix_heif.so")"
line "heif-convert 64x64 -> y4m" "$heif" "$(libs "$(command -v heif-convert)")"
if [[ -n "$minimal" ]]; then
    line "tessellix decode 64x64 -> y4m (minimal)" "$minimal_y4m" \
        "$(libs "$minimal/bin/tessellix" "$minimal/lib/tessellix/tessellix_heif.so")"
fi
# PNG against heif-convert's PNG (the /heif column of these lines).
heif=$heif_png
line "tessellix decode 64x64 -> png" "$decode_png" "$(libs "$build/bin/tessellix" "$modules/tessellix_heif.so")"
if [[ -n "$minimal" ]]; then
    line "tessellix decode 64x64 -> png (minimal)" "$minimal_png" \
        "$(libs "$minimal/bin/tessellix" "$minimal/lib/tessellix/tessellix_heif.so")"
fi
line "heif-convert 64x64 -> png" "$heif_png" "$(libs "$(command -v heif-convert)")"
printf '%-40s %7.1fms %17s %6s\n' "tessellix encode 64x64 png -> heic" "$(echo "$encode * 1000" | bc -l)" \
    "$(printf '%.2f /heif-enc' "$(echo "$encode / $heifenc" | bc -l)")" \
    "$(libs "$build/bin/tessellix" "$modules/tessellix_encode.so")"
printf '%-40s %7.1fms %17s %6s\n' "heif-enc 64x64 png -> heic" "$(echo "$heifenc * 1000" | bc -l)" "" \
    "$(libs "$(command -v heif-enc)")"
