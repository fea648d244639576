/*
 * Checks the conversion of planar YUV to interleaved RGB or gray, and the choice of matrix and
 * range that precedes it. Small pictures are filled by hand, converted with ConvertToRgb and
 * compared with known colours or with arithmetic spelled out in the test. The identity matrix in
 * full range serves as a probe: it passes planes through unmixed, so rounding and chroma
 * upsampling can be read straight from the output. ResolveConversion is tested apart, on colour
 * descriptions alone.
 */
#include "App/Pixels/YuvToRgb.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "App/Image/ImageError.h"
#include "tests/App/Image/ImageTestSupport.h"

namespace Tessellix::Pixels {
namespace {

Image::YuvLayout Layout(int components, int shift, int depth, bool fullRange) {
    return Image::Fixtures::MakeLayout(components, shift, shift, depth, fullRange);
}

// A 2x2 4:2:0 picture of one colour.
Image::YuvImage Uniform8(uint8_t y, uint8_t cb, uint8_t cr, bool fullRange) {
    Image::YuvImage image = Image::YuvImage::Allocate(Layout(3, 1, 8, fullRange), 2, 2);
    // assign sets the length as well as the content, so the counts must match the allocation: 2x2
    // luma samples and a single chroma sample over them.
    image.planes[0].assign(4, y);
    image.planes[1].assign(1, cb);
    image.planes[2].assign(1, cr);
    return image;
}

// One coded colour and the 8-bit RGB it stands for. matrix is the standard code point, as the case
// names show: 1 for BT.709, 5 and 6 for BT.601, 9 for BT.2020, 2 for unspecified and 0 for
// identity.
struct ColourCase {
    const char* name;
    int matrix;
    bool fullRange;
    uint8_t y, cb, cr;
    int r, g, b;
};

class YuvToRgbColourTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(YuvToRgbColourTest, KnownColours) {
    const ColourCase& c = GetParam();
    const Image::YuvImage picture = Uniform8(c.y, c.cb, c.cr, c.fullRange);
    YuvToRgbConversion conversion;
    conversion.matrix = c.matrix;
    conversion.fullRange = c.fullRange;
    const Image::RgbImage rgb = ConvertToRgb(picture.View(), conversion);
    ASSERT_EQ(rgb.Channels(), 3);
    ASSERT_EQ(rgb.BitDepth(), 8);
    for (uint32_t y = 0; y < 2; ++y) {
        const uint8_t* row = rgb.Row(y);
        for (uint32_t x = 0; x < 2; ++x) {
            // The code values are the colours rounded to 8 bits, so the way back may be one or two off.
            EXPECT_NEAR(row[3 * x], c.r, 2) << x << "," << y;
            EXPECT_NEAR(row[3 * x + 1], c.g, 2) << x << "," << y;
            EXPECT_NEAR(row[3 * x + 2], c.b, 2) << x << "," << y;
        }
    }
}

// For limited BT.601 red, luma gives (81 - 16) * 255 / 219 = 75.7 and Cr adds about 1.596 * (240 -
// 128) = 178.8, so R is 254.4, inside the tolerance of 2. In the identity case Y is green, Cb is
// blue and Cr is red: (126 - 16) * 255 / 219 rounds to 128. Luma 0 in limited range lies below
// black and would come out near -19, so it has to be clamped and not wrap to a bright value.
INSTANTIATE_TEST_SUITE_P(
    Matrices, YuvToRgbColourTest,
    ::testing::Values(ColourCase{"Bt601LimitedBlack", 6, false, 16, 128, 128, 0, 0, 0},
                      ColourCase{"Bt601LimitedWhite", 6, false, 235, 128, 128, 255, 255, 255},
                      ColourCase{"Bt601LimitedRed", 6, false, 81, 90, 240, 255, 0, 0},
                      ColourCase{"Bt601LimitedGreen", 6, false, 145, 54, 34, 0, 255, 0},
                      ColourCase{"Bt601LimitedBlue", 6, false, 41, 240, 110, 0, 0, 255},
                      ColourCase{"Bt601FullBlack", 5, true, 0, 128, 128, 0, 0, 0},
                      ColourCase{"Bt601FullWhite", 5, true, 255, 128, 128, 255, 255, 255},
                      ColourCase{"Bt601FullRed", 6, true, 76, 85, 255, 255, 0, 0},
                      ColourCase{"Bt601FullGreen", 6, true, 150, 44, 21, 0, 255, 0},
                      ColourCase{"Bt601FullBlue", 6, true, 29, 255, 107, 0, 0, 255},
                      ColourCase{"Bt709LimitedRed", 1, false, 63, 102, 240, 255, 0, 0},
                      ColourCase{"Bt709LimitedGreen", 1, false, 173, 42, 26, 0, 255, 0},
                      ColourCase{"Bt709LimitedBlue", 1, false, 32, 240, 118, 0, 0, 255},
                      ColourCase{"Bt709FullRed", 1, true, 54, 99, 255, 255, 0, 0},
                      ColourCase{"Bt709FullGreen", 1, true, 182, 30, 12, 0, 255, 0},
                      ColourCase{"Bt709FullBlue", 1, true, 18, 255, 116, 0, 0, 255},
                      ColourCase{"Bt2020LimitedRed", 9, false, 74, 97, 240, 255, 0, 0},
                      ColourCase{"UnspecifiedIsBt601", 2, false, 81, 90, 240, 255, 0, 0},
                      ColourCase{"IdentityLimited", 0, false, 235, 16, 126, 128, 255, 0},
                      ColourCase{"LimitedBelowRangeClamps", 6, false, 0, 128, 128, 0, 0, 0}),
    [](const ::testing::TestParamInfo<ColourCase>& testCase) { return std::string(testCase.param.name); });

TEST(YuvToRgb, DeepPicturesGiveSixteenBitRgb) {
    Image::YuvImage picture = Image::YuvImage::Allocate(Layout(3, 1, 10, false), 2, 1);
    // Samples deeper than 8 bits take two bytes each in the plane's byte buffer. 64 and 940 are
    // the 8-bit black and white levels 16 and 235 times 4, and 512 is neutral chroma.
    uint16_t* luma = reinterpret_cast<uint16_t*>(picture.planes[0].data());
    luma[0] = 64;
    luma[1] = 940;
    reinterpret_cast<uint16_t*>(picture.planes[1].data())[0] = 512;
    reinterpret_cast<uint16_t*>(picture.planes[2].data())[0] = 512;
    // A default conversion reads the samples as limited range, which is why 64 must reach 0 and
    // 940 must reach exactly 65535.
    const Image::RgbImage rgb = ConvertToRgb(picture.View(), YuvToRgbConversion{});
    ASSERT_EQ(rgb.BitDepth(), 16);
    const uint16_t* row = rgb.Row16(0);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(row[c], 0);
        EXPECT_EQ(row[3 + c], 65535);
    }
}

// Every full-range sample of 10 and 12 bits becomes the nearest 16-bit value, so that a picture
// coded without loss comes back as it was (RGB of the identity matrix, and gray).
TEST(YuvToRgb, DeepFullRangeSamplesGiveTheNearestSixteenBitValue) {
    for (const int depth : {10, 12}) {
        for (const int components : {3, 1}) {
            SCOPED_TRACE(std::to_string(depth) + " bits, " + std::to_string(components) + " planes");
            // One row as wide as the number of values holds each possible sample once: 1024
            // columns for 10 bits, 4096 for 12.
            const uint32_t values = 1u << depth;
            Image::YuvImage picture = Image::YuvImage::Allocate(
                Image::Fixtures::MakeLayout(components, 0, 0, depth, true), values, 1);
            for (int plane = 0; plane < components; ++plane) {
                uint16_t* samples = reinterpret_cast<uint16_t*>(picture.planes[plane].data());
                for (uint32_t k = 0; k < values; ++k) {
                    samples[k] = static_cast<uint16_t>(k);
                }
            }
            YuvToRgbConversion conversion;
            // Identity mixes no planes, so with the same ramp in each plane the three channels
            // must all equal the one expected value.
            conversion.matrix = 0;
            conversion.fullRange = true;
            const Image::RgbImage rgb = ConvertToRgb(picture.View(), conversion);
            const uint16_t* row = rgb.Row16(0);
            for (uint32_t k = 0; k < values; ++k) {
                // Adding half the divisor rounds to nearest. In 10 bits, sample 512 is exactly
                // 32799.53 and gives 32800, and sample 1023 gives 65535. The largest product, 4095
                // * 65535, still fits in 32 bits.
                const uint32_t nearest = (k * 65535 + (values - 1) / 2) / (values - 1);
                for (int c = 0; c < rgb.Channels(); ++c) {
                    ASSERT_EQ(row[k * rgb.Channels() + c], nearest) << "sample " << k;
                }
            }
        }
    }
}

TEST(YuvToRgb, MonochromeGivesGrayScaledToFullRange) {
    Image::YuvImage picture = Image::YuvImage::Allocate(Layout(1, 0, 8, false), 3, 1);
    picture.planes[0] = {16, 126, 235};
    const Image::RgbImage limited = ConvertToRgb(picture.View(), YuvToRgbConversion{});
    ASSERT_EQ(limited.Channels(), 1);
    EXPECT_EQ(limited.Row(0)[0], 0);
    // 126 lies 110 steps above black out of the 219 in the range: 110 * 255 / 219 = 128.08.
    EXPECT_EQ(limited.Row(0)[1], 128);
    EXPECT_EQ(limited.Row(0)[2], 255);

    YuvToRgbConversion full;
    full.fullRange = true;
    // The layout still says limited; that the samples pass unchanged shows that the conversion's
    // flag decides and not the layout's.
    const Image::RgbImage unchanged = ConvertToRgb(picture.View(), full);
    EXPECT_EQ(std::vector<uint8_t>(unchanged.Row(0), unchanged.Row(0) + 3), picture.planes[0]);
}

// With the identity matrix in full range, R shows Cr and B shows Cb as upsampled.
class ChromaUpsamplingTest : public ::testing::Test {
protected:
    // Luma is not filled in, because the tests read red alone and red comes from plane 2 without
    // mixing.
    static Image::RgbImage Convert(ChromaUpsampling mode) {
        Image::YuvImage picture = Image::YuvImage::Allocate(Layout(3, 1, 8, true), 4, 4);
        picture.planes[1] = {0, 100, 200, 40};  // Cb 2x2
        picture.planes[2] = {0, 100, 200, 40};
        YuvToRgbConversion conversion;
        conversion.matrix = 0;
        conversion.fullRange = true;
        conversion.upsampling = mode;
        return ConvertToRgb(picture.View(), conversion);
    }
    static int Red(const Image::RgbImage& image, uint32_t x, uint32_t y) { return image.Row(y)[3 * x]; }
};

// Pixel x, y takes chroma sample x / 2, y / 2, so pixel 3, 3 gets the last of the four, 40, and
// pixel 0, 2 gets the first of the second row, 200.
TEST_F(ChromaUpsamplingTest, NearestRepeatsTheCoveringSample) {
    const Image::RgbImage image = Convert(ChromaUpsampling::Nearest);
    EXPECT_EQ(Red(image, 0, 0), 0);
    EXPECT_EQ(Red(image, 1, 1), 0);
    EXPECT_EQ(Red(image, 2, 0), 100);
    EXPECT_EQ(Red(image, 3, 3), 40);
    EXPECT_EQ(Red(image, 0, 2), 200);
}

TEST_F(ChromaUpsamplingTest, BilinearWeightsThreeToOneAndClampsAtEdges) {
    const Image::RgbImage image = Convert(ChromaUpsampling::Bilinear);
    EXPECT_EQ(Red(image, 0, 0), 0);
    EXPECT_EQ(Red(image, 1, 0), 25);   // 3/4 * 0 + 1/4 * 100
    EXPECT_EQ(Red(image, 2, 0), 75);   // 3/4 * 100 + 1/4 * 0
    EXPECT_EQ(Red(image, 3, 0), 100);  // edge: only its own sample
    EXPECT_EQ(Red(image, 0, 1), 50);   // vertical 3/4 * 0 + 1/4 * 200
    // Both directions blend here. Each column is first weighted three to one vertically, giving
    // 200 and 340, then the columns likewise: 600 + 340 = 940 sixteenths. Rounding happens once,
    // at the end: 948 / 16 = 59, where 58.75 is exact.
    EXPECT_EQ(Red(image, 1, 1), (3 * (3 * 0 + 200) + (3 * 100 + 40) + 8) / 16);
}

TEST(YuvToRgb, BandsOnManyThreadsMatchOneThread) {
    // Both sides are odd, so the last column and row lack a partner under their chroma sample, and
    // work split by rows has to handle that too.
    Image::YuvImage picture = Image::YuvImage::Allocate(Layout(3, 1, 8, false), 37, 301);
    for (int plane = 0; plane < 3; ++plane) {
        for (std::size_t i = 0; i < picture.planes[plane].size(); ++i) {
            // The values run from 0 to 250 and so go beyond the limited range on both sides, which
            // brings clamping into the comparison.
            picture.planes[plane][i] = static_cast<uint8_t>((i * 13 + plane * 7) % 251);
        }
    }
    YuvToRgbConversion single;
    single.threads = 1;
    YuvToRgbConversion many;
    many.threads = 7;
    const Image::RgbImage a = ConvertToRgb(picture.View(), single);
    const Image::RgbImage b = ConvertToRgb(picture.View(), many);
    for (uint32_t y = 0; y < a.Height(); ++y) {
        ASSERT_EQ(std::vector<uint8_t>(a.Row(y), a.Row(y) + a.RowBytes()),
                  std::vector<uint8_t>(b.Row(y), b.Row(y) + b.RowBytes()))
            << "row " << y;
    }
}

TEST(YuvToRgb, RefusesPlanesThatDoNotFitThePicture) {
    Image::YuvImage picture = Image::YuvImage::Allocate(Layout(3, 1, 8, false), 4, 4);
    Image::YuvView view = picture.View();
    view.planes[1].width = 1;
    EXPECT_THROW(ConvertToRgb(view, YuvToRgbConversion{}), Image::ImageError);
    // Starting from a fresh view undoes the chroma width, so the stride of 2 bytes for 4 luma
    // samples is the sole mismatch.
    view = picture.View();
    view.planes[0].stride = 2;
    EXPECT_THROW(ConvertToRgb(view, YuvToRgbConversion{}), Image::ImageError);
}

// Matrix and range are settled separately. An nclx description gives the range whenever it is
// present, and the matrix too unless it says 2; then the codec's colour space supplies the matrix,
// here BT.2020 as 9. Without nclx the range comes from the layout, and if the codec names no
// colour space either, the matrix falls back to 6.
TEST(YuvToRgb, NclxDecidesUnlessItLeavesTheMatrixOpen) {
    const Image::YuvLayout limited = Layout(3, 1, 8, false);
    Image::ColourDescription nclx;
    nclx.hasNclx = true;
    nclx.matrix = 1;
    nclx.fullRange = true;
    YuvToRgbConversion conversion = ResolveConversion(nclx, limited, AVCOL_SPC_BT2020_NCL);
    EXPECT_EQ(conversion.matrix, 1);
    EXPECT_TRUE(conversion.fullRange);

    nclx.matrix = 2;
    conversion = ResolveConversion(nclx, limited, AVCOL_SPC_BT2020_NCL);
    EXPECT_EQ(conversion.matrix, 9);
    EXPECT_TRUE(conversion.fullRange);

    conversion = ResolveConversion(Image::ColourDescription{}, limited, AVCOL_SPC_BT709);
    EXPECT_EQ(conversion.matrix, 1);
    EXPECT_FALSE(conversion.fullRange);

    conversion = ResolveConversion(Image::ColourDescription{}, Layout(3, 1, 8, true), AVCOL_SPC_UNSPECIFIED);
    EXPECT_EQ(conversion.matrix, 6);
    EXPECT_TRUE(conversion.fullRange);
}

}  // namespace
}  // namespace Tessellix::Pixels
