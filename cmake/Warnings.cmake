function(tessellix_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
        -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wformat=2)
    # GCC 12 at -O3 (Release) reports bounds and size errors inside libstdc++'s inlined vector
    # copies that cannot happen (its known false positives of these flow-sensitive warnings). The
    # other build types keep them, so the code stays checked.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
        target_compile_options(${target} PRIVATE
            $<$<CONFIG:Release>:-Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread>)
    endif()
    if(TESSELLIX_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
