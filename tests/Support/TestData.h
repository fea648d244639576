// Access to the test files: the project's own small fixtures (tests/data, always there) and the
// shared real files beside the project (../shared/testdata, or $TESSELLIX_TESTDATA), which a clone
// may not have.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace Tessellix::Test {

// The folders the tests read are fixed at build time and can be moved at run time, so that the same
// test programs run where the build's paths do not exist (another machine; Windows, or wine, where
// they are Z:\...) and so that CI and a developer can see what a clone without the real files runs
// (TESSELLIX_TESTDATA=/nonexistent) without another build tree. Each variable, when set and not
// empty, replaces the build's path:
//   TESSELLIX_TESTDATA  the shared real files (../shared/testdata beside the project)
//   TESSELLIX_SOURCE    the project's checkout, for its own fixtures (tests/data, tests/App/Nal/streams)
//   TESSELLIX_PLUGIN    the plug-in library that the tests load
std::string TestDataDir();
std::string SourcePath(const std::string& relative);
std::string PluginPath();
// The absolute path of `relative` inside the fixture folder.
std::string TestDataPath(const std::string& relative);
bool TestDataAvailable();
// The absolute path of `relative` inside the project's own fixture folder (tests/data).
std::string FixturePath(const std::string& relative);
// Whether `relative` names a fixture, or a real file that is there.
bool SampleAvailable(const std::string& relative);
// The fixture at `relative` when there is one, else the real file: for tables that mix the two.
std::string FindSample(const std::string& relative);
// FindSample and SampleAvailable of heif/NAME: case tables name HEIF files by their names alone
// (the fixtures' names are not the real files').
inline std::string HeifSample(const std::string& name) {
    return FindSample("heif/" + name);
}
inline bool HeifSampleThere(const std::string& name) {
    return SampleAvailable("heif/" + name);
}
// The cases whose file (`file(case)`, relative as above) is there: a test's table of fixtures and
// real files, the real ones left out of a clone without them (rather than skipped one by one).
template <typename Case, typename File>
std::vector<Case> AvailableCases(std::vector<Case> cases, File file) {
    std::vector<Case> available;
    for (Case& c : cases) {
        if (SampleAvailable(file(c))) {
            available.push_back(std::move(c));
        }
    }
    return available;
}
// The real file at `relative`, or, in a clone without the real files, the fixture of the same path:
// tests/data/video holds streams made by the same recipe as the real ones, with the same names.
std::string SamplePath(const std::string& relative);
// The files a behaviour is shown on: every fixture, and every real file when the real files are
// there (paths relative to tests/data and to the real-file folder).
std::vector<std::string> SamplePaths(const std::vector<std::string>& fixtures,
                                     const std::vector<std::string>& realFiles);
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
