/*
 * Resolves where tests find their input files, reads those files whole, and gives each process a
 * scratch folder for its output. Each root folder comes from an environment variable or else a
 * build-time constant, and is looked up again on every call. The sample functions build on these
 * roots and differ in whether a fixture or a real file wins. The scratch folder is the one piece
 * of lasting state: the first request for a path creates it, and normal process exit removes it.
 */
#include "tests/Support/TestData.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

extern "C" {
#include <libavutil/md5.h>
}

namespace Tessellix::Test {

namespace {

// A variable set to the empty string counts as unset, so it cannot turn a root into "" and a
// relative path into "/name".
std::string FromEnvironment(const char* name, const char* builtIn) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : std::string(builtIn);
}

}  // namespace

std::string TestDataDir() {
    return FromEnvironment("TESSELLIX_TESTDATA", TESSELLIX_TESTDATA_DIR);
}

std::string SourcePath(const std::string& relative) {
    return FromEnvironment("TESSELLIX_SOURCE", TESSELLIX_SOURCE_DIR) + "/" + relative;
}

std::string PluginPath() {
    return FromEnvironment("TESSELLIX_PLUGIN", TESSELLIX_PLUGIN_PATH);
}

std::string TestDataPath(const std::string& relative) {
    return TestDataDir() + "/" + relative;
}

bool TestDataAvailable() {
    std::error_code error;
    // The error_code overload turns a missing or unreachable folder into false instead of an
    // exception.
    return std::filesystem::is_directory(TestDataDir(), error);
}

std::string FixturePath(const std::string& relative) {
    return SourcePath("tests/data/" + relative);
}

bool SampleAvailable(const std::string& relative) {
    return std::filesystem::exists(FixturePath(relative)) ||
           (TestDataAvailable() && std::filesystem::exists(TestDataPath(relative)));
}

std::string FindSample(const std::string& relative) {
    return std::filesystem::exists(FixturePath(relative)) ? FixturePath(relative) : TestDataPath(relative);
}

// The choice rests on the folder, not the file: with the folder there, a missing real file still
// yields its real path, unlike in FindSample.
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
int ProcessId() {
#if defined(_WIN32)
    return _getpid();
#else
    return static_cast<int>(::getpid());
#endif
}

class ScratchFolder {
public:
    ScratchFolder()
        : m_owner(ProcessId()), m_path(::testing::TempDir() + "/tessellix_" + std::to_string(m_owner)) {
        // A folder that already exists is no error, so one left under the same process id is
        // reused with its contents.
        std::error_code error;
        std::filesystem::create_directories(m_path, error);
    }
    ~ScratchFolder() {
        // A forked child inherits m_owner but has another process id, so the comparison fails
        // there. Any value of the variable keeps the folder, even an empty one.
        if (ProcessId() == m_owner && std::getenv("TESSELLIX_KEEP_SCRATCH") == nullptr) {
            std::error_code error;
            std::filesystem::remove_all(m_path, error);
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return m_path; }

private:
    // Must stay declared before m_path, whose initialiser reads it.
    int m_owner;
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
        // High half first: 0x3c gives 3, then 12, hence "3c"; 16 bytes make 32 digits.
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 15]);
    }
    return hex;
}

}  // namespace Tessellix::Test
