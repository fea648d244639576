// The tool under conditions a careful user or an attacker makes: names that hold control
// characters, outputs that appear while a picture is written, inputs that are no files, threads
// that cannot start, files that shrink while read, endless standard input. Every case ends in one
// line per failed file and an exit status, never a signal.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Support/CommandRun.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Test {
namespace {

namespace fs = std::filesystem;

// The repository's own grid picture: these cases need no shared files.
std::string SampleGrid() {
    return std::string(TESSELLIX_SOURCE_DIR) + "/samples/sample_grid.heic";
}

std::size_t LineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class HostileConditions : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = ScratchPath("hostile");
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string m_dir;
};

// A name with a line feed: "$(printf ...)" hands it over as one word (dash has no $'...').
TEST_F(HostileConditions, NamesWithControlCharactersAreQuotedOnOneLine) {
    std::ofstream(m_dir + "/bad\nname.heic", std::ios::binary) << "not a picture at all";
    fs::copy_file(SampleGrid(), m_dir + "/good\tname.heic");
    const std::string bad = "\"$(printf '" + m_dir + "/bad\\nname.heic')\"";
    const std::string good = "\"$(printf '" + m_dir + "/good\\tname.heic')\"";

    const CommandRun single = RunTool("decode " + bad + " " + m_dir + "/out.png");
    EXPECT_EQ(single.status, 1);
    EXPECT_EQ(LineCount(single.err), 1u) << single.err;
    EXPECT_NE(single.err.find("bad'$'\\n''name.heic'"), std::string::npos) << single.err;

    const CommandRun batch =
        RunTool("decode --format png --output-dir " + m_dir + "/out " + good + " " + bad);
    EXPECT_EQ(batch.status, 1);
    EXPECT_EQ(LineCount(batch.err), 2u) << batch.err;
    EXPECT_NE(batch.err.find("bad'$'\\n''name.heic'"), std::string::npos) << batch.err;
    EXPECT_NE(batch.err.find("1 decoded, 1 failed"), std::string::npos) << batch.err;

    const CommandRun text = RunTool("info " + good);
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("good'$'\\t''name.heic'"), std::string::npos) << text.out;
    const CommandRun json = RunTool("info --json " + good);
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("good\\tname.heic"), std::string::npos) << json.out;
    EXPECT_EQ(LineCount(json.out), 1u) << json.out;

    // An output name too, and the note that keeps it.
    const std::string output = "\"$(printf '" + m_dir + "/kept\\nout.png')\"";
    ASSERT_EQ(RunTool("decode " + good + " " + output).status, 0);
    const CommandRun kept = RunTool("decode -n " + good + " " + output);
    EXPECT_EQ(kept.status, 0);
    EXPECT_EQ(LineCount(kept.err), 1u) << kept.err;
    EXPECT_NE(kept.err.find("kept'$'\\n''out.png' exists"), std::string::npos) << kept.err;
}

}  // namespace
}  // namespace Tessellix::Test
