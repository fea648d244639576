find_package(PkgConfig REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavformat libavutil libswscale)
# The decode path needs libavcodec and libavutil alone; libavformat (with its network and format
# stack) is for `nal` only, so that each links just what it uses.
pkg_check_modules(AVCODEC REQUIRED IMPORTED_TARGET libavcodec libavutil)
pkg_check_modules(AVFORMAT REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
pkg_check_modules(EXIV2 REQUIRED IMPORTED_TARGET exiv2)
find_package(Boost 1.74 REQUIRED COMPONENTS thread)
find_package(Threads REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(glog REQUIRED)

# Boost.Stacktrace with libbacktrace gives function names and source lines; libbacktrace
# itself ships as a static archive with GCC.
find_library(TESSELLIX_LIBBACKTRACE backtrace
    HINTS /usr/lib/gcc/x86_64-linux-gnu/${CMAKE_CXX_COMPILER_VERSION_MAJOR}
          /usr/lib/gcc/x86_64-linux-gnu/12)
find_library(TESSELLIX_BOOST_STACKTRACE boost_stacktrace_backtrace)
if(TESSELLIX_LIBBACKTRACE AND TESSELLIX_BOOST_STACKTRACE)
    set(TESSELLIX_STACKTRACE_LIBS ${TESSELLIX_BOOST_STACKTRACE} ${TESSELLIX_LIBBACKTRACE} ${CMAKE_DL_LIBS})
else()
    find_library(TESSELLIX_BOOST_STACKTRACE_BASIC boost_stacktrace_basic REQUIRED)
    set(TESSELLIX_STACKTRACE_LIBS ${TESSELLIX_BOOST_STACKTRACE_BASIC} ${CMAKE_DL_LIBS})
endif()

if(TESSELLIX_BUILD_TESTS)
    find_package(GTest REQUIRED)
endif()
if(TESSELLIX_BUILD_BENCHMARKS)
    find_package(benchmark REQUIRED)
endif()
