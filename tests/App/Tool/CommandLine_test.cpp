// The option rules that every command of the tool shares.
#include "App/Tool/CommandLine.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace Tessellix::Tool {
namespace {

// Gives CommandLine lists of words, with the options a command takes as two sets, and checks what
// it reads or refuses. The tables pair each word list with the expected result. Unknown or misused
// options are refused by the constructor, but a bad number is refused only by Number, so that test
// can build its line first.
const std::set<std::string> kValued = {"--jobs", "--format", "--output-dir", "--quality"};
// Short forms stand in neither set: -j, -f, -q and -n are still read as --jobs, --format, --quiet
// and --no-clobber.
const std::set<std::string> kFlags = {"--quiet", "--no-clobber"};

struct Case {
    std::vector<std::string> args;
    // An option given with an empty value, as in --format=, looks the same here as an absent one.
    std::string jobs;    // --jobs's value, "" when absent
    std::string format;  // --format's value
    bool quiet;
    bool noClobber;
    std::vector<std::string> positional;
};

TEST(CommandLine, ReadsEveryFormOfAnOption) {
    // A valued option takes the next word even if it looks like an option, so --format --quiet
    // leaves the flag unset. The last of repeated options wins.
    const std::vector<Case> cases = {
        {{"--jobs", "4", "a"}, "4", "", false, false, {"a"}},
        {{"--jobs=4", "a"}, "4", "", false, false, {"a"}},
        {{"-j", "4", "a"}, "4", "", false, false, {"a"}},
        {{"-j4", "a"}, "4", "", false, false, {"a"}},
        {{"--format=", "a"}, "", "", false, false, {"a"}},
        {{"-qn", "a", "-f", "png"}, "", "png", true, true, {"a"}},
        {{"-qj", "2"}, "2", "", true, false, {}},
        {{"a", "--quiet", "b"}, "", "", true, false, {"a", "b"}},
        // "-" is standard input or output; "--" ends the options.
        {{"-", "--", "-x.heic", "--quiet", "-"}, "", "", false, false, {"-", "-x.heic", "--quiet", "-"}},
        {{"--format", "--quiet"}, "", "--quiet", false, false, {}},
        {{"--jobs=1", "--jobs=3"}, "3", "", false, false, {}},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& word : c.args) {
            joined += word + " ";
        }
        SCOPED_TRACE(joined);
        const CommandLine line(c.args, kValued, kFlags);
        EXPECT_EQ(line.Value("--jobs", ""), c.jobs);
        EXPECT_EQ(line.Value("--format", ""), c.format);
        EXPECT_EQ(line.Has("--quiet"), c.quiet);
        EXPECT_EQ(line.Has("--no-clobber"), c.noClobber);
        EXPECT_EQ(line.Positional(), c.positional);
    }
}

TEST(CommandLine, RefusesWhatItDoesNotKnow) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--bogus=1"}, "unknown option --bogus"},
        {{"-x"}, "unknown option -x"},
        {{"-qx"}, "unknown option -x"},
        // A short form of an option this command does not take.
        {{"-r"}, "unknown option -r"},
        {{"--jobs"}, "option --jobs needs a value"},
        {{"-j"}, "option -j (--jobs) needs a value"},
        {{"--quiet=yes"}, "option --quiet takes no value"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(message);
        try {
            const CommandLine line(args, kValued, kFlags);
            // Reached only when the constructor did not throw.
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& error) {
            // The message is a std::string, so the whole text is compared, not two pointers.
            EXPECT_EQ(error.what(), message);
        }
    }
}

TEST(CommandLine, HelpAndVerboseAreEverywhereAndHelpWins) {
    // Without -h, both the unknown option and the missing value would throw.
    const CommandLine help({"--bogus", "-h", "--jobs"}, kValued, kFlags);
    EXPECT_TRUE(help.WantsHelp());
    const CommandLine verbose({"-v"}, {}, {});
    EXPECT_TRUE(verbose.Verbose());
    EXPECT_TRUE(CommandLine({"--verbose"}, {}, {}).Has("--verbose"));
}

TEST(CommandLine, NumbersAreCheckedAgainstTheirRange) {
    const CommandLine line({"--jobs=0", "--quality", "12x"}, kValued, kFlags);
    EXPECT_THROW(line.Number("--jobs", 1, 1, 8), UsageError);
    EXPECT_THROW(line.Number("--quality", 1, 1, 100), UsageError);
    // The option is absent, so the fallback 7 comes back.
    EXPECT_EQ(line.Number("--format", 7, 1, 100), 7u);
    // The upper bound 8 is itself allowed.
    EXPECT_EQ(CommandLine({"-j8"}, kValued, kFlags).Number("--jobs", 1, 1, 8), 8u);
}

}  // namespace
}  // namespace Tessellix::Tool
