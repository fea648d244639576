/*
 * Exercises atomic writing on a real file system: data goes to a hidden temporary beside the
 * target, and only a commit puts it in the target's place. Each test then lists the folder, so a
 * leftover temporary fails it as surely as wrong contents. The keep-existing switch and the note
 * callback are set outside any single AtomicFile, so the tests that change them set them back. The
 * last test uses forked children to get one PID that is alive and one that is not.
 */
#include "App/Files/AtomicFile.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Files/StaleTemporaries.h"
#include "App/Image/ImageError.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Files {
namespace {

// Gives each test a new folder of its own, so that a listing shows only what that test made.
class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tessellix-atomic-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and is copied to m_dir only afterwards.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        // rmdir takes only an empty folder, so the files go first.
        for (const std::string& name : Entries()) {
            ::unlink((m_dir + "/" + name).c_str());
        }
        ::rmdir(m_dir.c_str());
    }
    // Hidden names are listed too, which is how a leftover temporary is noticed. readdir promises
    // no order, so tests that expect several names sort them.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(m_dir.c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") {
                    names.push_back(name);
                }
            }
            ::closedir(dir);
        }
        return names;
    }
    static std::string Contents(const std::string& path) { return ::Tessellix::Test::ReadTextFile(path); }
    std::string m_dir;
};

TEST_F(AtomicFileTest, CommitReplacesTargetAndLeavesNoTemporary) {
    const std::string path = m_dir + "/out.png";
    // The unnamed stream closes at the end of this statement, so the old contents are on file
    // before the write starts.
    std::ofstream(path) << "old";
    WriteFileAtomically(path, [](AtomicFile& file) { file.Write("new", 3); });
    EXPECT_EQ(Contents(path), "new");
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.png"});
}

TEST_F(AtomicFileTest, TemporaryIsHiddenBesideTarget) {
    AtomicFile file(m_dir + "/a.jpg");
    const std::string prefix =
        m_dir + "/.a.jpg.tmp-" + TemporaryOwner() + "-" + std::to_string(::getpid()) + "-";
    // rfind with position 0 matches only at the start; the part after the PID is left open.
    EXPECT_EQ(file.TemporaryPath().rfind(prefix, 0), 0u) << file.TemporaryPath();
}

TEST_F(AtomicFileTest, FailureLeavesNothingAndKeepsOldFile) {
    const std::string fresh = m_dir + "/fresh.png";
    EXPECT_THROW(WriteFileAtomically(fresh,
                                     [](AtomicFile& file) {
                                         // The exception comes after some bytes were written, so
                                         // there is a temporary to clean up, and it must reach the
                                         // caller unchanged.
                                         file.Write("half", 4);
                                         throw std::runtime_error("encoder failed");
                                     }),
                 std::runtime_error);
    EXPECT_TRUE(Entries().empty());

    const std::string old = m_dir + "/old.png";
    std::ofstream(old) << "keep";
    {
        // Leaving the scope without Commit must drop the temporary and leave the target alone.
        AtomicFile abandoned(old);
        abandoned.Write("x", 1);
    }
    EXPECT_EQ(Contents(old), "keep");
    EXPECT_EQ(Entries(), std::vector<std::string>{"old.png"});
}

TEST_F(AtomicFileTest, UnwritableDirectoryIsAClearError) {
    try {
        AtomicFile file(m_dir + "/missing/out.png");
        FAIL() << "no error";
    } catch (const Image::ImageError& error) {
        // The message has to name the path that was asked for.
        EXPECT_NE(std::string(error.what()).find("missing/out.png"), std::string::npos) << error.what();
    }
    // A path that ends in a slash has no file name to write to.
    EXPECT_THROW(AtomicFile(m_dir + "/"), Image::ImageError);
}

TEST_F(AtomicFileTest, CommitOntoADirectoryFailsAndCleansUp) {
    const std::string directory = m_dir + "/sub";
    ASSERT_EQ(::mkdir(directory.c_str(), 0755), 0);
    // Opening and writing work, because the temporary lies beside the folder and not in it; only
    // Commit meets the obstacle.
    AtomicFile file(directory);
    file.Write("x", 1);
    EXPECT_THROW(file.Commit(), Image::ImageError);
    // The file object is still in scope here, so the failed Commit itself must have removed the
    // temporary.
    EXPECT_EQ(Entries(), std::vector<std::string>{"sub"});
}

// --no-clobber: an existing file is kept, a new one is written, and nothing else is left behind.
TEST_F(AtomicFileTest, KeepingExistingFilesRefusesToReplaceOne) {
    const std::string existing = m_dir + "/old.png";
    std::ofstream(existing) << "old";
    AtomicFile::KeepExistingFiles(true);
    EXPECT_THROW(WriteFileAtomically(existing, [](AtomicFile& file) { file.Write("new", 3); }),
                 Image::ImageError);
    WriteFileAtomically(m_dir + "/new.png", [](AtomicFile& file) { file.Write("new", 3); });
    // Switched off before the checks, so that a failed one cannot leave later tests unable to
    // replace files.
    AtomicFile::KeepExistingFiles(false);
    EXPECT_EQ(Contents(existing), "old");
    EXPECT_EQ(Contents(m_dir + "/new.png"), "new");
    std::vector<std::string> entries = Entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"new.png", "old.png"}));
}

// A run killed with SIGKILL leaves its temporary; the next one into the folder removes it and says
// so once, and leaves the temporaries of live processes and other hosts.
TEST_F(AtomicFileTest, TheNextRunRemovesWhatAKilledRunLeft) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child only waits to be killed, keeping its PID alive. Both children leave by _exit, so
    // they never run on into the rest of the test program.
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    const std::string owner = TemporaryOwner();
    // A process that ended: the child, once reaped, whose PID is free.
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) {
        ::_exit(0);
    }
    // Until it is reaped, an ended child still holds its PID and would look alive.
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    // Each name lacks one condition for removal: the first has a live PID, the second another
    // owner, the third no owner at all, though its PID has ended.
    const std::vector<std::string> kept = {".live.png.tmp-" + owner + "-" + std::to_string(child) + "-0",
                                           ".other.png.tmp-elsewhere_1-" + std::to_string(ended) + "-0",
                                           ".old.png.tmp-" + std::to_string(ended) + "-0"};
    for (const std::string& name : kept) {
        std::ofstream(m_dir + "/" + name) << "half";
    }
    // Two leftovers, differing only in the last number, to show that the note counts them
    // together.
    std::ofstream(m_dir + "/.dead.png.tmp-" + owner + "-" + std::to_string(ended) + "-0") << "half";
    std::ofstream(m_dir + "/.dead.png.tmp-" + owner + "-" + std::to_string(ended) + "-1") << "half";
    std::vector<std::string> said;
    SetStaleTemporaryNote([&](const std::string& line) { said.push_back(line); });
    WriteFileAtomically(m_dir + "/new.png", [](AtomicFile& file) { file.Write("new", 3); });
    // A second write into the same folder must not bring a second note.
    WriteFileAtomically(m_dir + "/newer.png", [](AtomicFile& file) { file.Write("new", 3); });
    // The callback refers to the local `said`, so it has to be taken away before this test
    // returns.
    SetStaleTemporaryNote({});
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    std::vector<std::string> entries = Entries();
    std::sort(entries.begin(), entries.end());
    std::vector<std::string> expected = kept;
    expected.push_back("new.png");
    expected.push_back("newer.png");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(said, std::vector<std::string>{"tessellix: removed 2 temporary files left in " + m_dir +
                                             "/ by runs that were killed"});
}

}  // namespace
}  // namespace Tessellix::Files
