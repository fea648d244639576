#!/usr/bin/env bash
# HDR photos through decode and encode, checked by the project's independent reconstructions
# (scripts/check-ultra-hdr.py, scripts/check-gain-map-round-trip.py, Pillow and numpy): the ISO
# 'tmap' fixture our encoder made renders from its Ultra HDR JPEG as from the HEIC, and the gain
# maps of the photo fixture, pug.heic and the iOS 18 ISO file survive decode -> encode -> decode,
# with Apple's form beside them. The real files are left out when the folder is absent.
# Usage: gain_map_round_trip_test.sh TOOL SOURCE_DIR TESTDATA_DIR
set -euo pipefail
tool=$1
source=$2
testdata=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
check_ultra_hdr=$source/scripts/check-ultra-hdr.py
round_trip=$source/scripts/check-gain-map-round-trip.py

"$check_ultra_hdr" "$tool" "$source/tests/data/heif/encoded_gainmap_iso.heic" "$work/fixture"
# The photo fixture's gain map is its noise at half size, unlike any camera's smooth gain map: at
# encode's default quality (50) 98.6% of its pixels keep within 3% through Apple's form; quality 60
# codes it as a real photo's at 50 (pug.heic: 100%).
"$round_trip" "$tool" "$source/tests/data/heif/photo.heic" "$work/photo" --apple-gainmap --quality 60
photos=()
for real in heif/pug.heic heif/yuv420_image_with_yuv400_gainmap.heic; do
    if [ -f "$testdata/$real" ]; then
        photos+=("$testdata/$real")
    else
        echo "$real: not there, left out"
    fi
done
for photo in "${photos[@]}"; do
    "$round_trip" "$tool" "$photo" "$work/$(basename "$photo")" --apple-gainmap
    "$check_ultra_hdr" "$tool" "$work/$(basename "$photo")/round.heic" "$work/$(basename "$photo")/check"
done
