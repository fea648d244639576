#include "App/Decode/ScaleSource.h"

#include <vector>

#include <gtest/gtest.h>

#include "tests/Support/TestData.h"

namespace Tessellix::Decode {
namespace {

struct ThumbnailCase {
    Pixels::ScaleRequest request;
    Heif::ItemId item;
};

// A photo with thumbnails, and the image each request takes.
struct PhotoWithThumbnails {
    const char* file;
    Heif::ItemId photo;
    uint32_t width, height;
    std::vector<ThumbnailCase> cases;
};

// The body of a test that runs on each of its files (defined beside it).
void ExpectSmallestLargeEnoughThumbnail(const PhotoWithThumbnails& photo);

TEST(ScaleSource, SmallestThumbnailThatIsLargeEnough) {
    const PhotoWithThumbnails photos[] = {
        // slices_10bit.heic: the 128x128 grid (item 1) with thumbnails of 16x16 (item 8) and 32x32
        // (item 9).
        {"slices_10bit.heic",
         1,
         128,
         128,
         {{{16, 16}, 8}, {{0, 16}, 8}, {{20, 20}, 9}, {{32, 0}, 9}, {{0, 33}, 1}, {{400, 400}, 1}}},
        // Sony.HIF: the 8640x5760 grid (item 10) with HEVC thumbnails of 1616x1080 (item 11) and
        // 320x212 (item 12) and a JPEG one (item 13).
        {"Sony.HIF",
         10,
         8640,
         5760,
         {
             {{160, 160}, 12},  // 160x107
             {{0, 212}, 12},    // 318x212
             {{320, 320}, 11},  // 320x213: a row more than item 12 has
             {{1616, 0}, 11},   // 1616x1077
             {{0, 1080}, 10},   // 1620x1080: wider than item 11
             {{4000, 4000}, 10},
         }},
    };
    for (const PhotoWithThumbnails& photo : photos) {
        if (Tessellix::Test::HeifSampleThere(photo.file)) {
            SCOPED_TRACE(photo.file);
            ExpectSmallestLargeEnoughThumbnail(photo);
        }
    }
}

void ExpectSmallestLargeEnoughThumbnail(const PhotoWithThumbnails& photo) {
    const Heif::HeifFile file(Tessellix::Test::HeifSample(photo.file));
    for (const ThumbnailCase& c : photo.cases) {
        SCOPED_TRACE(std::to_string(c.request.width) + "x" + std::to_string(c.request.height));
        const ScaleSource source = ImageForScaledOutput(file, photo.photo, c.request, true);
        EXPECT_EQ(source.item, c.item);
        if (source.item != photo.photo) {
            // The thumbnail is scaled to the very size the photo would have given.
            uint32_t width = 0, height = 0;
            ScaledSize(photo.width, photo.height, c.request, width, height);
            EXPECT_TRUE(source.request.exact);
            EXPECT_EQ(source.request.width, width);
            EXPECT_EQ(source.request.height, height);
        }
    }
}

TEST(ScaleSource, ImageWithoutThumbnailsIsItself) {
    for (const std::string& path : Tessellix::Test::SamplePaths({"heif/grid_2x2.heic"}, {"heif/pug.heic"})) {
        const Heif::HeifFile file(path);
        const ScaleSource source = ImageForScaledOutput(file, file.Model().primaryId, {64, 64}, true);
        EXPECT_EQ(source.item, file.Model().primaryId) << path;
        EXPECT_FALSE(source.request.exact) << path;
    }
}

}  // namespace
}  // namespace Tessellix::Decode
