# The fuzz build instruments every library for libFuzzer's coverage and for AddressSanitizer and
# UndefinedBehaviorSanitizer; the targets in fuzz/ add libFuzzer's driver at link time.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TESSELLIX_FUZZ needs clang and its libFuzzer: configure with "
        "CC=clang-14 CXX=clang++-14 (fuzz/run.sh does)")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)
