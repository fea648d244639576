/*
 * Checks that crops, turns and mirrors applied to planar pictures on their way into a Y4M file put
 * each sample in its right place. Tiny pictures with known samples are written, and the file is
 * read back as raw bytes, split into header and samples. Gray results are also held against the
 * RGB path, so that the two kinds of output cannot drift apart. Chroma is tested separately, both
 * for turning along with luma and for the cases that must raise an error.
 */
#include "App/Decode/TransformedY4m.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Image/ImageError.h"
#include "App/Pixels/Transforms.h"
#include "tests/Support/HeifTransforms.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Test {
namespace {

using Heif::HeifTransform;

HeifTransform Crop(uint32_t width, uint32_t height, int32_t horizontalOffset) {
    HeifTransform transform;
    transform.kind = HeifTransform::Crop;
    // Each value is a fraction over 1, and the offset counts from the centred position. A 1-wide
    // crop of a 3-wide picture with offset 1 starts at (3 - 1) / 2 + 1 = 2, the right column.
    transform.crop = {width, 1, height, 1, horizontalOffset, 1, 0, 1};
    return transform;
}

// The samples after the FRAME line, and the header.
std::pair<std::string, std::vector<uint8_t>> WriteAndRead(const Image::YuvImage& image,
                                                          const std::vector<HeifTransform>& transforms) {
    const std::string path = ScratchPath("transformed.y4m");
    Decode::WriteTransformedY4mFile(image.View(), transforms, path);
    const std::vector<unsigned char> bytes = ReadBinaryFile(path);
    const std::string text(bytes.begin(), bytes.end());
    // The match starts at the newline that ends the header and is 7 characters long, so the
    // samples begin at frame + 7. This holds for a file of one frame whose FRAME line has no
    // parameters.
    const std::size_t frame = text.find("\nFRAME\n");
    return {text.substr(0, text.find('\n')), std::vector<uint8_t>(bytes.begin() + frame + 7, bytes.end())};
}

// 3x2 gray:  1 2 3
//            4 5 6
Image::YuvImage SmallGray() {
    Image::YuvLayout layout;
    layout.components = 1;
    Image::YuvImage image = Image::YuvImage::Allocate(layout, 3, 2);
    // This replaces the plane's whole storage, so the list must have exactly width * height
    // samples, row after row.
    image.planes[0] = {1, 2, 3, 4, 5, 6};
    return image;
}

// The same transforms through the RGB path that PNG and JPEG output take, as one gray plane.
std::vector<uint8_t> TransformedAsRgb(const Image::YuvImage& gray,
                                      const std::vector<HeifTransform>& transforms) {
    const std::vector<uint8_t>& plane = gray.planes[0];
    Image::RgbImage image(gray.width, gray.height, 1, 8);
    for (uint32_t y = 0; y < gray.height; ++y) {
        std::copy_n(plane.data() + y * gray.width, gray.width, image.Row(y));
    }
    const Image::RgbImage out = Pixels::ApplyTransforms(image, transforms, 1);
    std::vector<uint8_t> samples;
    for (uint32_t y = 0; y < out.Height(); ++y) {
        // With one 8-bit channel the width is also the number of sample bytes in a row. Going row
        // by row leaves out any padding.
        samples.insert(samples.end(), out.Row(y), out.Row(y) + out.Width());
    }
    return samples;
}

// Turns are anticlockwise: after 90 degrees the right column, 3 6, is the top row. The combined
// case also fixes the order, since mirroring first and turning second would give 6 3 5 2 4 1.
TEST(TransformedY4m, RotationsAndMirrorsMoveEverySample) {
    const struct {
        const char* name;
        std::vector<HeifTransform> transforms;
        const char* size;
        std::vector<uint8_t> samples;
    } cases[] = {
        {"none", {}, "W3 H2", {1, 2, 3, 4, 5, 6}},
        {"irot 90", {Rotation(90)}, "W2 H3", {3, 6, 2, 5, 1, 4}},
        {"irot 180", {Rotation(180)}, "W3 H2", {6, 5, 4, 3, 2, 1}},
        {"irot 270", {Rotation(270)}, "W2 H3", {4, 1, 5, 2, 6, 3}},
        {"imir 0", {Mirror(0)}, "W3 H2", {4, 5, 6, 1, 2, 3}},
        {"imir 1", {Mirror(1)}, "W3 H2", {3, 2, 1, 6, 5, 4}},
        {"irot 90 then imir 0", {Rotation(90), Mirror(0)}, "W2 H3", {1, 4, 2, 5, 3, 6}},
        {"clap of the right column", {Crop(1, 2, 1)}, "W1 H2", {3, 6}},
    };
    for (const auto& c : cases) {
        const auto [header, samples] = WriteAndRead(SmallGray(), c.transforms);
        EXPECT_NE(header.find(c.size), std::string::npos) << c.name << ": " << header;
        EXPECT_EQ(samples, c.samples) << c.name;
        EXPECT_EQ(samples, TransformedAsRgb(SmallGray(), c.transforms))
            << c.name << ": the PNG/JPEG path differs";
    }
}

TEST(TransformedY4m, ChromaPlanesTurnWithLuma) {
    // The 2x1 chroma planes become 1x2, and the right sample comes out on top: 10 20 turns into 20
    // 10. Behind the 8 luma samples lie 2 of each chroma plane.
    Image::YuvImage image = Image::YuvImage::Allocate(Image::YuvLayout{}, 4, 2);  // 4:2:0, chroma 2x1
    image.planes[1] = {10, 20};
    image.planes[2] = {30, 40};
    const auto [header, samples] = WriteAndRead(image, {Rotation(90)});
    EXPECT_NE(header.find("W2 H4"), std::string::npos) << header;
    ASSERT_EQ(samples.size(), 8u + 2 + 2);
    EXPECT_EQ(std::vector<uint8_t>(samples.begin() + 8, samples.end()),
              (std::vector<uint8_t>{20, 10, 40, 30}));
}

// In 4:2:0 columns 0 and 1 share a chroma sample, so a picture that begins at column 1 would split
// that pair.
TEST(TransformedY4m, WhatSubsampledChromaCannotShowExactlyIsRefused) {
    const std::string path = ScratchPath("refused.y4m");
    const Image::YuvImage yuv420 = Image::YuvImage::Allocate(Image::YuvLayout{}, 4, 4);
    // A 2-wide window centred on a 4-wide picture, moved by 1: it starts at column 2 - 1 = 1.
    EXPECT_THROW(Decode::WriteTransformedY4mFile(yuv420.View(), {Crop(2, 4, 0), Crop(1, 4, 0)}, path),
                 Image::ImageError);
    Image::YuvLayout layout422;
    // Chroma is now half as wide but of full height. A quarter turn would make it full width and
    // half height, which this layout cannot hold, while a half turn keeps its shape.
    layout422.chromaShiftY = 0;
    const Image::YuvImage yuv422 = Image::YuvImage::Allocate(layout422, 4, 4);
    EXPECT_THROW(Decode::WriteTransformedY4mFile(yuv422.View(), {Rotation(90)}, path), Image::ImageError);
    EXPECT_NO_THROW(Decode::WriteTransformedY4mFile(yuv422.View(), {Rotation(180)}, path));
}

}  // namespace
}  // namespace Tessellix::Test
