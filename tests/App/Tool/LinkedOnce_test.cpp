// Each library's code is in a process once: the command modules, the decode API and the plug-in
// link the shared bitstream toolkit and host-side library instead of carrying copies of their
// functions (a copy would also carry its own state: interrupt clean-up, --no-clobber, logging).
// The encode module alone carries what it uses of them, so as not to load libavcodec with them; the
// tool that loads it links none of them, so its process too holds one copy.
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
                                            TESSELLIX_HEIF_MODULE,    TESSELLIX_APP_LIBRARY};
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

// Whether a library of one of these names is among `binary`'s loaded libraries; the first found.
std::string FirstLoaded(const std::string& binary, const std::vector<std::string>& prefixes) {
    for (const std::string& library : Tessellix::Test::ReadLoadedLibraries(binary)) {
        for (const std::string& prefix : prefixes) {
            if (library.compare(0, prefix.size(), prefix) == 0) {
                return library;
            }
        }
    }
    return "";
}

TEST(LinkedOnce, TheToolAndTheEncodeModuleLoadNoneOfTheSharedLibraries) {
    // The tool only picks a command's module; were it to link a library, an encode run would hold
    // two copies of it, and a decode run would pay for nothing it had not already.
    EXPECT_EQ(FirstLoaded(TESSELLIX_TOOL_PATH, {"libtessellix", "libquillo", "libav", "libx26", "libexiv2"}),
              "");
    // The encode module's whole point: libavcodec and the libraries that would bring it are not loaded.
    EXPECT_EQ(FirstLoaded(TESSELLIX_ENCODE_MODULE, {"libtessellix", "libquillo", "libavcodec", "libswscale"}),
              "");
    EXPECT_NE(FirstLoaded(TESSELLIX_ENCODE_MODULE, {"libx265"}), "")
        << "ldd could not read the encode module?";
}

TEST(LinkedOnce, TheHeifCommandsDecodeThroughTheDecodeApisLibrary) {
    // decode and info reach the pictures through the decode API: its library is loaded, and the
    // host-side code it holds comes with it, once (checked above), not beside it in the module.
    EXPECT_NE(FirstLoaded(TESSELLIX_HEIF_MODULE, {"libtessellix_decode"}), "")
        << "the heif module does not load the decode API's library";
}

}  // namespace
