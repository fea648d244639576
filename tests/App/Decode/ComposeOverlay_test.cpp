/*
 * Composes small flat-coloured layers onto a canvas and checks the resulting samples by
 * hand-worked numbers. Helpers make the inputs (a picture of constant planes, an overlay
 * description with one offset per layer) and read a plane back as rows of ints. The first tests
 * cover opaque layers: clipping, stacking order, the fill colour, the canvas's alpha plane and the
 * refusal of mixed formats. The later ones give layers their own alpha and check the blend against
 * the "over" formula, then against a hard edge inside one chroma sample.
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
    // The plane sizes are read back from the picture below, so the same loop fills 4:2:0 and 4:4:4
    // layers alike.
    const boost::intrusive_ptr<IDataVideo> picture = Quillo::Proc::DataVideoFF::Create(format, info, nullptr);
    for (int plane = 0; plane < 3; ++plane) {
        uint8_t* data = picture->GetWritablePlaneData(plane);
        for (int y = 0; y < picture->GetPlaneHeight(plane); ++y) {
            for (int x = 0; x < picture->GetPlaneWidth(plane); ++x) {
                // Rows are stepped by the line size, which may exceed the plane's width; padding
                // bytes are left unwritten.
                data[y * picture->GetLineSize(plane) + x] = plane == 0 ? luma : chroma;
            }
        }
    }
    return picture;
}

// Describes a canvas filled with one 16-bit RGB colour. The offsets pair up by index with the
// layers a test passes, and may be negative or lie beyond the canvas. The fill starts out opaque
// and the colour full-range BT.709; tests that need a partly transparent fill or limited range
// change those fields afterwards.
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

// Copies one 8-bit plane into nested vectors without row padding, so a whole plane can be compared
// in one EXPECT_EQ and a mismatch prints as rows of numbers; plain uint8_t values would print as
// characters.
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
    // Only the lower right 2x2 of the first layer remains after the shift by (-2, -2), and only
    // the left two of the second layer's four columns fit from x = 6.
    EXPECT_EQ(Plane(*canvas, 0), (std::vector<std::vector<int>>{{100, 100, 0, 0, 0, 0, 200, 200},
                                                                {100, 100, 0, 0, 0, 0, 200, 200},
                                                                {0, 0, 0, 0, 0, 0, 0, 0},
                                                                {0, 0, 0, 0, 0, 0, 0, 0}}));
    // Chroma offsets are half the luma ones. The first layer moves by (-1, -1), leaving one sample
    // of 90 in the corner, and the second starts at x = 3, leaving one of 210. Samples no layer
    // reaches hold 128, the neutral chroma of the black fill.
    EXPECT_EQ(Plane(*canvas, 1), (std::vector<std::vector<int>>{{90, 128, 128, 210}, {128, 128, 128, 128}}));
}

TEST(ComposeOverlay, LaterLayersLieOnTop) {
    const Heif::CodedImage image = Overlay(4, 2, {{0, 0}, {2, 0}}, 0, 0, 0);
    const auto canvas = Decode::ComposeOverlay(image, {Flat(4, 2, 50, 128), Flat(2, 2, 60, 128)});
    // Columns 2 and 3 are covered by both layers, and the 60 of the second replaces the 50 of the
    // first.
    EXPECT_EQ(Plane(*canvas, 0), (std::vector<std::vector<int>>{{50, 50, 60, 60}, {50, 50, 60, 60}}));
}

TEST(ComposeOverlay, FillColourIsConvertedWithThePicturesMatrixAndRange) {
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
        // The 2x2 layer at (100, 100) lies wholly outside the 4x4 canvas, so the corner samples
        // read below can come from the fill alone.
        Heif::CodedImage image = Overlay(4, 4, {{100, 100}}, c.r, c.g, c.b);
        // The description's range has to agree with the layer's pixel format: the YUVJ formats are
        // full range, the plain YUV ones limited.
        image.colour.fullRange = c.format == AV_PIX_FMT_YUVJ420P;
        const auto canvas = Decode::ComposeOverlay(image, {Flat(2, 2, 0, 0, c.format)});
        EXPECT_EQ(Plane(*canvas, 0)[0][0], c.y);
        EXPECT_EQ(Plane(*canvas, 1)[0][0], c.u);
        EXPECT_EQ(Plane(*canvas, 2)[0][0], c.v);
    }
}

TEST(ComposeOverlay, CanvasThatIsNotOpaqueGetsAnAlphaPlane) {
    Heif::CodedImage image = Overlay(6, 2, {{-1, 0}, {4, 1}}, 0, 0, 0);
    // An opaque fill leaves nothing transparent anywhere, so no alpha picture is made and the
    // result is null.
    EXPECT_FALSE(Decode::ComposeOverlayAlpha(image, {Flat(2, 2, 0, 0), Flat(2, 2, 0, 0)}));
    image.overlay.fill[3] = 32768;  // half transparent: 128 of 255
    const auto alpha = Decode::ComposeOverlayAlpha(image, {Flat(2, 2, 0, 0), Flat(2, 2, 0, 0)});
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->GetPixelFormat(), AV_PIX_FMT_GRAY8);
    EXPECT_EQ(alpha->GetFrameInfo().colorRange, AVCOL_RANGE_JPEG);
    // The first layer, moved left by one, keeps a single column at x = 0 over both rows. The
    // second covers x = 4 and 5 in row 1 only, its other row falling below the canvas. Layers
    // without alpha of their own count as opaque (255), and the remaining samples show the fill's
    // 32768 / 65535 * 255, rounded to 128.
    EXPECT_EQ(Plane(*alpha, 0), (std::vector<std::vector<int>>{{255, 128, 128, 128, 128, 128},
                                                               {255, 128, 128, 128, 255, 255}}));
}

TEST(ComposeOverlay, LayersOfDifferentPixelFormatsAreRefused) {
    const Heif::CodedImage image = Overlay(4, 4, {{0, 0}, {0, 0}}, 0, 0, 0);
    // Both layers have the same size and subsampling and differ in range alone, which is enough
    // for the refusal: copying their samples side by side would give equal numbers different
    // meanings.
    EXPECT_THROW(Decode::ComposeOverlay(
                     image, {Flat(2, 2, 0, 0, AV_PIX_FMT_YUVJ420P), Flat(2, 2, 0, 0, AV_PIX_FMT_YUV420P)}),
                 Heif::HeifError);
}

}  // namespace
}  // namespace Tessellix

namespace Tessellix {
namespace {

// A full-range 8-bit alpha picture of one value.
boost::intrusive_ptr<Quillo::Proc::IDataVideo> FlatAlpha(uint32_t width, uint32_t height, uint8_t value) {
    Quillo::FrameInfo info;
    info.width = width;
    info.height = height;
    info.colorRange = AVCOL_RANGE_JPEG;
    const auto picture = Quillo::Proc::DataVideoFF::Create(AV_PIX_FMT_GRAY8, info, nullptr);
    picture->Fill(Quillo::Color{value, value, value});
    return picture;
}

// One combination of canvas opacity, layer opacity and layer colour. For a premultiplied case the
// luma and chroma are already scaled by alpha: 200 and 90 at alpha 128 become 200 * 0.502 = 100
// and 128 - 38 * 0.502 = 109, so the straight and premultiplied cases describe nearly the same
// layer.
struct BlendCase {
    const char* name;
    uint16_t fillAlpha;  // 0 to 65535
    uint8_t layerAlpha;  // 255: opaque
    bool premultiplied;
    uint8_t layerLuma, layerChroma;
};

// The blend as "over" defines it on samples less their zero level (0 for full-range luma, 128 for
// chroma), computed here from the formula: canvas grey 51 (fill 0.2), chroma 128.
TEST(ComposeOverlay, LayersWithAlphaAreBlendedOverTheCanvas) {
    const BlendCase cases[] = {
        {"straight", 65535, 128, false, 200, 90},       {"premultiplied", 65535, 128, true, 100, 109},
        {"opaque_alpha", 65535, 255, false, 200, 90},   {"transparent_layer", 65535, 0, false, 200, 90},
        {"transparent_canvas", 0, 128, false, 200, 90}, {"half_canvas", 32768, 128, false, 200, 90},
    };
    for (const BlendCase& c : cases) {
        SCOPED_TRACE(c.name);
        // 13107 is exactly a fifth of 65535, so the fill's luma is 51 without rounding, the same
        // grey as the first layer.
        Heif::CodedImage image = Overlay(4, 2, {{0, 0}, {2, 0}}, 13107, 13107, 13107);  // 0.2 grey
        image.overlay.fill[3] = c.fillAlpha;
        Decode::OverlayLayer layer;
        // In 4:4:4 each pixel has its own chroma sample, so luma and chroma can be checked at the
        // same pixel positions.
        layer.picture = Flat(2, 2, c.layerLuma, c.layerChroma, AV_PIX_FMT_YUVJ444P);
        layer.alpha = FlatAlpha(2, 2, c.layerAlpha);
        layer.premultiplied = c.premultiplied;
        const Decode::ComposedOverlay composed = Decode::ComposeOverlayLayers(
            image, {Decode::OverlayLayer{Flat(2, 2, 51, 128, AV_PIX_FMT_YUVJ444P), nullptr, false}, layer});
        const double a = c.layerAlpha / 255.0;
        const double below = c.fillAlpha / 65535.0;
        // The first layer is opaque over the left half; the second lies over the right half.
        const double outAlpha = a + (1 - a) * below;
        const double luma = c.premultiplied ? c.layerLuma / a : c.layerLuma;
        const double chroma = (c.premultiplied ? (c.layerChroma - 128.0) / a : c.layerChroma - 128.0);
        // The result is stored straight, hence the division by outAlpha. For half_canvas that is
        // (0.502 * 200 + 0.249 * 51) / 0.751 = 150.6, while over a transparent canvas the layer's
        // own 200 comes back. The guard keeps the formula defined should a case with zero coverage
        // be added; none listed here has it.
        const double expectedLuma = outAlpha > 0 ? (a * luma + (1 - a) * below * 51.0) / outAlpha : 51.0;
        // The canvas has no term of its own here, since its chroma of 128 is zero once the zero
        // level is taken off.
        const double expectedChroma = 128.0 + (outAlpha > 0 ? a * chroma / outAlpha : 0.0);
        const auto y = Plane(*composed.picture, 0);
        const auto cb = Plane(*composed.picture, 1);
        EXPECT_EQ(y[0][0], 51);
        // Half a step is the most that rounding to the nearest integer can differ from the exact
        // value; the tiny addition absorbs floating-point error in an exact half.
        EXPECT_NEAR(y[1][3], expectedLuma, 0.5 + 1e-9);
        EXPECT_NEAR(cb[0][2], expectedChroma, 0.5 + 1e-9);
        if (c.fillAlpha == 65535) {
            EXPECT_FALSE(composed.alpha);  // an opaque canvas stays opaque under any layer
        } else {
            ASSERT_TRUE(composed.alpha);
            EXPECT_EQ(Plane(*composed.alpha, 0)[0][0], 255);  // under the opaque layer
            EXPECT_NEAR(Plane(*composed.alpha, 0)[1][3], outAlpha * 255, 0.5 + 1e-9);
        }
    }
}

// A subsampled layer with alpha is blended pixel by pixel: its chroma is brought to every pixel and
// the canvas is 4:4:4, so a hard alpha edge inside a chroma sample keeps each side's colour.
TEST(ComposeOverlay, SubsampledLayersWithAlphaAreBlendedPixelByPixel) {
    const Heif::CodedImage image = Overlay(2, 2, {{0, 0}}, 0, 0, 0);
    Decode::OverlayLayer layer;
    // Flat's default format is 4:2:0, so the single chroma sample of 60 is shared by all four
    // pixels.
    layer.picture = Flat(2, 2, 200, 60);
    Quillo::FrameInfo info;
    info.width = 2;
    info.height = 2;
    info.colorRange = AVCOL_RANGE_JPEG;
    layer.alpha = Quillo::Proc::DataVideoFF::Create(AV_PIX_FMT_GRAY8, info, nullptr);
    uint8_t* alpha = layer.alpha->GetWritablePlaneData(0);
    alpha[0] = 255;  // the top-left pixel opaque, the others transparent
    alpha[1] = 0;
    // The second row starts one line size further on, not at index 2, because rows may be padded.
    alpha[layer.alpha->GetLineSize(0)] = 0;
    alpha[layer.alpha->GetLineSize(0) + 1] = 0;
    const Decode::ComposedOverlay composed = Decode::ComposeOverlayLayers(image, {layer});
    EXPECT_EQ(composed.picture->GetPixelFormat(), AV_PIX_FMT_YUVJ444P);
    EXPECT_EQ(Plane(*composed.picture, 0), (std::vector<std::vector<int>>{{200, 0}, {0, 0}}));
    EXPECT_EQ(Plane(*composed.picture, 1), (std::vector<std::vector<int>>{{60, 128}, {128, 128}}));
}

}  // namespace
}  // namespace Tessellix
