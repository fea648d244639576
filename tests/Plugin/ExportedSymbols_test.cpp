// The plug-in's dynamic symbol table must offer exactly its two entry points as functions; type
// information of the exception classes (data, not functions) may stay visible.
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct DynamicSymbol {
    char type;
    std::string name;
};

std::vector<DynamicSymbol> ReadDefinedDynamicSymbols(const std::string& library) {
    const std::string command = "nm -D --defined-only --demangle '" + library + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::vector<DynamicSymbol> symbols;
    if (!pipe) {
        ADD_FAILURE() << "cannot run: " << command;
        return symbols;
    }
    char line[4096];
    while (fgets(line, sizeof(line), pipe.get()) != nullptr) {
        std::istringstream fields(line);
        std::string address;
        DynamicSymbol symbol{};
        fields >> address >> symbol.type;
        std::getline(fields >> std::ws, symbol.name);
        symbols.push_back(symbol);
    }
    return symbols;
}

bool IsFunction(char type) {
    return type == 'T' || type == 'W' || type == 'i' || type == 'u';
}

TEST(ExportedSymbols, PluginExportsExactlyItsTwoEntryPoints) {
    const std::vector<DynamicSymbol> symbols = ReadDefinedDynamicSymbols(TESSELLIX_PLUGIN_PATH);
    ASSERT_FALSE(symbols.empty()) << "nm found no dynamic symbols in " << TESSELLIX_PLUGIN_PATH;

    const std::vector<std::string> entryPoints = {
        "Quillo::Proc::Codec::TessellixVideo::IsGrid(",
        "Quillo::Proc::Codec::TessellixVideo::CreateDecoderVideoGridWrapper(",
    };
    // Emitted by the toolchain into every shared object.
    const std::set<std::string> toolchain = {"_init", "_fini"};

    std::set<std::string> found;
    for (const DynamicSymbol& symbol : symbols) {
        if (!IsFunction(symbol.type) || toolchain.count(symbol.name) != 0) {
            continue;
        }
        bool isEntryPoint = false;
        for (const std::string& entryPoint : entryPoints) {
            if (symbol.name.rfind(entryPoint, 0) == 0) {
                found.insert(entryPoint);
                isEntryPoint = true;
            }
        }
        EXPECT_TRUE(isEntryPoint) << "unexpected exported function: " << symbol.name;
    }
    for (const std::string& entryPoint : entryPoints) {
        EXPECT_EQ(found.count(entryPoint), 1u) << "entry point not exported: " << entryPoint;
    }
}

}  // namespace
