// The tool under conditions a careful user or an attacker makes: names that hold control
// characters, outputs that appear while a picture is written, inputs that are no files, threads
// that cannot start, files that shrink while read, endless standard input. Every case ends in one
// line per failed file and an exit status, never a signal.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Support/CommandRun.h"
#include "tests/Support/Sanitizers.h"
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

// Each case is bounded by `timeout`: before these were mended, they hung or grew without end.
std::string Bounded(const std::string& command) {
    return "timeout -s KILL 60 sh -c '" + command + "'";
}

TEST_F(HostileConditions, EndlessStandardInputIsRefusedByItsFirstBytes) {
    const std::string tool = TESSELLIX_TOOL_PATH;
    const struct {
        std::string command;
        std::string says;
    } cases[] = {
        {"decode - " + m_dir + "/out.png", "standard input: not a HEIF file"},
        {"info -", "standard input: not a HEIF file"},
        {"encode - " + m_dir + "/out.heic", "standard input: not a PNG, JPEG or Y4M picture"},
        {"nal dump -", "standard input: not an H.264 or HEVC stream"},
    };
    for (const auto& c : cases) {
        const CommandRun run = RunShell(Bounded("cat /dev/zero | " + tool + " " + c.command));
        EXPECT_EQ(run.status, 1) << c.command << ": " << run.err;
        EXPECT_EQ(LineCount(run.err), 1u) << c.command << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.command << ": " << run.err;
    }
    const CommandRun empty = RunShell(tool + " decode - " + m_dir + "/out.png </dev/null");
    EXPECT_EQ(empty.status, 1) << empty.err;
    EXPECT_NE(empty.err.find("standard input: holds nothing"), std::string::npos) << empty.err;
    EXPECT_TRUE(fs::is_empty(m_dir));
}

// A good beginning that never ends is held up to --max-input-bytes, then refused.
TEST_F(HostileConditions, StandardInputIsHeldUpToItsLimit) {
    const std::string tool = TESSELLIX_TOOL_PATH;
    const std::string png = m_dir + "/picture.png";
    ASSERT_EQ(RunTool("decode " + SampleGrid() + " " + png).status, 0);
    const struct {
        std::string input;
        std::string command;
    } cases[] = {
        {SampleGrid(), "decode --max-input-bytes 1000000 - " + m_dir + "/out.png"},
        {SampleGrid(), "info --max-input-bytes 1000000 -"},
        {png, "encode --max-input-bytes 1000000 - " + m_dir + "/out.heic"},
    };
    for (const auto& c : cases) {
        const CommandRun run = RunShell(Bounded("cat " + c.input + " /dev/zero | " + tool + " " + c.command));
        EXPECT_EQ(run.status, 1) << c.command << ": " << run.err;
        EXPECT_EQ(LineCount(run.err), 1u) << c.command << ": " << run.err;
        EXPECT_NE(run.err.find("standard input: goes on past the limit of 1000000 bytes (--max-input-bytes "
                               "raises it)"),
                  std::string::npos)
            << c.command << ": " << run.err;
    }
    EXPECT_FALSE(fs::exists(m_dir + "/out.png"));
    EXPECT_FALSE(fs::exists(m_dir + "/out.heic"));
    // Within the limit, standard input decodes as the file does.
    const CommandRun within = RunShell(tool + " decode - " + m_dir + "/piped.png <" + SampleGrid());
    EXPECT_EQ(within.status, 0) << within.err;
    EXPECT_EQ(ReadBinaryFile(m_dir + "/piped.png"), ReadBinaryFile(png));
}

// A FIFO is read once, when its turn comes (the writer starts only then); a folder is one failed
// input; the batch goes on past both.
TEST_F(HostileConditions, BatchTakesAFifoAndAFolderAmongItsInputs) {
    const std::string fifo = m_dir + "/piped.heic";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(m_dir + "/folder.heic");
    const std::string tool = TESSELLIX_TOOL_PATH;
    const CommandRun run = RunShell(Bounded(
        "cat " + SampleGrid() + " >" + fifo + " & " + tool + " decode --format png --output-dir " + m_dir +
        "/out " + SampleGrid() + " " + fifo + " " + m_dir + "/folder.heic; s=$?; wait; exit $s"));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(m_dir + "/folder.heic: is a folder, not a file"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("2 decoded, 1 failed"), std::string::npos) << run.err;
    EXPECT_EQ(LineCount(run.err), 2u) << run.err;
    EXPECT_EQ(ReadBinaryFile(m_dir + "/out/piped.png"), ReadBinaryFile(m_dir + "/out/sample_grid.png"));
}

