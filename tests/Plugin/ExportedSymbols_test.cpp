// The plug-in must offer exactly its two entry points as functions, read from the library file
// itself: the dynamic symbol table of the ELF object (type information of the exception classes,
// data rather than functions, may stay visible there), or the export table of the Windows DLL,
// which holds the two and nothing else (the C++ runtime there matches exception types by name).
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Support/TestData.h"
#if defined(_WIN32)
#include "tests/Support/Demangle.h"
#include "tests/Support/PeExports.h"
#else
#include "tests/Support/DefinedSymbols.h"
#endif

namespace {

const std::vector<std::string> kEntryPoints = {
    "Quillo::Proc::Codec::TessellixVideo::IsGrid(",
    "Quillo::Proc::Codec::TessellixVideo::CreateDecoderVideoGridWrapper(",
};

// The entry point that `name` (demangled) is, or "".
std::string EntryPointOf(const std::string& name) {
    for (const std::string& entryPoint : kEntryPoints) {
        if (name.rfind(entryPoint, 0) == 0) {
            return entryPoint;
        }
    }
    return "";
}

#if defined(_WIN32)

using Tessellix::Test::Demangle;

TEST(ExportedSymbols, PluginExportsExactlyItsTwoEntryPoints) {
    const std::string plugin = Tessellix::Test::PluginPath();
    const Tessellix::Test::PeExports exports = Tessellix::Test::ReadPeExports(plugin);
    EXPECT_EQ(exports.entries, kEntryPoints.size()) << plugin << " exports entries beyond its names";
    std::set<std::string> found;
    for (const std::string& name : exports.names) {
        const std::string entryPoint = EntryPointOf(Demangle(name));
        EXPECT_NE(entryPoint, "") << "unexpected export: " << Demangle(name);
        found.insert(entryPoint);
    }
    EXPECT_EQ(exports.names.size(), kEntryPoints.size());
    for (const std::string& entryPoint : kEntryPoints) {
        EXPECT_EQ(found.count(entryPoint), 1u) << "entry point not exported: " << entryPoint;
    }
}

#else

using Tessellix::Test::DefinedSymbol;

bool IsFunction(char type) {
    return type == 'T' || type == 'W' || type == 'i' || type == 'u';
}

TEST(ExportedSymbols, PluginExportsExactlyItsTwoEntryPoints) {
    const std::string plugin = Tessellix::Test::PluginPath();
    const std::vector<DefinedSymbol> symbols = Tessellix::Test::ReadDefinedSymbols(plugin, true);
    ASSERT_FALSE(symbols.empty()) << "nm found no dynamic symbols in " << plugin;

    // Emitted by the toolchain into every shared object.
    const std::set<std::string> toolchain = {"_init", "_fini"};

    std::set<std::string> found;
    for (const DefinedSymbol& symbol : symbols) {
        if (!IsFunction(symbol.type) || toolchain.count(symbol.name) != 0) {
            continue;
        }
        const std::string entryPoint = EntryPointOf(symbol.name);
        EXPECT_NE(entryPoint, "") << "unexpected exported function: " << symbol.name;
        found.insert(entryPoint);
    }
    for (const std::string& entryPoint : kEntryPoints) {
        EXPECT_EQ(found.count(entryPoint), 1u) << "entry point not exported: " << entryPoint;
    }
}

#endif

}  // namespace
