#include "tests/Support/DefinedSymbols.h"

#include <cstdio>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

namespace Tessellix::Test {

std::vector<DefinedSymbol> ReadDefinedSymbols(const std::string& binary, bool dynamic) {
    const std::string command =
        std::string("nm --defined-only ") + (dynamic ? "-D --demangle '" : "'") + binary + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<DefinedSymbol> symbols;
    if (!pipe) {
        ADD_FAILURE() << "cannot run: " << command;
        return symbols;
    }
    char line[4096];
    while (fgets(line, sizeof(line), pipe.get()) != nullptr) {
        std::istringstream fields(line);
        std::string address;
        DefinedSymbol symbol{};
        fields >> address >> symbol.type;
        std::getline(fields >> std::ws, symbol.name);
        symbols.push_back(symbol);
    }
    return symbols;
}

}  // namespace Tessellix::Test
