// The tables of expected plane sums (heif/expected.md5, heif/camera.md5) of the fixtures and of the
// real files: "md5  file  size  tiles  pixel format" lines below '#' comments.
#pragma once

#include <string>
#include <vector>

namespace Tessellix::Test {

struct ExpectedSum {
    std::string md5;
    std::string file;  // as the table names it
    std::string path;  // the file itself
};

// The rows of heif/`table`: the fixtures' table first, then the real files' when they are there.
std::vector<ExpectedSum> ReadExpectedSums(const std::string& table = "expected.md5");
// The md5 that expected.md5 or camera.md5 gives the file at `path` ("" when neither lists it).
std::string ExpectedMd5Of(const std::string& path);

}  // namespace Tessellix::Test
