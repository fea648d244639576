#!/usr/bin/env bash
# Builds the minimal FFmpeg that -DTESSELLIX_FFMPEG_PREFIX takes (cmake/MinimalFFmpeg.cmake) from
# Debian 12's own source package: static, position-independent libavformat, libavcodec, libswscale
# and libavutil with only what the tool and its tests use (the HEVC and H.264 decoders and parsers,
# the MP4/MOV, Matroska and raw H.264/HEVC demuxers and muxers, file and pipe I/O). Into PREFIX
# (default: a cache folder outside the checkout, so that every checkout and CI reuse it), stamped
# with the hash of the scripts and the source package's version: while the stamp matches, nothing
# is built again. Prints PREFIX.
#   ffmpeg-minimal.sh [PREFIX]      DEPS_JOBS: build jobs (default 8)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/deps/debian-source.sh
source "$here/debian-source.sh"

prefix=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/tessellix/ffmpeg-minimal}
components=(library=swscale decoder=hevc,h264 parser=hevc,h264 demuxer=mov,matroska,h264,hevc
    muxer=mp4,mov,matroska,h264,hevc protocol=file,pipe)

deps_install_packages build-essential nasm pkg-config dpkg-dev
deps_enable_debian_sources
version=$(apt-cache showsrc ffmpeg 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n 1)
stamp_text="$(deps_hash_files "$0" "$here/debian-source.sh" "$here/ffmpeg.sh") ffmpeg $version ${components[*]}"
stamp=$prefix/.tessellix-stamp
mkdir -p "$(dirname "$prefix")"
# One build at a time per prefix; a second caller waits and then finds the stamp.
exec 9>"$prefix.lock"
flock 9
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$stamp_text" ]; then
    echo "$prefix"
    exit 0
fi
echo "Building the minimal FFmpeg into $prefix (once; about half a minute on 8 cores)" >&2
rm -rf "$prefix"
"$here/ffmpeg.sh" "$prefix" native "${components[@]}" >&2
echo "$stamp_text" >"$stamp"
echo "$prefix"
