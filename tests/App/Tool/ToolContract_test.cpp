// What every command of the tool promises: the same option rules, pipes, safe outputs, one-line
// errors and exit statuses (0 success, 1 a failed file, 2 a wrong command line, 130/143 signals).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "App/Heif/HeifLimits.h"
#include "tests/Support/CommandRun.h"
#include "tests/Support/TestData.h"

extern char** environ;

namespace Tessellix::Test {
namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& path) {
    return "'" + path + "'";
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string FileText(const std::string& path) {
    const std::vector<unsigned char> bytes = ReadBinaryFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Files whose name begins with '.' and holds ".tmp-": what AtomicFile leaves when it goes wrong.
std::vector<std::string> Temporaries(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".", 0) == 0 && name.find(".tmp-") != std::string::npos) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

class ToolContract : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = ScratchPath("contract");
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // Inputs whose names begin with '-', reachable only behind "--".
        fs::copy_file(Heif(), m_dir + "/-photo.heic");
        fs::copy_file(Mp4(), m_dir + "/-clip.mp4");
        ASSERT_EQ(RunTool("decode " + Heif() + " " + m_dir + "/-picture.png").status, 0);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // The contract is the tool's, whatever the file: a fixture grid of 2048x1536 whose PNG takes a
    // while to write (signals and a full disk find an output being written), and a video stream.
    static std::string Heif() { return FixturePath("heif/large_grid.heic"); }
    static std::string Mp4() { return SamplePath("video/h264_main_bframes.mp4"); }
    std::string Png() const { return "./-picture.png"; }
    // Runs a shell line in the scratch folder; TOOL stands for the executable.
    CommandRun InFolder(std::string line) const {
        for (std::size_t at; (at = line.find("TOOL")) != std::string::npos;) {
            line.replace(at, 4, TESSELLIX_TOOL_PATH);
        }
        // Braces, so that the capture takes every command of the line.
        return RunShell("{ cd " + Quote(m_dir) + " && " + line + " ; }");
    }

    std::string m_dir;
};

struct Case {
    std::string line;  // shell words in the scratch folder
    int status;
    std::string err;  // a part of standard error; "" for none expected
    std::string out;  // how standard output begins; "" for no check
};

