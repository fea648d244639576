// The process's resident memory, for tests that check that repeated work does not keep memory.
#pragma once

#include <cstddef>

#if defined(_WIN32)
#include <windows.h>

#include <psapi.h>  // after windows.h, whose types it uses
#else
#include <fstream>

#include <unistd.h>
#endif

#include "tests/Support/Sanitizers.h"

namespace Tessellix::Test {

// Sanitizer runtimes keep freed memory in quarantine and map shadow memory as they go, so resident
// memory says nothing about the program's own use under them.
constexpr bool kResidentMemoryIsMeaningful = !kUnderSanitizer;

// Resident bytes of this process (the second field of /proc/self/statm; the working set on
// Windows), 0 when unknown.
inline std::size_t ResidentBytes() {
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) {
        return 0;
    }
    return counters.WorkingSetSize;
#else
    std::ifstream statm("/proc/self/statm");
    std::size_t totalPages = 0;
    std::size_t residentPages = 0;
    if (!(statm >> totalPages >> residentPages)) {
        return 0;
    }
    return residentPages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

}  // namespace Tessellix::Test
