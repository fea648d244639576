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

// The primary image of `path` is refused with a message that holds `why`.
void ExpectRefused(const std::string& path, const std::string& why) {
    const Heif::HeifFile file(path);
    try {
        Heif::ReadHeifImageInput(file, Heif::DescribePrimaryImage(file));
        ADD_FAILURE() << path << " accepted";
    } catch (const Heif::HeifError& error) {
        EXPECT_NE(std::string(error.what()).find(why), std::string::npos) << error.what();
    }
}

TEST(HeifStream, ARecordOfAnotherVersionIsRefused) {
    ExpectRefused(GridWithHvcCVersion(2), "item 2: 'hvcC' is not a configuration record");
}

// An overlay has no tiles of its own to stream: it is refused with what to do instead, rather
// than its empty tile list read.
TEST(HeifStream, AnOverlayIsRefusedForItsLayers) {
    ASSERT_EQ(Heif::DescribePrimaryImage(Heif::HeifFile(FixturePath("heif/overlay.heic"))).kind,
              Heif::CodedImage::Overlay);
    ExpectRefused(FixturePath("heif/overlay.heic"),
                  "item 1 has no coded pictures of its own to decode "
                  "(overlays are decoded through their layers)");
}

}  // namespace
}  // namespace Tessellix::Test