TEST_F(ToolContract, EveryCommandFollowsTheSameRules) {
    const std::string heif = Heif();
    const std::string mp4 = Mp4();
    const std::string png = Png();
    const std::vector<Case> cases = {
        // --opt=value and short options.
        {"TOOL decode --quality=80 --format=jpg " + heif + " out.x", 0, "", ""},
        {"TOOL decode -f png -q " + heif + " out.png", 0, "", ""},
        {"TOOL info --max-pixels=1000000 " + heif, 0, "", "file: "},
        {"TOOL encode --tile=256 --quality=10 " + png + " enc.heic", 0, "", "enc.heic: 2048x1536"},
        {"TOOL nal params --json " + mp4, 0, "", "{"},
        {"TOOL nal convert -f h264 " + mp4 + " raw.bin", 0, "", "wrote 48 packets"},
        // "--" ends the options.
        {"TOOL decode -- -photo.heic -photo.png", 0, "", ""},
        {"TOOL info -- -photo.heic", 0, "", "file: -photo.heic"},
        {"TOOL encode -- -picture.png -encoded.heic", 0, "", "-encoded.heic: "},
        {"TOOL nal dump -- -clip.mp4", 0, "", "0 dts="},
        {"TOOL nal convert -- -clip.mp4 -clip.h264", 0, "", "wrote"},
        // -h and --help everywhere, whatever else is on the line.
        {"TOOL -h", 0, "", "Usage: tessellix"},
        {"TOOL decode -h --bogus", 0, "", "Usage: tessellix decode"},
        {"TOOL info -h", 0, "", "Usage: tessellix info"},
        {"TOOL encode -h", 0, "", "Usage: tessellix encode"},
        {"TOOL nal -h", 0, "", "usage: tessellix nal"},
        {"TOOL nal convert -h", 0, "", "usage: tessellix nal convert"},
        {"TOOL edit -h", 0, "", ""},
        // Bad options and lines: status 2.
        {"TOOL decode --bogus " + heif + " a.png", 2, "unknown option --bogus", ""},
        {"TOOL decode -x " + heif + " a.png", 2, "unknown option -x", ""},
        {"TOOL decode --no-transform=1 " + heif + " a.png", 2, "takes no value", ""},
        {"TOOL decode -f gif " + heif + " a.png", 2, "--format takes png, jpg or y4m", ""},
        {"TOOL info --json=yes " + heif, 2, "takes no value", ""},
        {"TOOL encode " + png + " out.heic --tile", 2, "needs a value", ""},
        {"TOOL nal dump --bogus " + mp4, 2, "unknown option --bogus", ""},
        {"TOOL nal convert " + mp4, 2, "expected 2 file arguments", ""},
        {"TOOL nal convert -f gif " + mp4 + " out.gif", 2, "--format takes mp4", ""},
        {"TOOL nal convert " + mp4 + " out.xyz", 2, "has no known extension", ""},
        {"TOOL nal convert " + mp4 + " -", 2, "standard output needs --format", ""},
        {"TOOL frobnicate", 2, "unknown command", ""},
        // "-" is standard input and output.
        {"TOOL decode " + heif + " - -f png", 0, "", "\x89PNG"},
        {"cat " + heif + " | TOOL decode - - --format=jpg", 0, "", "\xFF\xD8\xFF"},
        {"cat " + heif + " | TOOL info -", 0, "", "file: -"},
        {"cat " + png + " | TOOL encode - - --tile 512", 0, "standard output: 2048x1536",
         std::string("\0\0\0", 3)},
        {"cat " + mp4 + " | TOOL nal dump -", 0, "", "0 dts="},
        {"cat " + mp4 + " | TOOL nal convert - - -f hevc", 1, "does not take H.264", ""},
        {"cat " + mp4 + " | TOOL nal convert - - -f h264", 0, "wrote 48 packets to standard output",
         std::string("\0\0\0\1", 4)},
        {"TOOL decode " + heif + " -", 2, "standard output needs --format", ""},
        {"echo nothing | TOOL decode - a.png", 1, "standard input: not a HEIF file", ""},
        // The same file in and out: refused before anything is written.
        {"cp " + heif + " same.heic && TOOL decode -f png same.heic ./same.heic", 1, "is the input", ""},
        {"cp " + png + " same.png && TOOL encode same.png same.png", 1, "is the input", ""},
        {"cp " + mp4 + " same.mp4 && TOOL nal convert same.mp4 ./same.mp4", 1, "is the input", ""},
        // An existing output with -n: kept, and said.
        {"echo old > kept.png && TOOL decode -n " + heif + " kept.png && grep -q old kept.png", 0,
         "kept.png exists; kept it as it is (--no-clobber)", ""},
        {"echo old > kept.heic && TOOL encode -n " + png + " kept.heic && grep -q old kept.heic", 0,
         "kept.heic exists; kept it", ""},
        {"echo old > kept.h264 && TOOL nal convert -n " + mp4 + " kept.h264 && grep -q old kept.h264", 0,
         "kept.h264 exists; kept it", ""},
        {"mkdir -p dir && echo old > dir/large_grid.png && TOOL decode -n -o dir -f png " + heif +
             " && grep -q old dir/large_grid.png",
         0, "0 decoded, 1 kept, 0 failed", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const CommandRun run = InFolder(c.line);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (!c.err.empty()) {
            EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        }
        if (!c.out.empty()) {
            EXPECT_EQ(run.out.compare(0, c.out.size(), c.out), 0) << run.out.substr(0, 200);
        }
        if (c.status == 2) {
            EXPECT_NE(run.err.find("--help"), std::string::npos) << "a usage error points to --help";
        }
    }
    EXPECT_TRUE(Temporaries(m_dir).empty());
    EXPECT_EQ(FileText(m_dir + "/same.heic"), FileText(heif));
    EXPECT_EQ(FileText(m_dir + "/same.mp4"), FileText(mp4));
    EXPECT_EQ(FileText(m_dir + "/-photo.png"), FileText(m_dir + "/-picture.png"));
}

TEST_F(ToolContract, HelpDocumentsTheExitStatuses) {
    for (const char* command :
         {"--help", "decode --help", "info --help", "encode --help", "edit --help", "nal --help"}) {
        const CommandRun run = RunTool(command);
        EXPECT_EQ(run.status, 0) << command;
        EXPECT_NE(run.out.find("Exit status: 0 success, 1 "), std::string::npos)
            << command << ": " << run.out;
    }
}

// Every command that reads standard input gives --max-input-bytes' default as the reader's limit
// table has it, so that the help cannot drift from what the command does.
TEST_F(ToolContract, HelpGivesTheInputLimitsDefaultFromTheLimitsTable) {
    const std::string limit = std::to_string(Heif::HeifLimits{}.maxInputBytes);
    for (const char* command :
         {"decode --help", "info --help", "edit --help", "encode --help", "nal --help"}) {
        const CommandRun run = RunTool(command);
        EXPECT_EQ(run.status, 0) << command;
        const std::size_t option = run.out.find("--max-input-bytes N");
        ASSERT_NE(option, std::string::npos) << command << ": " << run.out;
        const std::size_t end = run.out.find('\n', option);
        EXPECT_NE(run.out.substr(option, end - option).find("(default " + limit + ")"), std::string::npos)
            << command << ": " << run.out.substr(option, end - option);
    }
}

// Lines that look like a frame of a call stack ("#3 Foo at bar.cpp:12", "throw at Foo.cpp(12)").
bool HasStackFrame(const std::string& text) {
    static const std::regex frame(R"((^|\n)\s*#\d+ |\.(cpp|cc|h|hpp)[:(]\d+)");
    return std::regex_search(text, frame);
}

std::string WithBytes(const std::string& file, const std::function<void(std::string&)>& change,
                      const std::string& name) {
    std::string bytes = FileText(file);
    change(bytes);
    const std::string path = ScratchPath(name);
    WriteFile(path, bytes);
    return path;
}

TEST_F(ToolContract, BadFilesGiveOneLineWithoutStackFrames) {
    std::vector<std::string> bad = {
        FixturePath("heif/damaged_truncated.heic"),
        FixturePath("heif/damaged_property_size.heic"),
        FixturePath("heif/damaged_iloc_past_end.heic"),
        FixturePath("heif/damaged_zero_length_unit.heic"),
        FixturePath("heif/damaged_hvcc_no_arrays.heic"),
        // A zero-length parameter set in the hvcC record.
        WithBytes(
            FixturePath("heif/grid_2x2.heic"),
            [](std::string& bytes) {
                const std::size_t hvcc = bytes.find("hvcC");
                ASSERT_NE(hvcc, std::string::npos);
                // 4 (type) + 23 (record up to numOfArrays) + 3 (array header) = first unit's length.
                bytes[hvcc + 30] = 0;
                bytes[hvcc + 31] = 0;
            },
            "zero_length_unit.heic"),
        // Every tile's first length prefix set to zero.
        WithBytes(
            FixturePath("heif/grid_2x2.heic"),
            [](std::string& bytes) {
                const std::size_t mdat = bytes.find("mdat");
                ASSERT_NE(mdat, std::string::npos);
                bytes.replace(mdat + 4, 4, std::string(4, '\0'));
            },
            "zero_length_slice.heic"),
        WithBytes(
            SamplePath("video/h264_baseline.mp4"), [](std::string& bytes) { bytes.resize(bytes.size() / 2); },
            "half.mp4"),
        SamplePath("video/h264_baseline.mp4"),
        Png(),
    };
    for (const std::string& real : SamplePaths({}, {"heif/truncated.heic", "heif/corrupted.heic"})) {
        bad.push_back(real);
    }
    for (const std::string& file : bad) {
        for (const std::string& command :
             {"decode " + file + " out.png", "info " + file, "info --json " + file, "nal dump " + file,
              "nal params " + file, "nal pts " + file, "encode " + file + " out.heic",
              "edit " + file + " edited.heic --rotate 90"}) {
            SCOPED_TRACE(command);
            const CommandRun run = InFolder("TOOL " + command);
            EXPECT_FALSE(HasStackFrame(run.out)) << run.out;
            EXPECT_FALSE(HasStackFrame(run.err)) << run.err;
            EXPECT_LE(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            // A message built around another is whole: not cut inside its parenthesis.
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '('),
                      std::count(run.err.begin(), run.err.end(), ')'))
                << run.err;
            if (run.status != 0 && !run.err.empty()) {
                EXPECT_EQ(run.err.rfind("tessellix: ", 0), 0u) << run.err;
            }
        }
    }
    // A PNG or an MP4 given to decode is named for what it is not.
    EXPECT_NE(InFolder("TOOL decode " + Png() + " x.png").err.find("not a HEIF file"), std::string::npos);
    EXPECT_NE(InFolder("TOOL decode " + Mp4() + " x.png").err.find("not a HEIF file"), std::string::npos);
    // --verbose adds the details below the line.
    const CommandRun verbose =
        InFolder("TOOL decode -v " + FixturePath("heif/damaged_property_size.heic") + " x.png");
    EXPECT_EQ(verbose.status, 1);
    EXPECT_GT(std::count(verbose.err.begin(), verbose.err.end(), '\n'), 1) << verbose.err;
}

