// Which folders of App/ may include which: the picture model, pixel work and picture files know
// no container and no command; the decode API knows no command line; the process-wide services
// below them all know none of them. A file that breaks a rule is named with the include.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

struct Rule {
    const char* folder;
    std::vector<std::string> forbidden;
};

// Every `#include "App/..."` of the C++ files below `folder`, as "FILE: INCLUDED".
std::vector<std::string> AppIncludes(const fs::path& folder) {
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".h" && extension != ".cpp") {
            continue;
        }
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            const std::string prefix = "#include \"App/";
            if (line.compare(0, prefix.size(), prefix) == 0) {
                found.push_back(entry.path().filename().string() + ": " +
                                line.substr(10, line.find('"', 10) - 10));
            }
        }
    }
    return found;
}

TEST(Layering, NoFolderIncludesWhatItMustNotKnow) {
    const Rule rules[] = {
        {"App/Image", {"App/Heif/", "App/Decode/", "App/Pixels/", "App/Formats/", "App/Api/", "App/Tool/"}},
        {"App/Pixels", {"App/Heif/", "App/Decode/", "App/Formats/", "App/Api/", "App/Tool/"}},
        {"App/Formats", {"App/Heif/", "App/Decode/", "App/Api/", "App/Tool/"}},
        {"App/Metadata", {"App/Heif/", "App/Image/", "App/Pixels/", "App/Formats/", "App/Api/", "App/Tool/"}},
        {"App/System", {"App/Heif/", "App/Decode/", "App/Api/", "App/Tool/"}},
        {"App/Api", {"App/Tool/"}},
    };
    for (const Rule& rule : rules) {
        SCOPED_TRACE(rule.folder);
        const fs::path folder = fs::path(TESSELLIX_SOURCE_DIR) / rule.folder;
        ASSERT_TRUE(fs::is_directory(folder)) << folder;
        for (const std::string& include : AppIncludes(folder)) {
            for (const std::string& forbidden : rule.forbidden) {
                EXPECT_EQ(include.find(": " + forbidden), std::string::npos) << include;
            }
        }
    }
}

}  // namespace
