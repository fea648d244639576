/*
 * Runs ldd or nm through popen and turns each line read from the pipe into one list entry; the
 * pipe closes when the reading function returns.
 */
#include "tests/Support/DefinedSymbols.h"

#include <cstdio>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

namespace Tessellix::Test {
namespace {

using Pipe = std::unique_ptr<FILE, int (*)(FILE*)>;

Pipe Run(const std::string& command) {
    // unique_ptr skips its deleter on null, so a failed popen never reaches pclose.
    Pipe pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) {
        ADD_FAILURE() << "cannot run: " << command;
    }
    return pipe;
}

}  // namespace

std::vector<std::string> ReadLoadedLibraries(const std::string& binary) {
    std::vector<std::string> libraries;
    const Pipe pipe = Run("ldd '" + binary + "' 2>&1");
    if (!pipe) {
        return libraries;
    }
    char line[4096];
    while (fgets(line, sizeof(line), pipe.get()) != nullptr) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        // Keeps what follows the last slash: "/lib64/libc.so.6" has it at 6, so substr starts at
        // 7; a name without one stays whole.
        libraries.push_back(name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1));
    }
    return libraries;
}

std::vector<DefinedSymbol> ReadDefinedSymbols(const std::string& binary, bool dynamic) {
    const std::string command =
        std::string("nm --defined-only ") + (dynamic ? "-D --demangle '" : "'") + binary + "' 2>&1";
    const Pipe pipe = Run(command);
    std::vector<DefinedSymbol> symbols;
    if (!pipe) {
        return symbols;
    }
    char line[4096];
    while (fgets(line, sizeof(line), pipe.get()) != nullptr) {
        std::istringstream fields(line);
        std::string address;
        DefinedSymbol symbol{};
        fields >> address >> symbol.type;
        // Demangled names can hold spaces, as in "f(int, char)", so the rest of the line is the
        // name, after std::ws drops the leading blank.
        std::getline(fields >> std::ws, symbol.name);
        symbols.push_back(symbol);
    }
    return symbols;
}

}  // namespace Tessellix::Test
