/*
 * Checks the path that stores YCbCr planes as a JPEG without going through RGB. The first test
 * decodes real photos, writes their planes out, reads the JPEG back and compares it with the RGB
 * conversion of the same view. The second changes one property at a time to pin down which
 * pictures may take that path.
 */
#include "App/Decode/YuvJpeg.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "App/Decode/DecodeHeifFile.h"
#include "App/Formats/JpegReader.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Test {
namespace {

// Peak signal-to-noise ratio in dB over the row bytes. The loops follow a's size, so b must be at
// least as large. Identical images give a sum of 0, which the floor of 1.0 keeps out of the
// division.
double Psnr(const Image::RgbImage& a, const Image::RgbImage& b) {
    double sum = 0;
    for (uint32_t y = 0; y < a.Height(); ++y) {
        for (std::size_t i = 0; i < a.RowBytes(); ++i) {
            const double d = double(a.Row(y)[i]) - double(b.Row(y)[i]);
            sum += d * d;
        }
    }
    return 10.0 * std::log10(255.0 * 255.0 * double(a.RowBytes()) * a.Height() / std::max(sum, 1.0));
}

// Full-range 4:2:0 photos, some of an odd width whose last MCU column is padded.
TEST(YuvJpeg, PlanesWrittenDirectlyLookLikeTheRgbConversion) {
    for (const std::string& file : SamplePaths({"heif/photo.heic", "heif/tile_larger.heic"},
                                               {"heif/xiaomi.heic", "heif/empty_icc.heic"})) {
        SCOPED_TRACE(file);
        const Decode::DecodedImage image = Decode::DecodeHeifFile(file);
        const Image::YuvView view = Image::ViewOf(*image.picture);
        const Pixels::YuvToRgbConversion conversion =
            Pixels::ResolveConversion(image.colour, view.layout, image.picture->GetFrameInfo().colorSpace);
        ASSERT_TRUE(Decode::IsJpegYcbcr(view, conversion));
        const std::string path = ScratchPath("direct.jpg");
        Decode::WriteYuvJpegFile(view, path, Formats::JpegOptions{95, {}});
        const Image::RgbImage written = Formats::ReadJpegFile(path);
        const Image::RgbImage expected = Pixels::ConvertToRgb(view, conversion);
        ASSERT_EQ(written.Width(), expected.Width());
        ASSERT_EQ(written.Height(), expected.Height());
        // 38 dB allows a mean squared error of about 65025 / 6310 = 10.3, some 3.2 levels per
        // byte.
        EXPECT_GE(Psnr(written, expected), 38.0);
    }
}

TEST(YuvJpeg, OnlyJfifYcbcrQualifies) {
    Image::YuvView view;
    view.layout = Image::YuvLayout{};
    Pixels::YuvToRgbConversion conversion;
    conversion.fullRange = true;
    conversion.matrix = 6;
    EXPECT_TRUE(Decode::IsJpegYcbcr(view, conversion));
    conversion.matrix = 1;  // BT.709 needs converting
    EXPECT_FALSE(Decode::IsJpegYcbcr(view, conversion));
    conversion.matrix = 6;
    conversion.fullRange = false;
    EXPECT_FALSE(Decode::IsJpegYcbcr(view, conversion));
    conversion.fullRange = true;
    view.layout.chromaShiftY = 0;  // 4:2:2
    EXPECT_FALSE(Decode::IsJpegYcbcr(view, conversion));
    // A fresh layout restores the chroma shift, so only the bit depth differs here.
    view.layout = Image::YuvLayout{};
    view.layout.bitDepth = 10;
    EXPECT_FALSE(Decode::IsJpegYcbcr(view, conversion));
}

}  // namespace
}  // namespace Tessellix::Test
