#!/usr/bin/env bash
# Installs a built tree (BUILD_DIR, default build/) into a staging prefix, then builds the example
# against it as an outside project would, once with find_package(Tessellix) and once with pkg-config,
# and runs both and the installed tool on the bundled sample.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
prefix=$stage/prefix
sample=$root/samples/sample_grid.heic

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
# The size of the installed tool's PNG (IHDR: width and height, big-endian, at bytes 16 to 23).
"$prefix/bin/tessellix" decode "$sample" "$stage/sample.png"
expected=$(od -An -tu1 -j16 -N8 "$stage/sample.png" |
    awk '{ printf "%dx%d", $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')

cmake -S "$root/examples" -B "$stage/with-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$stage/with-cmake" >/dev/null
from_cmake=$("$stage/with-cmake/decode_size" "$sample")

pc=$(dirname "$(find "$prefix" -name tessellix.pc | head -n 1)")
libdir=$(PKG_CONFIG_PATH=$pc pkg-config --variable=libdir tessellix)
# shellcheck disable=SC2046
c++ -std=c++17 "$root/examples/decode_size.cpp" -o "$stage/decode_size_pc" \
    $(PKG_CONFIG_PATH=$pc pkg-config --cflags --libs tessellix) -Wl,-rpath,"$libdir"
from_pc=$("$stage/decode_size_pc" "$sample")

# The installed tool finds its command modules.
"$prefix/bin/tessellix" nal --help >/dev/null
# A host that loads the installed plug-in by its path gets the libraries it links from its folder.
plugin=$(find "$prefix" -name 'libtessellix.so' | head -n 1)
env -u LD_LIBRARY_PATH /usr/bin/python3 -c 'import ctypes, sys; ctypes.CDLL(sys.argv[1])' "$plugin"

if [ "$from_cmake" != "$from_pc" ] || ! [[ $from_cmake =~ ^[0-9]+x[0-9]+$ ]]; then
    echo "build-against-install: the example printed '$from_cmake' (CMake) and '$from_pc' (pkg-config)" >&2
    exit 1
fi
if [ "$from_cmake" != "$expected" ]; then
    echo "build-against-install: the example says $from_cmake, the installed tool's PNG is $expected" >&2
    exit 1
fi
echo "build-against-install: $from_cmake with find_package(Tessellix) and with pkg-config"
