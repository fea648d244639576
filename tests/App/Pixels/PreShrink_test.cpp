#include "App/Pixels/PreShrink.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace Tessellix::Pixels {
namespace {

uint32_t SampleAt(const Image::YuvImage& image, int plane, uint32_t x, uint32_t y) {
    const std::size_t at = std::size_t{y} * image.PlaneWidth(plane) + x;
    if (image.layout.BytesPerSample() == 1) {
        return image.planes[plane][at];
    }
    uint16_t value = 0;
    std::memcpy(&value, image.planes[plane].data() + 2 * at, 2);
    return value;
}

void SetSample(Image::YuvImage& image, int plane, uint32_t x, uint32_t y, uint32_t value) {
    const std::size_t at = std::size_t{y} * image.PlaneWidth(plane) + x;
    if (image.layout.BytesPerSample() == 1) {
        image.planes[plane][at] = static_cast<uint8_t>(value);
    } else {
        const auto word = static_cast<uint16_t>(value);
        std::memcpy(image.planes[plane].data() + 2 * at, &word, 2);
    }
}

// Left of column `edge` (in luma samples) each plane holds `low + plane`, from it on `high + plane`.
Image::YuvImage TwoHalves(const Image::YuvLayout& layout, uint32_t width, uint32_t height, uint32_t edge,
                          uint32_t low, uint32_t high) {
    Image::YuvImage image = Image::YuvImage::Allocate(layout, width, height);
    for (int plane = 0; plane < layout.components; ++plane) {
        const int shift = plane == 0 ? 0 : layout.chromaShiftX;
        for (uint32_t y = 0; y < image.PlaneHeight(plane); ++y) {
            for (uint32_t x = 0; x < image.PlaneWidth(plane); ++x) {
                SetSample(image, plane, x, y, ((x << shift) < edge ? low : high) + plane);
            }
        }
    }
    return image;
}

// Exact areas: a crop of one half keeps that half's values in every plane, and across the edge each
// sample is the mean of what it covers, so that the preview's picture stays where it is.
TEST(PreShrink, KeepsValuesAndPlacesInEveryLayout) {
    struct Case {
        const char* what;
        Image::YuvLayout layout;
        uint32_t low;
        uint32_t high;
    };
    const Case cases[] = {
        {"4:2:0 8-bit", {3, 1, 1, 8, true}, 20, 220},
        {"4:2:2 10-bit", {3, 1, 0, 10, false}, 64, 940},
        {"4:4:4 12-bit", {3, 0, 0, 12, true}, 100, 4000},
        {"gray 8-bit", {1, 0, 0, 8, true}, 0, 255},
    };
    for (const Case& test : cases) {
        // 640 wide, the edge at 320: shrunk to 64, the edge falls between samples 31 and 32.
        const Image::YuvImage source = TwoHalves(test.layout, 640, 480, 320, test.low, test.high);
        const Image::YuvImage whole = PreShrink(source.View(), {0, 0, 640, 480}, 64, 48);
        ASSERT_EQ(whole.width, 64u) << test.what;
        ASSERT_EQ(whole.height, 48u) << test.what;
        for (int plane = 0; plane < test.layout.components; ++plane) {
            const uint32_t half = whole.PlaneWidth(plane) / 2;
            EXPECT_EQ(SampleAt(whole, plane, half - 1, 10), test.low + plane)
                << test.what << " plane " << plane;
            EXPECT_EQ(SampleAt(whole, plane, half, 10), test.high + plane) << test.what << " plane " << plane;
        }
        // The right half alone, at an odd origin that goes down to the chroma grid.
        const Image::YuvImage right = PreShrink(source.View(), {321, 11, 300, 400}, 30, 40);
        for (int plane = 0; plane < test.layout.components; ++plane) {
            for (uint32_t x = 0; x < right.PlaneWidth(plane); ++x) {
                ASSERT_EQ(SampleAt(right, plane, x, 5), test.high + plane) << test.what << " plane " << plane;
            }
        }
        // A sample astride the edge: 640 to 63 makes samples of 10.16 columns, the 32nd across 320.
        const Image::YuvImage astride = PreShrink(source.View(), {0, 0, 640, 480}, 63, 45);
        const uint32_t mixed = SampleAt(astride, 0, 31, 3);
        EXPECT_GT(mixed, test.low) << test.what;
        EXPECT_LT(mixed, test.high) << test.what;
    }
}

TEST(PreShrinkSizeFor, TwiceTheOutputAndNothingBelowAFourfoldReduction) {
    const PreShrinkSize photo = PreShrinkSizeFor({0, 0, 4032, 3024}, 256, 192);
    EXPECT_EQ(photo.width, 512u);
    EXPECT_EQ(photo.height, 384u);
    EXPECT_EQ(PreShrinkSizeFor({0, 0, 1000, 1000}, 251, 251).width, 0u);
    EXPECT_EQ(PreShrinkSizeFor({0, 0, 4000, 100}, 40, 50).width, 0u);  // the lesser reduction decides
    EXPECT_EQ(PreShrinkSizeFor({0, 0, 100, 100}, 0, 0).width, 0u);
}

}  // namespace
}  // namespace Tessellix::Pixels
