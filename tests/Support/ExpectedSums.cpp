#include "tests/Support/ExpectedSums.h"

#include <sstream>

#include "tests/Support/TestData.h"

namespace Tessellix::Test {
namespace {

void AppendRows(const std::string& folder, const std::string& table, std::vector<ExpectedSum>& sums) {
    std::istringstream lines(ReadTextFile(folder + table));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream words(line);
        ExpectedSum sum;
        words >> sum.md5 >> sum.file;
        sum.path = folder + sum.file;
        sums.push_back(sum);
    }
}

}  // namespace

std::vector<ExpectedSum> ReadExpectedSums(const std::string& table) {
    std::vector<ExpectedSum> sums;
    AppendRows(FixturePath("heif/"), table, sums);
    if (TestDataAvailable()) {
        AppendRows(TestDataPath("heif/"), table, sums);
    }
    return sums;
}

std::string ExpectedMd5Of(const std::string& path) {
    for (const char* table : {"expected.md5", "camera.md5"}) {
        for (const ExpectedSum& sum : ReadExpectedSums(table)) {
            if (sum.path == path) {
                return sum.md5;
            }
        }
    }
    return "";
}

}  // namespace Tessellix::Test
