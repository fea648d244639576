/*
 * Checks the conversions that prepare RGB pictures for coding: RgbToYuv420, which mixes the
 * channels and halves the chroma, and RgbToGbr, which only reorders and rescales them. Expected
 * values are worked out by hand for tiny pictures, while a larger gradient goes through the
 * decoder's conversion and back to show that the two directions agree. Pictures that a conversion
 * cannot take must end in an ImageError.
 */
#include "App/Encode/RgbToYuv.h"

#include <gtest/gtest.h>

#include "App/Image/ImageError.h"
#include "App/Pixels/YuvToRgb.h"
#include "tests/App/Image/ImageTestSupport.h"

namespace Tessellix::Encode {
namespace {

struct ColourCase {
    uint8_t r, g, b;
    int y, cb, cr;
};

// BT.601 full range (as JPEG/JFIF uses it).
TEST(RgbToYuv, KnownColours) {
    // For pure red, Y is 0.299 * 255 = 76, Cb is 128 - 0.169 * 255 = 85, and Cr would be 255.5,
    // which is held to 255.
    const ColourCase cases[] = {{0, 0, 0, 0, 128, 128},    {255, 255, 255, 255, 128, 128},
                                {255, 0, 0, 76, 85, 255},  {0, 255, 0, 150, 44, 21},
                                {0, 0, 255, 29, 255, 107}, {128, 128, 128, 128, 128, 128}};
    for (const ColourCase& c : cases) {
        // One flat 2x2 block gives a single chroma sample, so averaging cannot change the colour.
        Image::RgbImage image(2, 2, 3, 8);
        for (uint32_t y = 0; y < 2; ++y) {
            for (uint32_t x = 0; x < 2; ++x) {
                image.Row(y)[3 * x] = c.r;
                image.Row(y)[3 * x + 1] = c.g;
                image.Row(y)[3 * x + 2] = c.b;
            }
        }
        const Image::YuvImage yuv = RgbToYuv420(image);
        EXPECT_TRUE(yuv.layout.fullRange);
        EXPECT_NEAR(yuv.planes[0][3], c.y, 1) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_NEAR(yuv.planes[1][0], c.cb, 1) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_NEAR(yuv.planes[2][0], c.cr, 1) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

TEST(RgbToYuv, ChromaIsTheBlockMeanAndOddEdgesUseTheirOwnPixels) {
    // 3x1: the first chroma sample covers a red and a blue pixel, the second a lone green one.
    Image::RgbImage image(3, 1, 3, 8);
    const uint8_t pixels[9] = {255, 0, 0, 0, 0, 255, 0, 255, 0};
    std::copy(pixels, pixels + 9, image.Row(0));
    const Image::YuvImage yuv = RgbToYuv420(image);
    // Three columns round up to two chroma samples.
    ASSERT_EQ(yuv.planes[1].size(), 2u);
    EXPECT_NEAR(yuv.planes[1][0], (85 + 255) / 2, 1);
    EXPECT_NEAR(yuv.planes[2][0], (255 + 107) / 2, 1);
    // Plain green's own chroma: the missing neighbour must not be counted as black or as any other
    // colour.
    EXPECT_NEAR(yuv.planes[1][1], 44, 1);
    EXPECT_NEAR(yuv.planes[2][1], 21, 1);
}

TEST(RgbToYuv, GrayKeepsItsValuesWithNeutralChroma) {
    const Image::RgbImage gray = Image::Fixtures::GradientImage(9, 5, 1, 8);
    const Image::YuvImage yuv = RgbToYuv420(gray);
    for (uint32_t y = 0; y < 5; ++y) {
        for (uint32_t x = 0; x < 9; ++x) {
            // Gray must come through exactly, with no tolerance, and the odd 9x5 size covers the
            // edge columns and rows.
            EXPECT_EQ(yuv.planes[0][y * 9 + x], gray.Row(y)[x]);
        }
    }
    for (uint8_t sample : yuv.planes[1]) {
        EXPECT_EQ(sample, 128);
    }
}

TEST(RgbToYuv, WayBackThroughTheDecoderConversionIsClose) {
    const Image::RgbImage original = Image::Fixtures::GradientImage(301, 203, 3, 8);
    const Image::YuvImage yuv = RgbToYuv420(original, 4);
    Pixels::YuvToRgbConversion conversion;
    // These must name the matrix and range that RgbToYuv420 uses, or the way back would shift the
    // colours.
    conversion.matrix = 6;
    conversion.fullRange = true;
    // Halved chroma loses detail, so closeness is asked for, not equality: 40 dB at 8 bits is a
    // root mean square error of about 2.55.
    EXPECT_GT(Image::Fixtures::Psnr(original, Pixels::ConvertToRgb(yuv.View(), conversion)), 40.0);
}

// The identity matrix keeps RGB as it is: planes G, B, R, rescaled to the target's depth only.
TEST(RgbToGbr, PlanesHoldGreenBlueRedUnconverted) {
    Image::RgbImage image(2, 1, 3, 8);
    const uint8_t pixels[6] = {255, 10, 0, 1, 2, 3};
    std::copy(pixels, pixels + 6, image.Row(0));
    const Image::YuvImage gbr = RgbToGbr(image, 8);
    EXPECT_EQ(gbr.layout.components, 3);
    EXPECT_EQ(gbr.layout.chromaShiftX, 0);
    EXPECT_EQ(gbr.layout.chromaShiftY, 0);
    EXPECT_TRUE(gbr.layout.fullRange);
    EXPECT_EQ(gbr.planes[0], (std::vector<uint8_t>{10, 2}));
    EXPECT_EQ(gbr.planes[1], (std::vector<uint8_t>{0, 3}));
    EXPECT_EQ(gbr.planes[2], (std::vector<uint8_t>{255, 1}));

    // 16 bits to 12: the nearest 12-bit value, white staying white.
    Image::RgbImage deep(1, 1, 3, 16);
    // The scale is 4095 / 65535, not a shift by 4: 37148 gives 2321.2, so 2321, where a rounded
    // shift would give 2322. 16 gives 0.9998, which must round up to 1 rather than be cut to 0.
    const uint16_t samples[3] = {65535, 37148, 16};
    std::copy(samples, samples + 3, deep.Row16(0));
    const Image::YuvImage coded = RgbToGbr(deep, 12);
    const auto sample = [&](int plane) {
        // Planes are byte vectors; above 8 bits each sample takes two of those bytes.
        return reinterpret_cast<const uint16_t*>(coded.planes[plane].data())[0];
    };
    EXPECT_EQ(sample(0), 2321);
    EXPECT_EQ(sample(1), 1);
    EXPECT_EQ(sample(2), 4095);

    // A one-channel picture has no green, blue and red to split.
    EXPECT_THROW(RgbToGbr(Image::RgbImage(2, 2, 1, 8), 8), Image::ImageError);
}

TEST(RgbToYuv, RefusesSixteenBitPictures) {
    EXPECT_THROW(RgbToYuv420(Image::RgbImage(2, 2, 3, 16)), Image::ImageError);
}

}  // namespace
}  // namespace Tessellix::Encode
