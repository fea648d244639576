#include "tests/Support/TestData.h"

#include <sys/stat.h>
#include <unistd.h>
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

std::string ScratchPath(const std::string& name) {
    return ::testing::TempDir() + "/tessellix_" + std::to_string(::getpid()) + "_" + name;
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
