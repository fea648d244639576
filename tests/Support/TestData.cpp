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

namespace {

// TESSELLIX_TESTDATA moves the real-file folder at run time: CI and a developer can see what a
// clone without it runs (TESSELLIX_TESTDATA=/nonexistent) without making another build tree.
std::string TestDataFolder() {
    const char* moved = std::getenv("TESSELLIX_TESTDATA");
    return moved != nullptr && *moved != '\0' ? moved : TESSELLIX_TESTDATA_DIR;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string TestDataPath(const std::string& relative) {
    return TestDataFolder() + "/" + relative;
}

bool TestDataAvailable() {
    return IsFolder(TestDataFolder());
}

std::string FixturePath(const std::string& relative) {
    return std::string(TESSELLIX_SOURCE_DIR) + "/tests/data/" + relative;
}

bool SampleAvailable(const std::string& relative) {
    return std::filesystem::exists(FixturePath(relative)) ||
           (TestDataAvailable() && std::filesystem::exists(TestDataPath(relative)));
}

std::string FindSample(const std::string& relative) {
    return std::filesystem::exists(FixturePath(relative)) ? FixturePath(relative) : TestDataPath(relative);
}

std::string SamplePath(const std::string& relative) {
    return TestDataAvailable() ? TestDataPath(relative) : FixturePath(relative);
}

std::vector<std::string> SamplePaths(const std::vector<std::string>& fixtures,
                                     const std::vector<std::string>& realFiles) {
    std::vector<std::string> paths;
    for (const std::string& fixture : fixtures) {
        paths.push_back(FixturePath(fixture));
    }
    if (TestDataAvailable()) {
        for (const std::string& real : realFiles) {
            paths.push_back(TestDataPath(real));
        }
    }
    return paths;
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
