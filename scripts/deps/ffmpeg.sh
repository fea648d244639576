#!/usr/bin/env bash
# Builds a minimal static FFmpeg from Debian 12's source package (Debian's patches applied) and
# installs it into PREFIX: its libraries, headers and pkg-config files, nothing else.
#   ffmpeg.sh PREFIX TARGET COMPONENT...
# TARGET: mingw-w64-x86_64 (a Windows build with the mingw-w64 cross compiler) or native (this
# machine). Each COMPONENT is KIND=NAME[,NAME...], KIND one of decoder, encoder, parser, demuxer,
# muxer, bsf, protocol (FFmpeg's own lists: ./configure --list-decoders...), library=NAME for one
# of FFmpeg's own libraries that is otherwise left out (library=swscale), or lib=NAME for an
# outside library that FFmpeg wraps (lib=dav1d gives --enable-libdav1d; its pkg-config file must
# be found). Everything else is left out: no programs, no autodetected outside library, no
# libavformat without a demuxer, muxer or protocol.
# Environment: DEPS_JOBS (build jobs, default 8), DEPS_WORK (a scratch folder, default a new one in
# the temporary folder, removed afterwards), EXTRA_CFLAGS, PKG_CONFIG_PATH for lib= components.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/deps/debian-source.sh
source "$here/debian-source.sh"

if [ $# -lt 3 ]; then
    sed -n '2,12s/^# \{0,1\}//p' "$0" >&2
    exit 2
fi
prefix=$1
target=$2
shift 2

options=(--prefix="$prefix" --enable-static --disable-shared --disable-programs --disable-doc
    --disable-everything --disable-autodetect --disable-network --disable-debug
    --disable-avdevice --disable-avfilter --disable-swresample --disable-swscale --disable-postproc)
case "$target" in
    mingw-w64-x86_64)
        deps_install_packages gcc-mingw-w64-x86-64-posix nasm make pkg-config
        # The posix flavour of the compiler (its C++ runtime has std::thread); FFmpeg keeps its own
        # Windows threads, which --disable-autodetect does not turn off.
        options+=(--target-os=mingw32 --arch=x86_64 --enable-cross-compile
            --cross-prefix=x86_64-w64-mingw32- --cc=x86_64-w64-mingw32-gcc-posix --pkg-config=pkg-config
            --enable-w32threads)
        ;;
    native)
        deps_install_packages build-essential nasm pkg-config
        # Position-independent, as its archives go into a shared library (cmake/MinimalFFmpeg.cmake).
        options+=(--enable-pthreads --enable-pic)
        ;;
    *)
        echo "ffmpeg.sh: unknown target '$target' (mingw-w64-x86_64 or native)" >&2
        exit 2
        ;;
esac

wants_avformat=0
for component in "$@"; do
    kind=${component%%=*}
    names=${component#*=}
    if [ "$kind" = "$component" ] || [ -z "$names" ]; then
        echo "ffmpeg.sh: '$component' is not KIND=NAME[,NAME...]" >&2
        exit 2
    fi
    case "$kind" in
        decoder | encoder | parser | bsf) options+=(--enable-"$kind"="$names") ;;
        demuxer | muxer | protocol)
            options+=(--enable-"$kind"="$names")
            wants_avformat=1
            ;;
        lib) for name in ${names//,/ }; do options+=(--enable-lib"$name"); done ;;
        library) for name in ${names//,/ }; do options+=(--enable-"$name"); done ;;
        *)
            echo "ffmpeg.sh: unknown component kind '$kind'" >&2
            exit 2
            ;;
    esac
done
[ "$wants_avformat" = 1 ] || options+=(--disable-avformat)
[ -z "${EXTRA_CFLAGS:-}" ] || options+=(--extra-cflags="$EXTRA_CFLAGS")

deps_enable_debian_sources
own_work=0
work=${DEPS_WORK:-}
if [ -z "$work" ]; then
    work=$(mktemp -d "${TMPDIR:-/tmp}/tessellix-ffmpeg.XXXXXX")
    own_work=1
fi
source_dir=$(deps_fetch_source ffmpeg "$work/ffmpeg")
build_dir=$work/ffmpeg-build
rm -rf "$build_dir" && mkdir -p "$build_dir"
echo "FFmpeg ($(basename "$(ls "$work"/ffmpeg/*.dsc)" .dsc)) for $target: ${*}" >&2
(cd "$build_dir" && "$source_dir/configure" "${options[@]}" >configure.log 2>&1) || {
    tail -n 30 "$build_dir/configure.log" >&2
    tail -n 30 "$build_dir/ffbuild/config.log" >&2 || true
    exit 1
}
make -C "$build_dir" -s -j "${DEPS_JOBS:-8}" >"$build_dir/make.log" 2>&1 || {
    tail -n 40 "$build_dir/make.log" >&2
    exit 1
}
make -C "$build_dir" -s install >/dev/null
if [ "$own_work" = 1 ]; then
    rm -rf "$work"
fi
