// The export table of a Windows DLL (PE/COFF), read from the file itself rather than through the
// loader, so that a test sees exactly what the DLL offers; it reads the same on any platform.
#pragma once

#include <string>
#include <vector>

namespace Tessellix::Test {

struct PeExports {
    std::vector<std::string> names;  // the exported names, as written (mangled), in the table's order
    unsigned entries = 0;            // every exported entry, those without a name too
};

// Throws std::runtime_error naming the file and what is wrong when it is no PE image or its tables
// lie outside it.
PeExports ReadPeExports(const std::string& path);

}  // namespace Tessellix::Test
