// PQ R'G'B' as narrow-range BT.2020 Y'CbCr: the codes of known luminances, neutral grey, the way back
// through the inverse matrix, chroma means at odd edges, and the targets refused.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "App/GainMap/HdrYcbcr.h"
#include "App/GainMap/PqTransfer.h"
#include "App/Image/ImageError.h"

namespace Tessellix::GainMap {
namespace {

constexpr double kKr = 0.2627, kKb = 0.0593;

uint16_t Sample(const Image::YuvImage& yuv, int plane, uint32_t x, uint32_t y) {
    uint16_t value = 0;
    std::memcpy(&value, yuv.planes[plane].data() + 2 * (std::size_t(y) * yuv.PlaneWidth(plane) + x), 2);
    return value;
}

Image::RgbImage Grey(uint16_t code, uint32_t width = 2, uint32_t height = 2) {
    Image::RgbImage image(width, height, 3, 16);
    for (uint32_t y = 0; y < height; ++y) {
        std::fill(image.Row16(y), image.Row16(y) + 3 * width, code);
    }
    return image;
}

Image::YuvLayout Layout(int components, int shiftX, int shiftY, int bits) {
    return Image::YuvLayout{components, shiftX, shiftY, bits, true};
}

// Luminances of a grey patch and the luma codes BT.2100 gives them (SDR white at 203 cd/m2, 58%).
TEST(HdrYcbcr, GreyPatchesHaveTheirPqLumaAndNeutralChroma) {
    struct Case {
        double nits;
        uint16_t luma10, luma12;
    };
    for (const Case& test : {Case{0, 64, 256}, Case{203, 573, 2291}, Case{203 * std::exp2(1.8), 690, 2758},
                             Case{1000, 723, 2890}, Case{10000, 940, 3760}}) {
        const auto code = static_cast<uint16_t>(std::lround(PqFromNits(test.nits) * 65535));
        for (const int bits : {10, 12}) {
            const Image::YuvImage yuv = PqToYcbcr(Grey(code), Layout(3, 1, 1, bits));
            EXPECT_FALSE(yuv.layout.fullRange);
            EXPECT_EQ(Sample(yuv, 0, 1, 1), bits == 10 ? test.luma10 : test.luma12)
                << test.nits << " " << bits;
            EXPECT_EQ(Sample(yuv, 1, 0, 0), 1 << (bits - 1));
            EXPECT_EQ(Sample(yuv, 2, 0, 0), 1 << (bits - 1));
        }
    }
    // A grey picture gives its luma alone to a monochrome target.
    const Image::YuvImage mono =
        PqToYcbcr(Grey(static_cast<uint16_t>(std::lround(PqFromNits(203) * 65535))), Layout(1, 1, 1, 10));
    EXPECT_EQ(mono.layout.components, 1);
    EXPECT_EQ(Sample(mono, 0, 0, 0), 573);
}

// 4:4:4 planes back through the inverse matrix give the R'G'B' they came from within their rounding.
TEST(HdrYcbcr, PlanesComeBackThroughTheInverseMatrix) {
    const uint32_t width = 64, height = 48;
    Image::RgbImage rgb(width, height, 3, 16);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint16_t* pixel = rgb.Row16(y) + 3 * x;
            pixel[0] = static_cast<uint16_t>(x * 1031 + y * 17);
            pixel[1] = static_cast<uint16_t>(65535 - y * 1301);
            pixel[2] = static_cast<uint16_t>((x * y * 389) % 65536);
        }
    }
    for (const int bits : {10, 12}) {
        const Image::YuvImage yuv = PqToYcbcr(rgb, Layout(3, 0, 0, bits));
        const double scale = double(1 << (bits - 8));
        // Half a step of Y', Cb and Cr, carried through the inverse matrix.
        const double tolerance = (0.5 / (219 * scale) + 0.5 / (224 * scale) * 2 * (1 - kKb)) * 65535 + 1;
        double worst = 0;
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const double luma = (Sample(yuv, 0, x, y) / scale - 16) / 219;
                const double cb = (Sample(yuv, 1, x, y) / scale - 128) / 224;
                const double cr = (Sample(yuv, 2, x, y) / scale - 128) / 224;
                const double red = luma + 2 * (1 - kKr) * cr;
                const double blue = luma + 2 * (1 - kKb) * cb;
                const double green = (luma - kKr * red - kKb * blue) / (1 - kKr - kKb);
                const uint16_t* pixel = rgb.Row16(y) + 3 * x;
                worst = std::max({worst, std::fabs(red * 65535 - pixel[0]),
                                  std::fabs(green * 65535 - pixel[1]), std::fabs(blue * 65535 - pixel[2])});
            }
        }
        EXPECT_LE(worst, tolerance) << bits << " bits";
        EXPECT_GT(worst, 0) << "no rounding at all is suspicious";
    }
}

// Chroma is the mean of its block, of the pixels inside the picture at an odd edge: a 3x3 picture
// whose last column is blue and the rest red.
TEST(HdrYcbcr, ChromaIsTheMeanOfTheBlockInsideThePicture) {
    Image::RgbImage rgb(3, 3, 3, 16);
    for (uint32_t y = 0; y < 3; ++y) {
        for (uint32_t x = 0; x < 3; ++x) {
            uint16_t* pixel = rgb.Row16(y) + 3 * x;
            pixel[0] = x == 2 ? 0 : 60000;
            pixel[1] = 0;
            pixel[2] = x == 2 ? 60000 : 0;
        }
    }
    const Image::YuvImage yuv = PqToYcbcr(rgb, Layout(3, 1, 1, 10));
    ASSERT_EQ(yuv.PlaneWidth(1), 2u);
    ASSERT_EQ(yuv.PlaneHeight(1), 2u);
    const double red = 60000 / 65535.0, blue = red;
    const auto cr = [](double r, double b) {
        const double luma = kKr * r + kKb * b;
        return uint16_t(std::lround((224 * (r - luma) / (2 * (1 - kKr)) + 128) * 4));
    };
    EXPECT_EQ(Sample(yuv, 2, 0, 0), cr(red, 0));   // four red pixels
    EXPECT_EQ(Sample(yuv, 2, 1, 0), cr(0, blue));  // the two blue pixels of the last column
    EXPECT_EQ(Sample(yuv, 2, 1, 1), cr(0, blue));  // the corner's one
    EXPECT_EQ(Sample(yuv, 2, 0, 1), cr(red, 0));
    // 4:2:2: one mean per pair of a row.
    const Image::YuvImage wide = PqToYcbcr(rgb, Layout(3, 1, 0, 10));
    EXPECT_EQ(wide.PlaneHeight(1), 3u);
    EXPECT_EQ(Sample(wide, 2, 1, 2), cr(0, blue));
}

TEST(HdrYcbcr, OtherTargetsAreRefused) {
    const Image::RgbImage rgb = Grey(1000);
    for (const Image::YuvLayout& target : {Layout(3, 1, 1, 8), Layout(3, 1, 1, 16), Layout(3, 2, 0, 10),
                                           Layout(3, 0, 1, 10), Layout(2, 1, 1, 10)}) {
        EXPECT_THROW(PqToYcbcr(rgb, target), Image::ImageError);
    }
    EXPECT_THROW(PqToYcbcr(Image::RgbImage(2, 2, 3, 8), Layout(3, 1, 1, 10)), Image::ImageError);
}

}  // namespace
}  // namespace Tessellix::GainMap
