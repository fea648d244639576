/*
 * Runs a table of file names through QuotedName and NeedsQuoting: control characters split a name
 * into quoted runs, while spaces, UTF-8 or a lone apostrophe leave it as it is.
 */
#include "App/System/QuotedName.h"

#include <gtest/gtest.h>

#include <string>

namespace Tessellix::System {
namespace {

TEST(QuotedName, QuotesControlCharactersAsTheShellReadsThem) {
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"photo.heic", "photo.heic"},
        {"with space's.heic", "with space's.heic"},
        {"dir/\xC3\xA9t\xC3\xA9.heic", "dir/\xC3\xA9t\xC3\xA9.heic"},
        {"", ""},
        {"bad\nname", "'bad'$'\\n''name'"},
        {"\nname", "$'\\n''name'"},
        {"name\n", "'name'$'\\n'"},
        {"a\t\r\x1B[2Jb", "'a'$'\\t\\r\\033''[2Jb'"},
        {"it's\n", "'it'\\''s'$'\\n'"},
        {std::string("x\x7F", 2), "'x'$'\\177'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuotedName(c.name), c.shown) << c.shown;
        // No flag in the table: a name needs quoting exactly when its shown form differs.
        EXPECT_EQ(NeedsQuoting(c.name), c.shown != c.name) << c.shown;
    }
}

}  // namespace
}  // namespace Tessellix::System
