// Each library's code is in a process once: the tool, its command modules, the decode API and the
// plug-in link the shared bitstream toolkit and host-side library instead of carrying copies of
// their functions (a copy would also carry its own state: interrupt clean-up, --no-clobber, logging).
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Support/DefinedSymbols.h"

namespace {

using Tessellix::Test::DefinedSymbol;

// The functions `library` defines and exports itself (mangled names).
std::set<std::string> OwnFunctions(const std::string& library) {
    std::set<std::string> functions;
    for (const DefinedSymbol& symbol : Tessellix::Test::ReadDefinedSymbols(library, false)) {
        if (symbol.type == 'T' && symbol.name != "_init" && symbol.name != "_fini") {
            functions.insert(symbol.name);
        }
    }
    return functions;
}

TEST(LinkedOnce, NoBinaryCarriesACopyOfASharedLibrarysCode) {
    const std::vector<std::string> libraries = {TESSELLIX_CODECPARSERS_LIBRARY, TESSELLIX_APP_LIBRARY};
    const std::vector<std::string> users = {TESSELLIX_TOOL_PATH,      TESSELLIX_PLUGIN_PATH,
                                            TESSELLIX_DECODE_LIBRARY, TESSELLIX_NAL_MODULE,
                                            TESSELLIX_ENCODE_MODULE,  TESSELLIX_APP_LIBRARY};
    for (const std::string& library : libraries) {
        const std::set<std::string> own = OwnFunctions(library);
        ASSERT_GT(own.size(), 50u) << library << " defines almost no functions: nm could not read it?";
        for (const std::string& user : users) {
            if (user == library) {
                continue;
            }
            std::size_t copies = 0;
            std::string example;
            for (const DefinedSymbol& symbol : Tessellix::Test::ReadDefinedSymbols(user, false)) {
                if (Tessellix::Test::IsOwnCode(symbol.type) && own.count(symbol.name) != 0) {
                    ++copies;
                    example = symbol.name;
                }
            }
            EXPECT_EQ(copies, 0u) << user << " carries " << copies << " functions of " << library
                                  << ", such as " << example;
        }
    }
}

}  // namespace
