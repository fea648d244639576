/*
 * Checks path identity against real files in a scratch directory. The two pictures and the symlink
 * are made first; the same paths then go to the comparison and to the guard, which throws
 * ImageError when the output is the input under another name.
 */
#include "App/Files/SameFile.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "App/Image/ImageError.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Test {
namespace {

TEST(SameFile, OneFileUnderAnySpellingOrLinkIsTheSame) {
    const std::string directory = ScratchPath("same_file");
    // A link left from an earlier run would make create_symlink throw.
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    const std::string file = directory + "/picture.png";
    const std::string other = directory + "/other.png";
    std::ofstream(file) << "x";
    // The same bytes as picture.png: equal content must not count as one file.
    std::ofstream(other) << "x";
    std::filesystem::create_symlink(file, directory + "/link.png");

    EXPECT_TRUE(Files::IsSameFile(file, file));
    EXPECT_TRUE(Files::IsSameFile(file, directory + "/./picture.png"));
    EXPECT_TRUE(Files::IsSameFile(file, directory + "/link.png"));
    EXPECT_FALSE(Files::IsSameFile(file, other));
    // An output that does not exist yet is never the input.
    EXPECT_FALSE(Files::IsSameFile(file, directory + "/new.png"));
    EXPECT_FALSE(Files::IsSameFile(directory + "/missing.png", directory + "/missing.png"));

    EXPECT_THROW(Files::RefuseOutputOverInput(file, directory + "/link.png"), Image::ImageError);
    EXPECT_NO_THROW(Files::RefuseOutputOverInput(file, other));
}

}  // namespace
}  // namespace Tessellix::Test
