#!/usr/bin/env bash
# Installs a built tree (BUILD_DIR, default build/) into a staging prefix, then builds the examples
# against it as an outside project would, once with find_package(Tessellix) and once with pkg-config
# (tessellix, tessellix-encoder), and runs them and the installed tool: decode_size on the bundled
# sample, encode_gradient writing a file that the installed tool reads back.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
prefix=$stage/prefix
sample=$root/samples/sample_grid.heic

# The size of the installed tool's PNG of a file (IHDR: width and height, big-endian, at bytes 16 to 23).
tool_png_size() {
    "$prefix/bin/tessellix" decode "$1" "$stage/decoded.png"
    od -An -tu1 -j16 -N8 "$stage/decoded.png" |
        awk '{ printf "%dx%d", $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }'
}

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
expected=$(tool_png_size "$sample")

cmake -S "$root/examples" -B "$stage/with-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$stage/with-cmake" >/dev/null
from_cmake=$("$stage/with-cmake/decode_size" "$sample")

pc=$(dirname "$(find "$prefix" -name tessellix.pc | head -n 1)")
libdir=$(PKG_CONFIG_PATH=$pc pkg-config --variable=libdir tessellix)
# shellcheck disable=SC2046
c++ -std=c++17 "$root/examples/decode_size.cpp" -o "$stage/decode_size_pc" \
    $(PKG_CONFIG_PATH=$pc pkg-config --cflags --libs tessellix) -Wl,-rpath,"$libdir"
from_pc=$("$stage/decode_size_pc" "$sample")

# The encode API: the file each build writes decodes, in the example and in the installed tool.
# shellcheck disable=SC2046
c++ -std=c++17 "$root/examples/encode_gradient.cpp" -o "$stage/encode_gradient_pc" \
    $(PKG_CONFIG_PATH=$pc pkg-config --cflags --libs tessellix-encoder) -Wl,-rpath,"$libdir"
for encoder in "$stage/with-cmake/encode_gradient" "$stage/encode_gradient_pc"; do
    written=$stage/$(basename "$encoder").heic
    encoded=$("$encoder" "$written")
    tool_size=$(tool_png_size "$written")
    if [ "$encoded" != 96x64 ] || [ "$tool_size" != 96x64 ]; then
        echo "build-against-install: $(basename "$encoder") says '$encoded', the installed tool's PNG of its file is $tool_size" >&2
        exit 1
    fi
done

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
echo "build-against-install: $from_cmake with find_package(Tessellix) and with pkg-config; 96x64 encoded both ways"
