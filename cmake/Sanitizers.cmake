# Sanitizer builds. ASan+UBSan and TSan exclude each other.
if(TESSELLIX_SANITIZE AND TESSELLIX_TSAN)
    message(FATAL_ERROR "TESSELLIX_SANITIZE and TESSELLIX_TSAN cannot be combined")
endif()
if(TESSELLIX_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(TESSELLIX_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

# Shared libraries and modules are linked with every symbol resolved, so that a missing one fails
# the build rather than the load. Clang leaves the sanitizer runtime's symbols undefined in shared
# libraries (the executable brings the runtime), so sanitizer builds with clang do without; so does the
# fuzz build, which instruments every library the same way.
set(TESSELLIX_NO_UNDEFINED -Wl,--no-undefined)
if((TESSELLIX_SANITIZE OR TESSELLIX_TSAN OR TESSELLIX_FUZZ) AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(TESSELLIX_NO_UNDEFINED "")
endif()
