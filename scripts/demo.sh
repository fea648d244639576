#!/usr/bin/env bash
# The main job: builds the tool and decodes the bundled grid HEIC sample to a PNG.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
BUILD_DIR=$root/build "$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=Release -DTESSELLIX_BUILD_TESTS=OFF -DTESSELLIX_BUILD_BENCHMARKS=OFF
input=${1:-$root/samples/sample_grid.heic}
output=${2:-$root/out/sample_grid.png}
mkdir -p "$(dirname "$output")"
"$root/build/bin/tessellix" info "$input"
"$root/build/bin/tessellix" decode "$input" "$output"
echo "Decoded $input to $output"
