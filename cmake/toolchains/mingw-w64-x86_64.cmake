# Cross-builds for 64-bit Windows with Debian's mingw-w64 compilers (the posix flavour, whose C++
# runtime has std::thread and std::mutex), against the libraries that scripts/windows/build-deps.sh
# builds into TESSELLIX_WINDOWS_DEPS. Programs link their C and C++ runtime statically, so that
# no mingw-w64 DLL has to lie beside them, and run under wine on this machine, so that ctest and the
# GoogleTest discovery work as they do on Linux.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake -DTESSELLIX_WINDOWS_DEPS=PREFIX
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TESSELLIX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TESSELLIX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSELLIX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSELLIX_MINGW_TRIPLE}-windres)

if(NOT TESSELLIX_WINDOWS_DEPS)
    if(DEFINED ENV{TESSELLIX_WINDOWS_DEPS})
        set(TESSELLIX_WINDOWS_DEPS "$ENV{TESSELLIX_WINDOWS_DEPS}")
    elseif(DEFINED ENV{XDG_CACHE_HOME})
        set(TESSELLIX_WINDOWS_DEPS "$ENV{XDG_CACHE_HOME}/tessellix/windows-deps")
    else()
        set(TESSELLIX_WINDOWS_DEPS "$ENV{HOME}/.cache/tessellix/windows-deps")
    endif()
endif()
set(TESSELLIX_WINDOWS_DEPS "${TESSELLIX_WINDOWS_DEPS}" CACHE PATH
    "Where scripts/windows/build-deps.sh installed the Windows dependencies")
# try_compile projects (compiler checks) see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TESSELLIX_WINDOWS_DEPS)

# Libraries, headers and packages come from the prefix and the compiler's own folder alone, never
# from this machine's Linux folders; programs (pkg-config, wine) are this machine's.
set(CMAKE_FIND_ROOT_PATH "${TESSELLIX_WINDOWS_DEPS}" /usr/${TESSELLIX_MINGW_TRIPLE})
set(CMAKE_PREFIX_PATH "${TESSELLIX_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${TESSELLIX_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
# FFmpeg's libraries are static there: link what they need in turn.
set(PKG_CONFIG_ARGN --static CACHE STRING "Arguments pkg-config gets for every lookup")

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)

find_program(TESSELLIX_WINE NAMES wine wine64)
find_program(TESSELLIX_SETARCH NAMES setarch)
if(TESSELLIX_WINE AND TESSELLIX_SETARCH)
    # Without address-space randomisation: wine's preloader then never finds its heap placed over
    # the fixed address of Windows' shared user data, which randomly ends about one start in two
    # thousand with "failed to map the shared user data" and no output from the program.
    set(CMAKE_CROSSCOMPILING_EMULATOR "${TESSELLIX_SETARCH};x86_64;-R;${TESSELLIX_WINE}")
elseif(TESSELLIX_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${TESSELLIX_WINE}")
endif()
