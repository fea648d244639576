// The symbols a binary defines, as nm lists them (what a library offers and what it carries), and
// the libraries it loads.
#pragma once

#include <string>
#include <vector>

namespace Tessellix::Test {

struct DefinedSymbol {
    char type;  // nm's letter: T/t code, W weak, D/d data, ...
    std::string name;
};

// `dynamic`: the dynamic symbol table (what the binary exports), demangled; otherwise the whole
// symbol table, local symbols included, with the names as mangled. Fails the calling test
// (ADD_FAILURE) when nm cannot be run.
std::vector<DefinedSymbol> ReadDefinedSymbols(const std::string& binary, bool dynamic);

// The file names of the libraries that loading `binary` loads, its own and theirs (as ldd lists
// them: "libavcodec.so.59", ...). Fails the calling test (ADD_FAILURE) when ldd cannot be run.
std::vector<std::string> ReadLoadedLibraries(const std::string& binary);

// Code of a definition of its own (T, t), not an inline or template copy (W) that every user of a
// header carries.
inline bool IsOwnCode(char type) {
    return type == 'T' || type == 't';
}

}  // namespace Tessellix::Test
