/*
 * Checks how LayoutOf turns an FFmpeg pixel format and colour range into a YuvLayout, and which
 * formats it refuses with ImageError. It also checks that YuvImage::Allocate, CheckPlanes and
 * ChromaSize agree on plane sizes when a side is odd.
 */
#include "App/Image/YuvView.h"

#include <gtest/gtest.h>

#include "App/Image/ImageError.h"

namespace Tessellix::Image {
namespace {

struct LayoutCase {
    AVPixelFormat format;
    AVColorRange range;
    int components, shiftX, shiftY, depth;
    bool fullRange;
};

TEST(YuvView, LayoutsOfPlanarYuvAndGrayFormats) {
    // The shifts are powers of two: 4:1:1 has shiftX 2, a quarter of the width. An unspecified
    // range counts as limited, except for YUVJ420P, whose format itself implies full range.
    const LayoutCase cases[] = {
        {AV_PIX_FMT_YUV420P, AVCOL_RANGE_UNSPECIFIED, 3, 1, 1, 8, false},
        {AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_UNSPECIFIED, 3, 1, 1, 8, true},
        {AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, 3, 1, 1, 8, true},
        {AV_PIX_FMT_YUV422P10LE, AVCOL_RANGE_MPEG, 3, 1, 0, 10, false},
        {AV_PIX_FMT_YUV444P12LE, AVCOL_RANGE_MPEG, 3, 0, 0, 12, false},
        {AV_PIX_FMT_YUV411P, AVCOL_RANGE_MPEG, 3, 2, 0, 8, false},
        {AV_PIX_FMT_GRAY8, AVCOL_RANGE_JPEG, 1, 0, 0, 8, true},
        {AV_PIX_FMT_GRAY10LE, AVCOL_RANGE_MPEG, 1, 0, 0, 10, false},
        {AV_PIX_FMT_GRAY16LE, AVCOL_RANGE_MPEG, 1, 0, 0, 16, false},
        // Planar GBR: the planes as coded with the identity matrix, range as the picture says.
        {AV_PIX_FMT_GBRP, AVCOL_RANGE_JPEG, 3, 0, 0, 8, true},
        {AV_PIX_FMT_GBRP12LE, AVCOL_RANGE_MPEG, 3, 0, 0, 12, false},
    };
    for (const LayoutCase& c : cases) {
        const YuvLayout layout = LayoutOf(c.format, c.range);
        EXPECT_EQ(layout.components, c.components) << c.format;
        EXPECT_EQ(layout.chromaShiftX, c.shiftX) << c.format;
        EXPECT_EQ(layout.chromaShiftY, c.shiftY) << c.format;
        EXPECT_EQ(layout.bitDepth, c.depth) << c.format;
        EXPECT_EQ(layout.fullRange, c.fullRange) << c.format;
    }
}

TEST(YuvView, RefusesPackedRgbAlphaAndBigEndianFormats) {
    for (AVPixelFormat format :
         {AV_PIX_FMT_RGB24, AV_PIX_FMT_GBRAP, AV_PIX_FMT_GBRP10BE, AV_PIX_FMT_NV12, AV_PIX_FMT_YUVA420P,
          AV_PIX_FMT_YUV420P10BE, AV_PIX_FMT_YUYV422, AV_PIX_FMT_PAL8, AV_PIX_FMT_MONOBLACK,
          AV_PIX_FMT_GRAYF32LE, AV_PIX_FMT_NONE}) {
        EXPECT_THROW(LayoutOf(format, AVCOL_RANGE_UNSPECIFIED), ImageError) << format;
    }
}

TEST(YuvView, OddSizesRoundChromaUp) {
    YuvLayout layout;
    // The default layout halves both sides, so 5x3 luma needs (5 + 1) / 2 = 3 by (3 + 1) / 2 = 2
    // chroma samples, 6 bytes in all.
    const YuvImage image = YuvImage::Allocate(layout, 5, 3);
    EXPECT_EQ(image.PlaneWidth(1), 3u);
    EXPECT_EQ(image.PlaneHeight(2), 2u);
    EXPECT_EQ(image.planes[1].size(), 6u);
    EXPECT_NO_THROW(CheckPlanes(image.View()));
    // Adding 1 before the shift in 32 bits would wrap to 0 here, so the rounding up has to avoid
    // that overflow.
    EXPECT_EQ(ChromaSize(0xffffffffu, 1), 0x80000000u);
}

}  // namespace
}  // namespace Tessellix::Image
