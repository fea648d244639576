// Access to the shared real-file fixtures beside the project (../shared/testdata).
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace Tessellix::Test {

// The folders the tests read are fixed at build time and can be moved at run time, so that the same
// test programs run where the build's paths do not exist (another machine; Windows, or wine, where
// they are Z:\...): each environment variable, when set and not empty, replaces the build's path.
//   TESSELLIX_TESTDATA_DIR  the shared real-file fixtures (../shared/testdata beside the project)
//   TESSELLIX_SOURCE_DIR    the project's own checkout, for its committed fixtures
//   TESSELLIX_PLUGIN_PATH   the plug-in library that the tests load
std::string TestDataDir();
std::string SourcePath(const std::string& relative);
std::string PluginPath();
// The absolute path of `relative` inside the fixture folder.
std::string TestDataPath(const std::string& relative);
bool TestDataAvailable();
// The whole file; fails the calling test (ADD_FAILURE) and returns nothing when it cannot be read.
std::vector<unsigned char> ReadBinaryFile(const std::string& path);
std::string ReadTextFile(const std::string& path);
// A path in a folder under the test temporary folder that belongs to this process alone (test cases
// run in processes of their own side by side, and test programs of several build trees may run at
// once). The folder and everything in it is removed when the process exits normally; set
// TESSELLIX_KEEP_SCRATCH to keep it for a look.
std::string ScratchPath(const std::string& name);
// Lower-case hex md5 of bytes.
std::string Md5Hex(const void* data, std::size_t size);

}  // namespace Tessellix::Test

// Skips the current test with a clear message when the fixture folder is absent.
#define TESSELLIX_REQUIRE_TESTDATA()                                                                 \
    do {                                                                                             \
        if (!::Tessellix::Test::TestDataAvailable()) {                                               \
            GTEST_SKIP() << "test data folder " << ::Tessellix::Test::TestDataDir() << " is absent"; \
        }                                                                                            \
    } while (false)
