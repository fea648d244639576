#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Tessellix need, and only those
# that are missing. Uses sudo when not run as root.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git ccache
    libavcodec-dev libavformat-dev libavutil-dev libswscale-dev ffmpeg libx265-dev libdav1d-dev libaom-dev
    libboost-dev libboost-thread-dev libboost-stacktrace-dev
    libgoogle-glog-dev libpng-dev libjpeg-dev libexiv2-dev libimage-exiftool-perl nlohmann-json3-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libheif-examples libavif-bin binutils time clang-format
    clang-14 libclang-rt-14-dev python3
    pybind11-dev python3-dev python3-numpy python3-pil python3-pytest python3-dask python3-distributed
    python3-defusedxml
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo)
fi
echo "Installing: ${missing[*]}" >&2
"${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
