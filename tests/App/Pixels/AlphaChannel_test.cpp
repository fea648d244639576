/*
 * Checks how AttachAlpha adds an alpha plane to a grey or colour picture as its last channel. Each
 * test wraps its alpha values in a view with MakeAlpha, takes a flat picture from Filled, and
 * reads the result through Sample, which hides whether the output has 8-bit or 16-bit samples. The
 * cases cover range and depth conversion, premultiplied colour and alpha of another size. The last
 * one passes the result on to ApplyTransforms to see that alpha moves with its pixel.
 */
#include "App/Pixels/AlphaChannel.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "App/Image/DisplayTransform.h"
#include "App/Pixels/Transforms.h"
#include "tests/App/Image/ImageTestSupport.h"

namespace Tessellix::Pixels {
namespace {

using Image::Fixtures::MakeLayout;

// An alpha plane of 8-bit or 16-bit words, held with its view.
struct AlphaPlane {
    // MakeAlpha fills just one of the two vectors, and view.planes[0] points into it. The struct
    // must therefore outlive each use of the view, and a copy of it would still point into the
    // original's samples.
    std::vector<uint16_t> words;
    std::vector<uint8_t> bytes;
    Image::YuvView view;
};

AlphaPlane MakeAlpha(uint32_t width, uint32_t height, int depth, bool fullRange,
                     const std::vector<uint16_t>& values) {
    AlphaPlane alpha;
    alpha.view.layout = MakeLayout(1, 0, 0, depth, fullRange);
    alpha.view.width = width;
    alpha.view.height = height;
    Image::PlaneView& plane = alpha.view.planes[0];
    plane.width = width;
    plane.height = height;
    if (depth > 8) {
        alpha.words = values;
        plane.data = reinterpret_cast<const uint8_t*>(alpha.words.data());
        // The stride is in bytes while width counts samples, so a 16-bit row of 2 samples takes 4
        // bytes.
        plane.stride = std::ptrdiff_t(width) * 2;
    } else {
        alpha.bytes.assign(values.begin(), values.end());
        plane.data = alpha.bytes.data();
        plane.stride = width;
    }
    // Returning by value keeps plane.data valid, because a moved vector hands over its buffer
    // without relocating the samples.
    return alpha;
}

Image::RgbImage Filled(uint32_t width, uint32_t height, int channels, int depth, uint16_t value) {
    Image::RgbImage image(width, height, channels, depth);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t i = 0; i < width * uint32_t(channels); ++i) {
            if (depth == 16) {
                image.Row16(y)[i] = value;
            } else {
                image.Row(y)[i] = static_cast<uint8_t>(value);
            }
        }
    }
    return image;
}

uint32_t Sample(const Image::RgbImage& image, uint32_t x, uint32_t y, int channel) {
    // The index counts samples, not bytes, so it serves Row and Row16 alike.
    const std::size_t at = std::size_t(x) * image.Channels() + std::size_t(channel);
    return image.BitDepth() == 16 ? image.Row16(y)[at] : image.Row(y)[at];
}

