#include "App/Files/FileBytes.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "App/Heif/HeifFile.h"
#include "App/Heif/HeifModel.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Files {

using Heif::HeifError;
using Heif::HeifExtent;
using Heif::HeifFile;
using Heif::ReadHeifBytes;

namespace {

namespace fs = std::filesystem;

std::string SampleGrid() {
    return std::string(TESSELLIX_SOURCE_DIR) + "/samples/sample_grid.heic";
}

// The message FileBytes throws for `read`, or "" when it reads.
template <typename Read>
std::string FailureOf(Read read) {
    try {
        read();
    } catch (const HeifError& error) {
        return error.what();
    }
    return "";
}

// A pipe whose writer sends `bytes` `times` over (or until the reader goes), then ends it.
class Pipe {
public:
    Pipe(std::string bytes, std::size_t times) {
        // The writer learns that the reader went by EPIPE, not by a signal that ends the test.
        ::signal(SIGPIPE, SIG_IGN);
        EXPECT_EQ(::pipe2(m_ends, O_CLOEXEC), 0);
        m_writer = std::thread([this, bytes = std::move(bytes), times] {
            for (std::size_t i = 0; i < times; ++i) {
                if (::write(m_ends[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
                    break;
                }
            }
            ::close(m_ends[1]);
        });
    }
    ~Pipe() {
        ::close(m_ends[0]);
        m_writer.join();
    }
    int ReadEnd() const { return m_ends[0]; }

private:
    int m_ends[2] = {-1, -1};
    std::thread m_writer;
};

// A mapped file that shrank under the reader took the process down with SIGBUS at the first item
// read past the new end; bytes of its own are read as they were when the file was opened.
TEST(FileBytes, AFileTruncatedAfterItWasOpenedIsReadAsItWas) {
    const std::string path = ::Tessellix::Test::ScratchPath("shrinking.heic");
    fs::copy_file(SampleGrid(), path, fs::copy_options::overwrite_existing);
    const std::vector<unsigned char> original = ::Tessellix::Test::ReadBinaryFile(path);
    const HeifFile file(path);
    fs::resize_file(path, 100);
    ASSERT_FALSE(file.Model().items.empty());
    for (const auto& [id, item] : file.Model().items) {
        if (!item.location || item.location->constructionMethod != 0) {
            continue;
        }
        std::vector<uint8_t> data(static_cast<std::size_t>(item.dataSize));
        file.CopyItemData(id, data.data());
        const HeifExtent& first = item.location->extents.front();
        EXPECT_EQ(std::memcmp(data.data(), original.data() + first.offset, first.length), 0) << id;
    }
    EXPECT_EQ(file.Bytes().Size(), original.size());
}

TEST(FileBytes, RefusesWhatCannotBeHeldWithOneLine) {
    const std::string big = ::Tessellix::Test::ScratchPath("big.bin");
    std::ofstream(big, std::ios::binary) << std::string(5000, 'x');
    const std::string folder = ::Tessellix::Test::ScratchPath("folder.heic");
    fs::create_directories(folder);
    EXPECT_EQ(FailureOf([&] { FileBytes(big, 4999); }),
              big + ": holds 5000 bytes, more than the limit of 4999 bytes (--max-input-bytes raises it)");
    EXPECT_EQ(FailureOf([&] { EXPECT_EQ(FileBytes(big, 5000).Size(), 5000u); }), "");
    EXPECT_EQ(FailureOf([&] { FileBytes(folder, 5000); }), folder + ": is a folder, not a file");
    EXPECT_EQ(FailureOf([&] { FileBytes(folder + "/absent", 5000); }),
              folder + "/absent: cannot open: No such file or directory");
    {
        const Pipe pipe("0123456789", 1000);
        EXPECT_EQ(
            FailureOf([&] { EXPECT_EQ(FileBytes(pipe.ReadEnd(), "standard input", 10000).Size(), 10000u); }),
            "");
    }
    {
        const Pipe pipe("0123456789", 1000);
        EXPECT_EQ(FailureOf([&] { FileBytes(pipe.ReadEnd(), "standard input", 9999); }),
                  "standard input: goes on past the limit of 9999 bytes (--max-input-bytes raises it)");
    }
}

// The first bytes refuse an endless pipe of anything else before the rest is read.
TEST(FileBytes, HeadOfAPipeRefusesItAtOnce) {
    const Pipe endless(std::string(1 << 16, '\0'), 1 << 20);
    EXPECT_EQ(FailureOf([&] { ReadHeifBytes(endless.ReadEnd(), "standard input", UINT64_MAX / 2); }),
              "standard input: not a HEIF file (it does not begin with an 'ftyp' box)");
    const Pipe empty("", 0);
    EXPECT_EQ(FailureOf([&] { ReadHeifBytes(empty.ReadEnd(), "standard input", 100); }),
              "standard input: holds nothing, not a HEIF file");
    const int file = ::open(SampleGrid().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    EXPECT_EQ(ReadHeifBytes(file, "standard input", UINT64_MAX / 2).Size(), fs::file_size(SampleGrid()));
    ::close(file);
}

}  // namespace
}  // namespace Tessellix::Files