// --verbose lets the decoder's own log lines through; without it they stay silent (the decode API
// that the command runs on keeps them silent unless told otherwise).
TEST_F(ToolContract, VerboseDecodeLetsTheDecodersLogThrough) {
    const std::string damaged = WithBytes(
        FixturePath("heif/single.heic"),
        [](std::string& bytes) {
            // The image's first slice header inverted: FFmpeg says what it cannot parse.
            const std::size_t mdat = bytes.find("mdat");
            ASSERT_NE(mdat, std::string::npos);
            for (std::size_t at = mdat + 10; at < mdat + 48; ++at) {
                bytes[at] = static_cast<char>(~bytes[at]);
            }
        },
        "damaged_slice.heic");
    const CommandRun quiet = InFolder("TOOL decode " + damaged + " x.png");
    const CommandRun verbose = InFolder("TOOL decode -v " + damaged + " x.png");
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(verbose.status, 1);
    EXPECT_EQ(quiet.err.find("ffmpeg: "), std::string::npos) << quiet.err;
    EXPECT_NE(verbose.err.find("ffmpeg: "), std::string::npos) << verbose.err;
}

// What a command prints is part of its result: standard output that cannot take it (a full disk)
// fails the command with one line, where it used to exit 0 with the text lost.
TEST_F(ToolContract, StandardOutputThatCannotBeWrittenFailsTheCommand) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "/dev/full is absent";
    }
    for (const std::string& command :
         {"info " + Heif(), "info --json " + Heif(), "nal dump " + Mp4(), "nal params --json " + Mp4(),
          std::string("--help"), std::string("decode --help")}) {
        SCOPED_TRACE(command);
        const CommandRun run = InFolder("TOOL " + command + " > /dev/full");
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err.rfind("tessellix: standard output: cannot write", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

// An output that cannot be written is named as the output: the line used to name the input
// ("photo.png: cannot create a file beside out/a.heic: ..."), as if the input were at fault.
TEST_F(ToolContract, AFailedOutputIsNamedAsTheOutput) {
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"TOOL decode " + Heif() + " missing/a.png",
         "missing/a.png: cannot create: No such file or directory"},
        {"TOOL encode " + Png() + " missing/a.heic",
         "missing/a.heic: cannot create: No such file or directory"},
        {"TOOL decode " + Heif() + " - -f png > /dev/full",
         "standard output: cannot write: No space left on device"},
        {"TOOL encode " + Png() + " - > /dev/full", "standard output: cannot write: No space left on device"},
    };
    for (const auto& [line, message] : lines) {
        SCOPED_TRACE(line);
        const CommandRun run = InFolder(line);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "tessellix: " + message + "\n");
    }
}

