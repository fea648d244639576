/*
 * Checks how overlay layers are placed on a filled canvas, using small flat pictures whose results
 * can be worked out by hand. Flat makes the layers, Overlay describes the canvas with its fill
 * colour and one offset per layer, and Plane turns a result into rows of numbers to compare.
 * ComposeOverlay is tested for position, stacking, fill colour and mixed formats, and
 * ComposeOverlayAlpha for the separate alpha plane. The layers are passed in the same order as
 * their offsets.
 */
#include "App/Decode/ComposeOverlay.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "App/Heif/HeifModel.h"

namespace Tessellix {
namespace {

using Quillo::Proc::IDataVideo;

// A 4:2:0 8-bit picture whose every luma sample is `luma` and every chroma sample `chroma`.
boost::intrusive_ptr<IDataVideo> Flat(uint32_t width, uint32_t height, uint8_t luma, uint8_t chroma,
                                      AVPixelFormat format = AV_PIX_FMT_YUVJ420P) {
    Quillo::FrameInfo info;
    info.width = width;
    info.height = height;
    const boost::intrusive_ptr<IDataVideo> picture = Quillo::Proc::DataVideoFF::Create(format, info, nullptr);
    // The loop expects a format with three separate planes, and both chroma planes get the same
    // value.
    for (int plane = 0; plane < 3; ++plane) {
        uint8_t* data = picture->GetWritablePlaneData(plane);
        for (int y = 0; y < picture->GetPlaneHeight(plane); ++y) {
            for (int x = 0; x < picture->GetPlaneWidth(plane); ++x) {
                // Rows are stepped by the line size, which may be larger than the plane's width.
                data[y * picture->GetLineSize(plane) + x] = plane == 0 ? luma : chroma;
            }
        }
    }
    return picture;
}

// The fill components are 16-bit whatever the depth of the layers, and the fill starts out opaque
// at 65535. Tests that need a transparent canvas or limited range change the returned image.
Heif::CodedImage Overlay(uint32_t width, uint32_t height, std::vector<Heif::HeifImageOverlay::Offset> offsets,
                         uint16_t r, uint16_t g, uint16_t b) {
    Heif::CodedImage image;
    image.kind = Heif::CodedImage::Overlay;
    image.id = 9;
    image.width = width;
    image.height = height;
    image.overlay.outputWidth = width;
    image.overlay.outputHeight = height;
    image.overlay.fill[0] = r;
    image.overlay.fill[1] = g;
    image.overlay.fill[2] = b;
    image.overlay.fill[3] = 65535;
    image.overlay.offsets = std::move(offsets);
    image.colour.hasNclx = true;
    image.colour.matrix = 1;  // BT.709
    image.colour.fullRange = true;
    return image;
}

// Reads one byte per sample, so it suits 8-bit pictures only. Padding is left out, and the int
// values print as plain numbers when a check fails.
std::vector<std::vector<int>> Plane(const IDataVideo& picture, int plane) {
    std::vector<std::vector<int>> rows;
    for (int y = 0; y < picture.GetPlaneHeight(plane); ++y) {
        std::vector<int> row;
        for (int x = 0; x < picture.GetPlaneWidth(plane); ++x) {
            row.push_back(picture.GetPlaneData(plane)[y * picture.GetLineSize(plane) + x]);
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(ComposeOverlay, LayersLandAtTheirOffsetsInOrderAndAreCutAtTheEdges) {
    // An 8x4 canvas of black; layer A (4x4, Y 100) half off the top-left corner, layer B (4x2,
    // Y 200) over A's right part and past the right edge.
    const Heif::CodedImage image = Overlay(8, 4, {{-2, -2}, {6, 0}}, 0, 0, 0);
    const auto canvas = Decode::ComposeOverlay(image, {Flat(4, 4, 100, 90), Flat(4, 2, 200, 210)});
    ASSERT_EQ(canvas->GetFrameInfo().width, 8u);
    ASSERT_EQ(canvas->GetFrameInfo().height, 4u);
    // A covers columns and rows -2 to 1, so a 2x2 corner of it remains. B covers columns 6 to 9,
    // of which 6 and 7 remain.
    EXPECT_EQ(Plane(*canvas, 0), (std::vector<std::vector<int>>{{100, 100, 0, 0, 0, 0, 200, 200},
                                                                {100, 100, 0, 0, 0, 0, 200, 200},
                                                                {0, 0, 0, 0, 0, 0, 0, 0},
                                                                {0, 0, 0, 0, 0, 0, 0, 0}}));
    // Chroma has half the resolution, so A's offset of -2 becomes -1 and leaves one sample of 90,
    // and B's 6 becomes 3 and leaves one of 210. The rest is 128, the neutral chroma of the black
    // fill.
    EXPECT_EQ(Plane(*canvas, 1), (std::vector<std::vector<int>>{{90, 128, 128, 210}, {128, 128, 128, 128}}));
}

// Both layers cover columns 2 and 3, and the second one's 60 must replace the first one's 50
// there.
TEST(ComposeOverlay, LaterLayersLieOnTop) {
    const Heif::CodedImage image = Overlay(4, 2, {{0, 0}, {2, 0}}, 0, 0, 0);
    const auto canvas = Decode::ComposeOverlay(image, {Flat(4, 2, 50, 128), Flat(2, 2, 60, 128)});
    EXPECT_EQ(Plane(*canvas, 0), (std::vector<std::vector<int>>{{50, 50, 60, 60}, {50, 50, 60, 60}}));
}

TEST(ComposeOverlay, FillColourIsConvertedWithThePicturesMatrixAndRange) {
    // For full range red, Y is 0.2126 * 255 = 54.2, so 54. Cb is 128 - 29.2 = 98.8, so 99, and Cr
    // is 128 + 127.5, which is cut to 255. Limited range white is 16 + 219 = 235.
    const struct {
        const char* name;
        uint16_t r, g, b;
        AVPixelFormat format;
        int y, u, v;
    } cases[] = {
        {"white, full range", 65535, 65535, 65535, AV_PIX_FMT_YUVJ420P, 255, 128, 128},
        {"white, limited range", 65535, 65535, 65535, AV_PIX_FMT_YUV420P, 235, 128, 128},
        // BT.709: Y = 0.2126 R, Cb = -0.2126 / 1.8556 R, Cr = 0.7874 / 1.5748 R.
        {"red, full range", 65535, 0, 0, AV_PIX_FMT_YUVJ420P, 54, 99, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The offset of 100 puts the layer wholly outside the 4x4 canvas, so only the fill is
        // visible. The layer is still needed, because its pixel format is how the case's format
        // reaches the composer.
        Heif::CodedImage image = Overlay(4, 4, {{100, 100}}, c.r, c.g, c.b);
        image.colour.fullRange = c.format == AV_PIX_FMT_YUVJ420P;
        const auto canvas = Decode::ComposeOverlay(image, {Flat(2, 2, 0, 0, c.format)});
        EXPECT_EQ(Plane(*canvas, 0)[0][0], c.y);
        EXPECT_EQ(Plane(*canvas, 1)[0][0], c.u);
        EXPECT_EQ(Plane(*canvas, 2)[0][0], c.v);
    }
}

// An opaque fill gives no alpha picture at all. Otherwise the plane holds the fill's alpha, with
// 255 wherever a layer lies: 32768 * 255 / 65535 is 127.5, rounded up to 128. The first layer
// keeps only column 0, and the second only its top row, at columns 4 and 5 of row 1.
TEST(ComposeOverlay, CanvasThatIsNotOpaqueGetsAnAlphaPlane) {
    Heif::CodedImage image = Overlay(6, 2, {{-1, 0}, {4, 1}}, 0, 0, 0);
    EXPECT_FALSE(Decode::ComposeOverlayAlpha(image, {Flat(2, 2, 0, 0), Flat(2, 2, 0, 0)}));
    image.overlay.fill[3] = 32768;  // half transparent: 128 of 255
    const auto alpha = Decode::ComposeOverlayAlpha(image, {Flat(2, 2, 0, 0), Flat(2, 2, 0, 0)});
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->GetPixelFormat(), AV_PIX_FMT_GRAY8);
    EXPECT_EQ(alpha->GetFrameInfo().colorRange, AVCOL_RANGE_JPEG);
    EXPECT_EQ(Plane(*alpha, 0), (std::vector<std::vector<int>>{{255, 128, 128, 128, 128, 128},
                                                               {255, 128, 128, 128, 255, 255}}));
}

// The two formats lay out their samples alike and differ only in range. They are refused all the
// same, since equal sample values would mean different brightness on one canvas.
TEST(ComposeOverlay, LayersOfDifferentPixelFormatsAreRefused) {
    const Heif::CodedImage image = Overlay(4, 4, {{0, 0}, {0, 0}}, 0, 0, 0);
    EXPECT_THROW(Decode::ComposeOverlay(
                     image, {Flat(2, 2, 0, 0, AV_PIX_FMT_YUVJ420P), Flat(2, 2, 0, 0, AV_PIX_FMT_YUV420P)}),
                 Heif::HeifError);
}

}  // namespace
}  // namespace Tessellix