// Limited 8-bit range runs from 16 to 235, so 126 becomes (126 - 16) * 255 / 219 = 128.08, stored
// as 128, and 240 is clamped to 255. The output takes the greater depth of colour and alpha.
TEST(AlphaChannel, AlphaSamplesComeToFullRangeAndTheOutputDepth) {
    const struct {
        const char* name;
        int alphaDepth;
        bool fullRange;
        int colourDepth;
        std::vector<uint16_t> alpha;     // 2x1
        std::vector<uint32_t> expected;  // output alpha of both pixels
        int outputDepth;
    } cases[] = {
        {"8-bit full range", 8, true, 8, {0, 255}, {0, 255}, 8},
        {"8-bit limited range, beyond the range clamped", 8, false, 8, {16, 240}, {0, 255}, 8},
        {"8-bit limited range, middle", 8, false, 8, {126, 235}, {128, 255}, 8},
        {"10-bit alpha widens 8-bit colour", 10, true, 8, {0, 1023}, {0, 65535}, 16},
        {"8-bit alpha on 16-bit colour", 8, true, 16, {0, 255}, {0, 65535}, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AlphaPlane alpha = MakeAlpha(2, 1, c.alphaDepth, c.fullRange, c.alpha);
        const Image::RgbImage out = AttachAlpha(Filled(2, 1, 3, c.colourDepth, 200), alpha.view, false);
        ASSERT_EQ(out.Channels(), 4);
        ASSERT_EQ(out.BitDepth(), c.outputDepth);
        EXPECT_EQ(Sample(out, 0, 0, 3), c.expected[0]);
        EXPECT_EQ(Sample(out, 1, 0, 3), c.expected[1]);
        // Colour widened from 8 to 16 bits is multiplied by 257, which takes 255 exactly to 65535
        // and 200 to 51400.
        EXPECT_EQ(Sample(out, 0, 0, 0), c.outputDepth == c.colourDepth ? 200u : 200u * 257u);
    }
}

TEST(AlphaChannel, GreyGetsGreyAndAlpha) {
    const AlphaPlane alpha = MakeAlpha(1, 1, 8, true, {77});
    const Image::RgbImage out = AttachAlpha(Filled(1, 1, 1, 8, 9), alpha.view, false);
    ASSERT_EQ(out.Channels(), 2);
    EXPECT_EQ(Sample(out, 0, 0, 0), 9u);
    EXPECT_EQ(Sample(out, 0, 0, 1), 77u);
}

TEST(AlphaChannel, PremultipliedColourIsDividedByAlpha) {
    // Colour 100 under alpha 0, 128 and 255, and colour above its alpha (damaged) clamped.
    const AlphaPlane alpha = MakeAlpha(4, 1, 8, true, {0, 128, 255, 50});
    const Image::RgbImage out = AttachAlpha(Filled(4, 1, 3, 8, 100), alpha.view, true);
    // Alpha 0 leaves nothing to divide by, so the colour is expected to be 0.
    EXPECT_EQ(Sample(out, 0, 0, 0), 0u);
    EXPECT_EQ(Sample(out, 1, 0, 0), 199u);  // 100 * 255 / 128, rounded
    EXPECT_EQ(Sample(out, 2, 0, 0), 100u);
    // 100 * 255 / 50 would be 510, which does not fit and stops at 255.
    EXPECT_EQ(Sample(out, 3, 0, 0), 255u);
    EXPECT_EQ(Sample(out, 1, 0, 3), 128u);
}

TEST(AlphaChannel, AlphaOfAnotherSizeIsScaledToThePicture) {
    // A 2x2 alpha over a 4x4 picture: each alpha sample covers a 2x2 block.
    const AlphaPlane alpha = MakeAlpha(2, 2, 8, true, {10, 20, 30, 40});
    const Image::RgbImage out = AttachAlpha(Filled(4, 4, 3, 8, 0), alpha.view, false);
    const uint32_t expected[4][4] = {{10, 10, 20, 20}, {10, 10, 20, 20}, {30, 30, 40, 40}, {30, 30, 40, 40}};
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(Sample(out, x, y, 3), expected[y][x]) << x << "," << y;
        }
    }
}

TEST(AlphaChannel, AlphaTurnsWithThePicture) {
    // 2x1: a transparent left pixel; after 90 degrees anticlockwise it is the bottom one.
    const AlphaPlane alpha = MakeAlpha(2, 1, 8, true, {0, 255});
    for (const int depth : {8, 16}) {
        const Image::RgbImage rgba = AttachAlpha(Filled(2, 1, 3, depth, 5), alpha.view, false);
        Image::DisplayTransform rotate;
        rotate.kind = Image::DisplayTransform::Turn;
        rotate.rotation = 90;
        const Image::RgbImage turned = ApplyTransforms(rgba, {rotate});
        ASSERT_EQ(turned.Width(), 1u);
        ASSERT_EQ(turned.Height(), 2u);
        // The opaque right pixel comes out on top, and its alpha 255 has been widened to 65535
        // where the colour has 16 bits.
        EXPECT_EQ(Sample(turned, 0, 0, 3), depth == 16 ? 65535u : 255u);
        EXPECT_EQ(Sample(turned, 0, 1, 3), 0u);
        EXPECT_EQ(Sample(turned, 0, 1, 0), 5u);
    }
}

}  // namespace
}  // namespace Tessellix::Pixels
