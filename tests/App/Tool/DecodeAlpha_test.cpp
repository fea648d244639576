// Alpha that is itself a grid: a picture with alpha encoded losslessly as tiles (the alpha image a
// grid of its own) comes back with the very alpha it went in with; premultiplied colour comes out
// straight.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "App/Formats/PngWriter.h"
#include "App/Image/RgbImage.h"
#include "tests/Support/CommandRun.h"
#include "tests/Support/PngPixels.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Test {
namespace {

TEST(DecodeAlpha, AlphaGridComesBackAsItWentIn) {
    // 300x200 over 128x128 tiles: 3x2 cells, the last column and row cut.
    Image::RgbImage rgba(300, 200, 4, 8);
    for (uint32_t y = 0; y < rgba.Height(); ++y) {
        for (uint32_t x = 0; x < rgba.Width(); ++x) {
            uint8_t* pixel = rgba.Row(y) + 4 * x;
            pixel[0] = static_cast<uint8_t>(x * 255 / 300);
            pixel[1] = static_cast<uint8_t>(y * 255 / 200);
            pixel[2] = 128;
            pixel[3] = static_cast<uint8_t>(((x / 20 + y / 20) % 2) * 200 + 30);
        }
    }
    const std::string input = ScratchPath("alpha_in.png");
    const std::string coded = ScratchPath("alpha_grid.heic");
    const std::string output = ScratchPath("alpha_out.png");
    Formats::WritePngFile(rgba, input);
    const CommandRun encode = RunTool("encode --tile 128 --lossless " + input + " " + coded);
    ASSERT_EQ(encode.status, 0) << encode.err;
    const CommandRun info = RunTool("info " + coded);
    ASSERT_NE(info.out.find("alpha, 300x200 grid of 2 rows x 3 columns of 128x128 tiles"), std::string::npos)
        << info.out;
    const CommandRun decode = RunTool("decode " + coded + " " + output);
    ASSERT_EQ(decode.status, 0) << decode.err;
    const PngPixels in = ReadPngPixels(input);
    const PngPixels out = ReadPngPixels(output);
    ASSERT_EQ(out.channels, 4);
    EXPECT_EQ(ChannelPsnr(in, out, 3, 1), 99.0);  // identical
    EXPECT_GE(ChannelPsnr(in, out, 0, 3), 45.0);  // RGB through YUV and back
}

// alpha_premultiplied.heic stores its colour multiplied by its alpha ('prem'); alpha_other_size.heic
// stores the same picture straight. Written as PNG (straight alpha), the first comes out as the
// second where the alpha leaves enough of the colour to divide back (heif-convert writes the stored,
// multiplied colour as it is).
TEST(DecodeAlpha, PremultipliedColourComesOutStraight) {
    const std::string premultiplied = ScratchPath("premultiplied.png");
    const std::string straight = ScratchPath("straight.png");
    ASSERT_EQ(RunTool("decode " + FixturePath("heif/alpha_premultiplied.heic") + " " + premultiplied).status,
              0);
    ASSERT_EQ(RunTool("decode " + FixturePath("heif/alpha_other_size.heic") + " " + straight).status, 0);
    const PngPixels a = ReadPngPixels(premultiplied);
    const PngPixels b = ReadPngPixels(straight);
    ASSERT_EQ(a.channels, 4);
    ASSERT_EQ(a.width, b.width);
    double difference = 0;
    std::size_t samples = 0;
    for (uint32_t y = 0; y < a.height; ++y) {
        for (uint32_t x = 0; x < a.width; ++x) {
            if (a.At(x, y, 3) < 128) {
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                difference += std::abs(double(a.At(x, y, c)) - double(b.At(x, y, c)));
                ++samples;
            }
        }
    }
    ASSERT_GT(samples, 1000u);
    EXPECT_LT(difference / double(samples), 6.0);  // coding loss; undivided it is some 50
}

}  // namespace
}  // namespace Tessellix::Test
