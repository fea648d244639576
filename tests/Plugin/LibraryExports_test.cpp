// The host's and the toolkit's DLLs export what their headers mark and nothing else: every export
// is a function, a static member or type information of the project's own Quillo namespace (a
// template of the project's own instantiated on standard types counts), never one of the standard
// library's or Boost's template copies that a DLL holds and that GNU ld would otherwise export
// with everything. On Linux the two libraries keep the default visibility, and this is not asked.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Support/Demangle.h"
#include "tests/Support/PeExports.h"
#include "tests/Support/TestData.h"

namespace {

// The qualified name of the entity that a demangled symbol names: what follows the ABI's words
// ("virtual thunk to", "typeinfo for"...), without a function's return type and parameters.
std::string EntityName(std::string symbol) {
    for (const char* word :
         {"virtual thunk to ", "non-virtual thunk to ", "typeinfo name for ", "typeinfo for ",
          "construction vtable for ", "vtable for ", "VTT for ", "guard variable for "}) {
        const std::string prefix(word);
        if (symbol.rfind(prefix, 0) == 0) {
            symbol.erase(0, prefix.size());
        }
    }
    // The name ends at the first parenthesis outside template arguments and starts after the last
    // blank before it that is outside them too (a function template's return type).
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < symbol.size(); ++i) {
        const char c = symbol[i];
        if (c == '<') {
            ++depth;
        } else if (c == '>') {
            --depth;
        } else if (depth == 0 && c == ' ') {
            start = i + 1;
        } else if (depth == 0 && c == '(') {
            return symbol.substr(start, i - start);
        }
    }
    return symbol.substr(start);
}

TEST(LibraryExports, EntityNameReadsTheAbisForms) {
    EXPECT_EQ(EntityName("Quillo::AvRescale(long long, long long, long long)"), "Quillo::AvRescale");
    EXPECT_EQ(EntityName("virtual thunk to Quillo::Exception::what() const"), "Quillo::Exception::what");
    EXPECT_EQ(EntityName("typeinfo for Quillo::Exception"), "Quillo::Exception");
    EXPECT_EQ(EntityName("boost::intrusive_ptr<Quillo::IBlob const> Quillo::X<std::pair<int, int> >(int)"),
              "Quillo::X<std::pair<int, int> >");
    EXPECT_EQ(
        EntityName("std::vector<Quillo::Core::Property, std::allocator<Quillo::Core::Property> >::~vector()"),
        "std::vector<Quillo::Core::Property, std::allocator<Quillo::Core::Property> >::~vector");
}

#if defined(_WIN32)

class LibraryExportsOf : public ::testing::TestWithParam<const char*> {};

TEST_P(LibraryExportsOf, OnlyTheProjectsOwnNames) {
    // The libraries lie beside the plug-in, as a host finds them.
    const std::string plugin = Tessellix::Test::PluginPath();
    const std::string library = plugin.substr(0, plugin.find_last_of("/\\") + 1) + GetParam();
    const Tessellix::Test::PeExports exports = Tessellix::Test::ReadPeExports(library);
    EXPECT_GT(exports.names.size(), 50u) << library << " exports almost nothing: its interface is unmarked?";
    EXPECT_EQ(exports.entries, exports.names.size()) << library << " exports entries without a name";
    for (const std::string& name : exports.names) {
        const std::string symbol = Tessellix::Test::Demangle(name);
        EXPECT_EQ(EntityName(symbol).rfind("Quillo::", 0), 0u) << library << " exports " << symbol;
    }
}

INSTANTIATE_TEST_SUITE_P(HostAndToolkit, LibraryExportsOf,
                         ::testing::Values(TESSELLIX_HOST_LIBRARY_NAME, TESSELLIX_CODECPARSERS_LIBRARY_NAME),
                         [](const ::testing::TestParamInfo<const char*>& parameter) {
                             std::string name = parameter.param;
                             return name.substr(0, name.find('.'));
                         });

#endif

}  // namespace
