#!/usr/bin/env bash
# Makes the project's own test fixtures in tests/data (heif/, grid/, video/) and their expected sums.
#
#   tests/data/make_fixtures.sh [TOOL]     TOOL: the tessellix tool (default build/bin/tessellix)
#   CHECK=1 tests/data/make_fixtures.sh    make them in a temporary copy and compare with what is
#                                          committed (the same bytes where FFmpeg, libx265 and the tool
#                                          are the versions that made them)
#
# Pictures are drawn by make_fixtures.py, coded by FFmpeg's libx265 (and libx264 for the video
# streams), put into HEIF files by its small box writer (heifbox.py) or by `tessellix encode` where the
# project's encoder makes that kind of file. The expected sums (heif/expected.md5, heif/camera.md5,
# grid/*.json, video/*.framemd5) come from FFmpeg decoding the coded tiles taken back out of each file,
# never from this project's decoder. The output is deterministic: one encoder thread, no encoder
# version SEI, bit-exact muxing. The files are committed, not made at test time: another x265 or
# FFmpeg could code other bytes. See README.md beside this script for what each fixture covers.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=${1:-$root/build/bin/tessellix}
[ -x "$tool" ] || { echo "make_fixtures.sh: no tessellix tool at $tool (build first)" >&2; exit 2; }
for program in ffmpeg ffprobe; do
    command -v "$program" >/dev/null || { echo "make_fixtures.sh: $program is needed" >&2; exit 2; }
done
python=/usr/bin/python3

if [ "${CHECK:-0}" = 1 ]; then
    copy=$(mktemp -d)
    trap 'rm -rf "$copy"' EXIT
    cp "$here"/*.py "$here"/*.sh "$copy"/
    (cd "$copy" && TESSELLIX_TOOL=$tool "$python" make_fixtures.py && "$here/make_videos.sh" "$copy/video")
    status=0
    for folder in heif grid video; do
        diff -r "$here/$folder" "$copy/$folder" >/dev/null || { echo "make_fixtures.sh: $folder/ differs:" >&2;
            diff -rq "$here/$folder" "$copy/$folder" >&2 || true; status=1; }
    done
    [ $status = 0 ] && echo "make_fixtures.sh: the committed fixtures are reproduced byte for byte"
    exit $status
fi
(cd "$here" && TESSELLIX_TOOL=$tool "$python" make_fixtures.py)
"$here/make_videos.sh" "$here/video"
du -sh "$here"
