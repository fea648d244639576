#!/usr/bin/env bash
# Cross-builds what the plug-in side needs for 64-bit Windows with mingw-w64, from Debian 12's own
# source packages, into PREFIX (default: a cache folder outside the checkout, so that CI and every
# checkout reuse it):
#   FFmpeg 5.1 (ffmpeg): static libavcodec, libavformat, libavutil with only the H.264 and HEVC
#     decoders and parsers, and the demuxers and protocol that the tests read files with;
#   glog (google-glog): a DLL, so that a process has one log whatever module writes to it;
#   GoogleTest and GoogleMock: the sources that Debian's googletest package installs;
#   Boost: the headers as Debian installs them, with Boost.Thread's Windows sources and
#     Boost.Stacktrace's basic backend (boost1.74) compiled as static libraries.
# The prefix is stamped with the hash of these scripts and of the toolchain file; while the stamp
# matches, nothing is built again.
#   build-deps.sh [PREFIX]      DEPS_JOBS: build jobs (default 8)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=scripts/deps/debian-source.sh
source "$root/scripts/deps/debian-source.sh"

prefix=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/tessellix/windows-deps}
toolchain=$root/cmake/toolchains/mingw-w64-x86_64.cmake
jobs=${DEPS_JOBS:-8}

deps_install_packages g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
    wine64 nasm dpkg-dev make cmake ninja-build pkg-config xz-utils libboost-dev googletest

stamp_text="$(deps_hash_files "$0" "$root/scripts/deps/debian-source.sh" "$root/scripts/deps/ffmpeg.sh" \
    "$toolchain") $(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix libboost-dev googletest)"
stamp=$prefix/.tessellix-stamp
mkdir -p "$(dirname "$prefix")"
# One build at a time per prefix; a second caller waits and then finds the stamp.
exec 9>"$prefix.lock"
flock 9
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$stamp_text" ]; then
    exit 0
fi

echo "Building the Windows dependencies into $prefix (once; about two minutes)" >&2
started=$(date +%s)
rm -rf "$prefix"
mkdir -p "$prefix/include" "$prefix/lib" "$prefix/bin"
work=$(mktemp -d "${TMPDIR:-/tmp}/tessellix-windows-deps.XXXXXX")
# A failure waits for the FFmpeg build below before its folder goes.
trap 'wait; rm -rf "$work"' EXIT

# CMake projects configured for Windows with the project's own toolchain file.
cmake_cross() {
    local source=$1 build=$2
    shift 2
    cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DTESSELLIX_WINDOWS_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        "$@" >"$build.configure.log" 2>&1 || { tail -n 30 "$build.configure.log" >&2; return 1; }
    cmake --build "$build" -j "$jobs" >"$build.build.log" 2>&1 || { tail -n 40 "$build.build.log" >&2; return 1; }
    cmake --install "$build" >/dev/null
}

deps_enable_debian_sources
# FFmpeg in the background while the rest builds: it takes longest.
(DEPS_WORK=$work/ffmpeg-work DEPS_JOBS=$jobs "$root/scripts/deps/ffmpeg.sh" "$prefix" mingw-w64-x86_64 \
    decoder=hevc,h264 parser=hevc,h264 demuxer=mov,hevc,h264 protocol=file) &
ffmpeg_job=$!

glog_source=$(deps_fetch_source google-glog "$work/glog")
cmake_cross "$glog_source" "$work/glog-build" -DBUILD_SHARED_LIBS=ON -DWITH_GFLAGS=OFF -DWITH_UNWIND=OFF \
    -DWITH_GTEST=OFF -DBUILD_TESTING=OFF -DWITH_PKGCONFIG=OFF

cmake_cross /usr/src/googletest "$work/googletest-build" -DBUILD_SHARED_LIBS=OFF -Dgtest_force_shared_crt=ON

