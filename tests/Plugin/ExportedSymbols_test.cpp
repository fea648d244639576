// The plug-in's dynamic symbol table must offer exactly its two entry points as functions; type
// information of the exception classes (data, not functions) may stay visible.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Support/DefinedSymbols.h"

namespace {

using Tessellix::Test::DefinedSymbol;

bool IsFunction(char type) {
    return type == 'T' || type == 'W' || type == 'i' || type == 'u';
}

TEST(ExportedSymbols, PluginExportsExactlyItsTwoEntryPoints) {
    const std::vector<DefinedSymbol> symbols =
        Tessellix::Test::ReadDefinedSymbols(TESSELLIX_PLUGIN_PATH, true);
    ASSERT_FALSE(symbols.empty()) << "nm found no dynamic symbols in " << TESSELLIX_PLUGIN_PATH;

    const std::vector<std::string> entryPoints = {
        "Quillo::Proc::Codec::TessellixVideo::IsGrid(",
        "Quillo::Proc::Codec::TessellixVideo::CreateDecoderVideoGridWrapper(",
    };
    // Emitted by the toolchain into every shared object.
    const std::set<std::string> toolchain = {"_init", "_fini"};

    std::set<std::string> found;
    for (const DefinedSymbol& symbol : symbols) {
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
