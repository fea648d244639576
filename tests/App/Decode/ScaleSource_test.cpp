#include "App/Decode/ScaleSource.h"

#include <gtest/gtest.h>

#include "tests/Support/TestData.h"

namespace Tessellix::Decode {
namespace {

// Sony.HIF: the 8640x5760 grid (item 10) with HEVC thumbnails of 1616x1080 (item 11) and 320x212
// (item 12) and a JPEG one (item 13).
TEST(ScaleSource, SmallestThumbnailThatIsLargeEnough) {
    TESSELLIX_REQUIRE_TESTDATA();
    const Heif::HeifFile file(Tessellix::Test::TestDataPath("heif/Sony.HIF"));
    struct Case {
        Pixels::ScaleRequest request;
        Heif::ItemId item;
    };
    const Case cases[] = {
        {{160, 160}, 12},  // 160x107
        {{0, 212}, 12},    // 318x212
        {{320, 320}, 11},  // 320x213: a row more than item 12 has
        {{1616, 0}, 11},   // 1616x1077
        {{0, 1080}, 10},   // 1620x1080: wider than item 11
        {{4000, 4000}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.request.width) + "x" + std::to_string(c.request.height));
        const ScaleSource source = ImageForScaledOutput(file, 10, c.request, true);
        EXPECT_EQ(source.item, c.item);
        if (source.item != 10) {
            // The thumbnail is scaled to the very size the photo would have given.
            uint32_t width = 0, height = 0;
            ScaledSize(8640, 5760, c.request, width, height);
            EXPECT_TRUE(source.request.exact);
            EXPECT_EQ(source.request.width, width);
            EXPECT_EQ(source.request.height, height);
        }
    }
}

TEST(ScaleSource, ImageWithoutThumbnailsIsItself) {
    TESSELLIX_REQUIRE_TESTDATA();
    const Heif::HeifFile file(Tessellix::Test::TestDataPath("heif/pug.heic"));
    const ScaleSource source = ImageForScaledOutput(file, file.Model().primaryId, {64, 64}, true);
    EXPECT_EQ(source.item, file.Model().primaryId);
    EXPECT_FALSE(source.request.exact);
}

}  // namespace
}  // namespace Tessellix::Decode