# Boost: the installed headers, and the sources of the two compiled parts from the upstream tarball
# of Debian's source package (Debian's patches touch neither).
ln -s /usr/include/boost "$prefix/include/boost"
boost_tarball=$(deps_download_source boost1.74 "$work/boost")
mkdir "$work/boost/src"
tar -xf "$boost_tarball" -C "$work/boost/src" --wildcards '*/libs/thread/src/*' '*/libs/stacktrace/src/*'
boost_source=$(dirname "$(dirname "$(find "$work/boost/src" -type d -path '*/libs/thread' | head -n 1)")")/
boost_library() {
    local name=$1
    shift
    local objects=() compilers=() source object compiler
    for source in "$@"; do
        object=$work/boost-objects/$name/$(basename "$source" .cpp).o
        mkdir -p "$(dirname "$object")"
        # -w: Boost's own deprecation warnings under C++17 are not this project's to mend.
        x86_64-w64-mingw32-g++-posix -std=c++17 -O2 -w -DNDEBUG -I"$prefix/include" \
            -DBOOST_THREAD_BUILD_LIB -DBOOST_THREAD_USE_LIB -c "$source" -o "$object" &
        compilers+=($!)
        objects+=("$object")
    done
    for compiler in "${compilers[@]}"; do
        wait "$compiler"
    done
    x86_64-w64-mingw32-ar rcs "$prefix/lib/lib$name.a" "${objects[@]}"
}
boost_library boost_thread "$boost_source"libs/thread/src/win32/{thread,tss_dll,tss_pe,thread_primitives}.cpp \
    "$boost_source"libs/thread/src/future.cpp
boost_library boost_stacktrace_basic "$boost_source"libs/stacktrace/src/basic.cpp
boost_version=$(sed -n 's/^#define BOOST_LIB_VERSION "\(.*\)"/\1/p' /usr/include/boost/version.hpp | tr _ .)
boost_version=${boost_version}.0
mkdir -p "$prefix/lib/cmake/Boost-$boost_version"
cat >"$prefix/lib/cmake/Boost-$boost_version/BoostConfig.cmake" <<EOF
# Boost as scripts/windows/build-deps.sh built it: the headers, Boost::thread (static) and
# boost_stacktrace_basic (a library of its own, found by name).
get_filename_component(_tessellix_boost_prefix "\${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET Boost::headers)
    add_library(Boost::headers INTERFACE IMPORTED)
    set_target_properties(Boost::headers PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "\${_tessellix_boost_prefix}/include")
    add_library(Boost::boost INTERFACE IMPORTED)
    set_target_properties(Boost::boost PROPERTIES INTERFACE_LINK_LIBRARIES Boost::headers)
    add_library(Boost::thread STATIC IMPORTED)
    set_target_properties(Boost::thread PROPERTIES
        IMPORTED_LOCATION "\${_tessellix_boost_prefix}/lib/libboost_thread.a"
        INTERFACE_COMPILE_DEFINITIONS BOOST_THREAD_USE_LIB
        INTERFACE_LINK_LIBRARIES Boost::headers)
endif()
set(Boost_VERSION $boost_version)
set(Boost_INCLUDE_DIRS "\${_tessellix_boost_prefix}/include")
set(Boost_thread_FOUND TRUE)
foreach(_tessellix_component \${Boost_FIND_COMPONENTS})
    if(NOT _tessellix_component STREQUAL "thread" AND Boost_FIND_REQUIRED_\${_tessellix_component})
        set(Boost_FOUND FALSE)
        set(Boost_NOT_FOUND_MESSAGE "Boost.\${_tessellix_component} is not among the built parts (thread)")
    endif()
endforeach()
EOF
cat >"$prefix/lib/cmake/Boost-$boost_version/BoostConfigVersion.cmake" <<EOF
set(PACKAGE_VERSION $boost_version)
set(PACKAGE_VERSION_COMPATIBLE FALSE)
if(NOT PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
    set(PACKAGE_VERSION_COMPATIBLE TRUE)
    if(PACKAGE_FIND_VERSION VERSION_EQUAL PACKAGE_VERSION)
        set(PACKAGE_VERSION_EXACT TRUE)
    endif()
endif()
EOF

wait "$ffmpeg_job"
echo "$stamp_text" >"$stamp"
echo "Windows dependencies built in $(($(date +%s) - started)) s" >&2