// A recursive batch that finds nothing to decode names the folders it looked in.
TEST_F(ToolContract, ABatchThatFindsNoHeifFileNamesTheFolders) {
    fs::create_directories(m_dir + "/pictures/empty");
    fs::create_directories(m_dir + "/more");
    const CommandRun run = InFolder("TOOL decode -r -o out -f png pictures more");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err.rfind("tessellix: pictures, more: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

// Starts the tool with `arguments` without waiting for it.
pid_t Spawn(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{TESSELLIX_TOOL_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // A test run in the background of a shell inherits SIGINT ignored, which the tool keeps so.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

TEST_F(ToolContract, SignalsRemoveTheTemporariesAndSayWhichSignal) {
    // A signal ends the process with its workers running, on purpose: under ThreadSanitizer that
    // is no leak to report.
    const char* tsan = std::getenv("TSAN_OPTIONS");
    ::setenv("TSAN_OPTIONS", (std::string(tsan != nullptr ? tsan : "") + ":report_thread_leaks=0").c_str(),
             1);
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const std::string out = m_dir + "/signal_" + std::to_string(signal);
        std::vector<std::string> arguments = {"decode", "-j", "2", "-o", out, "-f", "png"};
        for (int copy = 0; copy < 12; ++copy) {
            const std::string input = m_dir + "/pug" + std::to_string(copy) + ".heic";
            fs::create_symlink(Heif(), input);
            arguments.push_back(input);
        }
        const pid_t pid = Spawn(arguments);
        ASSERT_GT(pid, 0);
        // Waits until an output is being written, so that the signal finds a temporary file. What
        // the wait saw is what counts: by a second look that output may be whole and renamed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool seen = false;
        while (!(seen = !Temporaries(out).empty()) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(seen) << "no output was being written";
        ::kill(pid, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_EQ(Temporaries(out), std::vector<std::string>{});
        for (int copy = 0; copy < 12; ++copy) {
            fs::remove(m_dir + "/pug" + std::to_string(copy) + ".heic");
        }
    }
}

// A small tmpfs, mounted for the test (root only): a write that runs out of space fails and leaves
// the existing outputs as they were.
TEST_F(ToolContract, FullDiskLeavesExistingOutputsIntact) {
    const std::string disk = m_dir + "/disk";
    fs::create_directories(disk);
    if (::mount("tessellix-test", disk.c_str(), "tmpfs", 0, "size=32k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs at " << disk << " (" << std::strerror(errno)
                     << "); the test needs root or CAP_SYS_ADMIN";
    }
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk};
    const std::string old = "the previous output\n";
    for (const char* name : {"a.png", "a.y4m", "a.heic", "a.h264", "large_grid.png"}) {
        WriteFile(disk + "/" + name, old);
    }
    // The line and the part of its failure that names the output.
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"TOOL decode " + Heif() + " " + disk + "/a.png", "a.png: cannot write: No space left on device"},
        {"TOOL decode " + Heif() + " " + disk + "/a.y4m", "a.y4m: cannot write: No space left on device"},
        {"TOOL encode " + Png() + " " + disk + "/a.heic", "a.heic: cannot write: No space left on device"},
        {"TOOL nal convert " + Mp4() + " " + disk + "/a.h264", "a.h264: No space left on device"},
        {"TOOL decode -o " + disk + " -f png " + Heif(),
         "large_grid.png: cannot write: No space left on device"},
    };
    for (const auto& [line, message] : lines) {
        SCOPED_TRACE(line);
        const CommandRun run = InFolder(line);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    }
    for (const char* name : {"a.png", "a.y4m", "a.heic", "a.h264", "large_grid.png"}) {
        EXPECT_EQ(FileText(disk + "/" + name), old) << name;
    }
    EXPECT_EQ(Temporaries(disk), std::vector<std::string>{});
}

}  // namespace
}  // namespace Tessellix::Test
