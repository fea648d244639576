#include "tests/Support/TestData.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

extern "C" {
#include <libavutil/md5.h>
}

namespace Tessellix::Test {

std::string TestDataPath(const std::string& relative) {
    return std::string(TESSELLIX_TESTDATA_DIR) + "/" + relative;
}

bool TestDataAvailable() {
    struct stat info {};
    return stat(TESSELLIX_TESTDATA_DIR, &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<unsigned char> ReadBinaryFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadTextFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

// One folder per test process, removed with everything in it when the process ends: the real-file
// tests write pictures of hundreds of megabytes, and a suite run several times over (CI builds
// several configurations) must not fill the disk. A child forked by a test does not remove it.
class ScratchFolder {
public:
    ScratchFolder()
        : m_owner(::getpid()), m_path(::testing::TempDir() + "/tessellix_" + std::to_string(m_owner)) {
        std::error_code error;
        std::filesystem::create_directories(m_path, error);
    }
    ~ScratchFolder() {
        if (::getpid() == m_owner && std::getenv("TESSELLIX_KEEP_SCRATCH") == nullptr) {
            std::error_code error;
            std::filesystem::remove_all(m_path, error);
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return m_path; }

private:
    pid_t m_owner;
    std::string m_path;
};

}  // namespace

std::string ScratchPath(const std::string& name) {
    static const ScratchFolder folder;
    return folder.Path() + "/" + name;
}

std::string Md5Hex(const void* data, std::size_t size) {
    uint8_t digest[16];
    av_md5_sum(digest, static_cast<const uint8_t*>(data), size);
    static const char* const digits = "0123456789abcdef";
    std::string hex;
    for (const uint8_t byte : digest) {
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 15]);
    }
    return hex;
}

}  // namespace Tessellix::Test
