# FFmpeg from a minimal static build of Debian's own source package (scripts/deps/ffmpeg-minimal.sh)
# in place of Debian's shared libraries, when TESSELLIX_FFMPEG_PREFIX names that build. Debian's
# libavcodec brings some ninety libraries of codecs, filters and hardware support that a HEIF decode
# never calls, and loading them is most of a small picture's decode time. The minimal build's
# archives become one shared library of the project's own, libtessellix_ffmpeg, so that a process
# still holds one copy of FFmpeg; its symbols carry a version of their own, so that a process that
# also loads Debian's FFmpeg (a host program, a Python process) binds each caller to its own copy.
# The headers are the same as Debian's, being of the same source and patches.
set(tessellix_ffmpeg_archives)
foreach(library avformat avcodec swscale avutil)
    set(archive ${TESSELLIX_FFMPEG_PREFIX}/lib/lib${library}.a)
    if(NOT EXISTS ${archive})
        message(FATAL_ERROR "TESSELLIX_FFMPEG_PREFIX=${TESSELLIX_FFMPEG_PREFIX} holds no lib${library}.a: "
                            "build it with scripts/deps/ffmpeg-minimal.sh")
    endif()
    list(APPEND tessellix_ffmpeg_archives ${archive})
endforeach()
message(STATUS "FFmpeg: the minimal static build in ${TESSELLIX_FFMPEG_PREFIX} (libtessellix_ffmpeg)")

add_library(tessellix_ffmpeg SHARED ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
target_link_libraries(tessellix_ffmpeg PRIVATE -Wl,--whole-archive ${tessellix_ffmpeg_archives}
    -Wl,--no-whole-archive Threads::Threads m atomic)
# -Bsymbolic as FFmpeg's own shared libraries are linked: their hand-written assembly calls within
# the library directly.
target_link_options(tessellix_ffmpeg PRIVATE -Wl,-Bsymbolic -Wl,-z,noexecstack
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/tessellix_ffmpeg.map)
set_target_properties(tessellix_ffmpeg PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})

# The names the rest of the build links, as pkg_check_modules would have made them.
foreach(name FFMPEG AVCODEC AVFORMAT SWSCALE)
    add_library(PkgConfig::${name} INTERFACE IMPORTED)
    set_target_properties(PkgConfig::${name} PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES ${TESSELLIX_FFMPEG_PREFIX}/include
        INTERFACE_LINK_LIBRARIES tessellix_ffmpeg)
endforeach()
# The encode module links libavutil alone and loads no library of the project's: its own copy.
add_library(PkgConfig::AVUTIL INTERFACE IMPORTED)
set_target_properties(PkgConfig::AVUTIL PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${TESSELLIX_FFMPEG_PREFIX}/include
    INTERFACE_LINK_LIBRARIES "${TESSELLIX_FFMPEG_PREFIX}/lib/libavutil.a;Threads::Threads;m;atomic")
set(AVCODEC_INCLUDE_DIRS ${TESSELLIX_FFMPEG_PREFIX}/include)
set(AVCODEC_CFLAGS_OTHER)