// A fault that ends the tool (here a SIGSEGV sent while it waits for its input, as a crash inside a
// decoder would end it) leaves one line naming the input, and the process still dies of it.
TEST_F(HostileConditions, AFatalSignalNamesTheInputBeforeTheProcessDies) {
    if (::Tessellix::Test::kUnderSanitizer) {
        GTEST_SKIP() << "a sanitizer's runtime keeps the fatal signals for its own reports";
    }
    const std::string fifo = m_dir + "/waiting.heic";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string tool = TESSELLIX_TOOL_PATH;
    for (const std::string& command : {"decode " + fifo + " " + m_dir + "/out.png", "info " + fifo,
                                       "encode " + fifo + " " + m_dir + "/out.heic"}) {
        // Opening the FIFO for writing returns once the tool has opened it to read: it is then
        // running its command, and waits for bytes.
        const CommandRun run = RunShell(Bounded(tool + " " + command + " & exec 3>" + fifo +
                                                "; kill -SEGV $!; wait $!; s=$?; exec 3>&-; exit $s"));
        EXPECT_EQ(run.status, 128 + SIGSEGV) << command << ": " << run.err;
        // The shell adds its own "Segmentation fault" after the tool's line.
        const std::string line =
            "tessellix: " + fifo +
            ": fatal: segmentation fault (signal 11); a fault in tessellix or a library it "
            "uses: please report it with the file\n";
        EXPECT_EQ(run.err.substr(0, line.size()), line) << command << ": " << run.err;
        EXPECT_EQ(run.err.find("tessellix", line.size()), std::string::npos) << command << ": " << run.err;
        EXPECT_FALSE(fs::exists(m_dir + "/out.png")) << command;
        EXPECT_FALSE(fs::exists(m_dir + "/out.heic")) << command;
    }
}

// A file cut short while it is decoded: one line or a whole picture, never SIGBUS. The cut lands
// at several moments, from before the first tile to the last.
TEST_F(HostileConditions, FileTruncatedWhileDecodedFailsWithOneLine) {
    const std::string source = TestDataAvailable() ? TestDataPath("heif/pug.heic") : SampleGrid();
    const std::string tool = TESSELLIX_TOOL_PATH;
    for (const char* delay : {"0", "0.02", "0.05", "0.1", "0.2"}) {
        const std::string file = m_dir + "/shrinking.heic";
        fs::copy_file(source, file, fs::copy_options::overwrite_existing);
        const CommandRun run = RunShell(Bounded(tool + " decode " + file + " " + m_dir + "/out.png & sleep " +
                                                delay + "; truncate -s 4000 " + file + "; wait $!"));
        EXPECT_TRUE(run.status == 0 || run.status == 1) << delay << ": " << run.status << " " << run.err;
        EXPECT_LE(LineCount(run.err), 1u) << delay << ": " << run.err;
        fs::remove(m_dir + "/out.png");
    }
}

// Under an address-space limit threads fail to start and allocations fail: a batch decodes on the
// threads it gets, fails a picture with one line where memory runs out, and ends with its summary.
TEST_F(HostileConditions, BatchUnderAnAddressSpaceLimitEndsWithItsSummary) {
    if (::Tessellix::Test::kUnderSanitizer) {
        GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
    }
    const std::string inputs = SampleGrid() + " " + SampleGrid() + " " + SampleGrid();
    for (const char* megabytes : {"250", "800"}) {
        const CommandRun run =
            RunShell("prlimit --as=" + std::string(megabytes) + "000000 " + TESSELLIX_TOOL_PATH +
                     " decode --format png --output-dir " + m_dir + "/out " + inputs);
        EXPECT_TRUE(run.status == 0 || run.status == 1) << megabytes << ": " << run.status << " " << run.err;
        EXPECT_EQ(run.err.find("terminate"), std::string::npos) << megabytes << ": " << run.err;
        EXPECT_NE(run.err.find(" decoded, "), std::string::npos) << megabytes << ": " << run.err;
    }
}

}  // namespace
}  // namespace Tessellix::Test
