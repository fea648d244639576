// The stream set up for an image: the NAL length size comes from the image's 'hvcC', and a record
// that is none is refused naming the item.
#include "App/Heif/HeifStream.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "App/Heif/HeifFile.h"
#include "App/Heif/HeifImage.h"
#include "tests/App/Heif/HeifTestFiles.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Test {
namespace {

// The crafted grid file with the first byte of every 'hvcC' replaced.
std::string GridWithHvcCVersion(uint8_t version) {
    Bytes file = BuildGridFile(GridFileSpec{});
    const std::string type = "hvcC";
    for (auto at = file.begin(); (at = std::search(at, file.end(), type.begin(), type.end())) != file.end();
         at += 4) {
        *(at + 4) = version;
    }
    return WriteTempFile("hvcc-version-" + std::to_string(version) + ".heic", file);
}

TEST(HeifStream, LengthSizeComesFromTheRecord) {
    for (const std::string& name : SamplePaths({"heif/photo.heic", "heif/slices_10bit.heic"},
                                               {"heif/xiaomi.heic", "heif/Sony.HIF", "heif/pug.heic"})) {
        const Heif::HeifFile file(name);
        const Heif::CodedImage image = Heif::DescribePrimaryImage(file);
        EXPECT_EQ(Heif::ReadHeifImageInput(file, image).lengthSize, 4u) << name;
    }
    const Heif::HeifFile crafted(GridWithHvcCVersion(1));
    EXPECT_EQ(Heif::ReadHeifImageInput(crafted, Heif::DescribePrimaryImage(crafted)).lengthSize, 4u);
}

TEST(HeifStream, ARecordOfAnotherVersionIsRefused) {
    const Heif::HeifFile file(GridWithHvcCVersion(2));
    const Heif::CodedImage image = Heif::DescribePrimaryImage(file);
    try {
        Heif::ReadHeifImageInput(file, image);
        FAIL() << "accepted";
    } catch (const Heif::HeifError& error) {
        EXPECT_NE(std::string(error.what()).find("item 2: 'hvcC' is not a configuration record"),
                  std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace Tessellix::Test
