find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
set(TESSELLIX_FFMPEG_PREFIX "" CACHE PATH
    "A minimal static FFmpeg (scripts/deps/ffmpeg-minimal.sh) to use instead of Debian's shared libraries")
if(TESSELLIX_FFMPEG_PREFIX)
    include(${CMAKE_CURRENT_LIST_DIR}/MinimalFFmpeg.cmake)
else()
    # The decode path needs libavcodec and libavutil alone; libavformat (with its network and format
    # stack) is for `nal` only, so that each links just what it uses.
    pkg_check_modules(AVCODEC REQUIRED IMPORTED_TARGET libavcodec libavutil)
    # libavutil alone: what the encode module links of FFmpeg (see CMakeLists.txt).
    pkg_check_modules(AVUTIL REQUIRED IMPORTED_TARGET libavutil)
    pkg_check_modules(AVFORMAT REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
    if(NOT TESSELLIX_PLUGIN_ONLY)
        pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavformat libavutil libswscale)
        # Scaled output (--size) only.
        pkg_check_modules(SWSCALE REQUIRED IMPORTED_TARGET libswscale)
    endif()
endif()
# FFmpeg's headers without its libraries, for objects that are linked both ways.
add_library(tessellix_ffmpeg_headers INTERFACE)
target_include_directories(tessellix_ffmpeg_headers SYSTEM INTERFACE ${AVCODEC_INCLUDE_DIRS})
target_compile_options(tessellix_ffmpeg_headers INTERFACE ${AVCODEC_CFLAGS_OTHER})
find_package(Boost 1.74 REQUIRED COMPONENTS thread)
find_package(glog REQUIRED)
# What the host-side programs alone need.
if(NOT TESSELLIX_PLUGIN_ONLY)
    pkg_check_modules(EXIV2 REQUIRED IMPORTED_TARGET exiv2)
    # The encoder drives libx265 itself (not through libavcodec, whose start-up is far longer).
    pkg_check_modules(X265 REQUIRED IMPORTED_TARGET x265)
    # and libaom for AV1 (App/Encode/AomTileEncoder.h says why not SVT-AV1); 3.1 brought the
    # all-intra mode.
    pkg_check_modules(AOM REQUIRED IMPORTED_TARGET aom>=3.1)
    # AV1 images are decoded by dav1d itself (App/TileDecoder/Av1Decoder.h says why not through libavcodec).
    pkg_check_modules(DAV1D REQUIRED IMPORTED_TARGET dav1d>=1.0)
    find_package(PNG REQUIRED)
    find_package(JPEG REQUIRED)
    # The tool writes its JSON reports with it (header-only).
    find_package(nlohmann_json 3 REQUIRED)
endif()

# Call stacks. libbacktrace gives function names with source file and line, and Host/CallStack.cpp
# keeps one state of it for the whole process. It ships with GCC (a static archive and a header in
# GCC's private folders, which clang does not search), so both are looked up there by path for
# either compiler. Boost.Stacktrace's own libbacktrace backend is never used: it makes a state per
# thread and never frees it, which leaks memory on every thread that throws. Without libbacktrace,
# Boost.Stacktrace's basic backend gives function names only.
file(GLOB TESSELLIX_GCC_DIRS LIST_DIRECTORIES true "/usr/lib/gcc/${CMAKE_LIBRARY_ARCHITECTURE}/*")
list(SORT TESSELLIX_GCC_DIRS COMPARE NATURAL ORDER DESCENDING)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(PREPEND TESSELLIX_GCC_DIRS
        "/usr/lib/gcc/${CMAKE_LIBRARY_ARCHITECTURE}/${CMAKE_CXX_COMPILER_VERSION_MAJOR}")
endif()
set(TESSELLIX_GCC_INCLUDE_DIRS ${TESSELLIX_GCC_DIRS})
list(TRANSFORM TESSELLIX_GCC_INCLUDE_DIRS APPEND /include)
find_path(TESSELLIX_BACKTRACE_INCLUDE_DIR backtrace.h HINTS ${TESSELLIX_GCC_INCLUDE_DIRS})
find_library(TESSELLIX_LIBBACKTRACE backtrace HINTS ${TESSELLIX_GCC_DIRS})
if(TESSELLIX_BACKTRACE_INCLUDE_DIR AND TESSELLIX_LIBBACKTRACE)
    set(TESSELLIX_CALLSTACK_BACKEND libbacktrace)
    set(TESSELLIX_STACKTRACE_LIBS ${TESSELLIX_LIBBACKTRACE})
    message(STATUS "Call stacks: libbacktrace, one state per process (function, file and line; "
                   "${TESSELLIX_BACKTRACE_INCLUDE_DIR}/backtrace.h, ${TESSELLIX_LIBBACKTRACE})")
else()
    find_library(TESSELLIX_BOOST_STACKTRACE_BASIC boost_stacktrace_basic REQUIRED)
    set(TESSELLIX_CALLSTACK_BACKEND basic)
    set(TESSELLIX_STACKTRACE_LIBS ${TESSELLIX_BOOST_STACKTRACE_BASIC} ${CMAKE_DL_LIBS})
    message(STATUS "Call stacks: Boost.Stacktrace basic (function names only, no file and line: "
                   "libbacktrace not found)")
endif()

if(TESSELLIX_BUILD_TESTS)
    find_package(GTest REQUIRED)
endif()
if(TESSELLIX_BUILD_BENCHMARKS AND NOT TESSELLIX_PLUGIN_ONLY)
    find_package(benchmark REQUIRED)
endif()
