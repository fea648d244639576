/*
 * Checks rotating, mirroring and cropping of pictures against small hand-written grids. Gray and
 * RowsOf turn nested rows of numbers into a one-channel picture and back, so a table entry reads
 * as the picture before and after its list of transforms. The remaining tests call ApplyTransform
 * or ClapRectangle directly, for multi-channel pixels, for many threads and for parameters that
 * must be refused with ImageError.
 */
#include "App/Pixels/Transforms.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Image/ImageError.h"
#include "tests/Support/HeifTransforms.h"

namespace Tessellix::Pixels {
namespace {

using Image::CleanAperture;
using Image::DisplayTransform;
using Test::Mirror;
using Test::Rotation;
using Rows = std::vector<std::vector<int>>;

// Width is taken from the first row, so there must be at least one row, and no later row may be
// shorter. Values are cut to a byte.
Image::RgbImage Gray(const Rows& rows) {
    Image::RgbImage image(static_cast<uint32_t>(rows[0].size()), static_cast<uint32_t>(rows.size()), 1, 8);
    for (uint32_t y = 0; y < image.Height(); ++y) {
        for (uint32_t x = 0; x < image.Width(); ++x) {
            image.Row(y)[x] = static_cast<uint8_t>(rows[y][x]);
        }
    }
    return image;
}

Rows RowsOf(const Image::RgbImage& image) {
    Rows rows(image.Height(), std::vector<int>(image.Width()));
    for (uint32_t y = 0; y < image.Height(); ++y) {
        for (uint32_t x = 0; x < image.Width(); ++x) {
            rows[y][x] = image.Row(y)[x];
        }
    }
    return rows;
}

// Leaves the size denominators and the vertical offset as CleanAperture sets them; the expected
// grids hold only with denominators of 1 and no vertical offset.
DisplayTransform Clap(uint32_t w, uint32_t h, int32_t offN, uint32_t offD) {
    DisplayTransform t;
    t.kind = DisplayTransform::Crop;
    t.crop.widthN = w;
    t.crop.heightN = h;
    t.crop.horizOffN = offN;
    t.crop.horizOffD = offD;
    return t;
}

struct TransformCase {
    const char* name;
    std::vector<DisplayTransform> transforms;
    Rows source;
    Rows expected;
};

class TransformsTest : public ::testing::TestWithParam<TransformCase> {};

TEST_P(TransformsTest, GivesThePictureAsMeantToBeSeen) {
    const TransformCase& param = GetParam();
    EXPECT_EQ(RowsOf(ApplyTransforms(Gray(param.source), param.transforms)), param.expected);
}

// No value repeats within a grid, so a wrong result shows where each pixel went.
const Rows k3x2 = {{1, 2, 3}, {4, 5, 6}};
const Rows k4x4 = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};

// An aperture is centred, then shifted: two of four columns start at (4 - 2) / 2 = 1, or at 0 with
// offset -1, and three of four start at 0.5, which rounds up to 1. The pairs given in both orders
// have different results, which pins the list to being applied front to back. The names become
// test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Transforms, TransformsTest,
    ::testing::Values(
        TransformCase{"None", {}, k3x2, k3x2}, TransformCase{"Irot0", {Rotation(0)}, k3x2, k3x2},
        TransformCase{"Irot90Anticlockwise", {Rotation(90)}, k3x2, {{3, 6}, {2, 5}, {1, 4}}},
        TransformCase{"Irot180", {Rotation(180)}, k3x2, {{6, 5, 4}, {3, 2, 1}}},
        TransformCase{"Irot270", {Rotation(270)}, k3x2, {{4, 1}, {5, 2}, {6, 3}}},
        TransformCase{"Imir0ExchangesTopAndBottom", {Mirror(0)}, k3x2, {{4, 5, 6}, {1, 2, 3}}},
        TransformCase{"Imir1ExchangesLeftAndRight", {Mirror(1)}, k3x2, {{3, 2, 1}, {6, 5, 4}}},
        TransformCase{"ClapCentre", {Clap(2, 2, 0, 1)}, k4x4, {{6, 7}, {10, 11}}},
        TransformCase{"ClapOffsetLeft", {Clap(2, 2, -1, 1)}, k4x4, {{5, 6}, {9, 10}}},
        TransformCase{
            "ClapHalfPixelRoundsUp", {Clap(3, 3, 0, 1)}, k4x4, {{6, 7, 8}, {10, 11, 12}, {14, 15, 16}}},
        TransformCase{"ClapWhole", {Clap(4, 4, 0, 1)}, k4x4, k4x4},
        TransformCase{"RotateThenMirror", {Rotation(90), Mirror(0)}, k3x2, {{1, 4}, {2, 5}, {3, 6}}},
        TransformCase{"MirrorThenRotate", {Mirror(0), Rotation(90)}, k3x2, {{6, 3}, {5, 2}, {4, 1}}},
        TransformCase{"CropThenRotate", {Clap(2, 2, 1, 1), Rotation(90)}, k4x4, {{8, 12}, {7, 11}}},
        TransformCase{"RotateThenCrop", {Rotation(90), Clap(2, 2, 1, 1)}, k4x4, {{11, 15}, {10, 14}}}),
    [](const ::testing::TestParamInfo<TransformCase>& testCase) { return std::string(testCase.param.name); });

TEST(Transforms, WholePixelsOfSixteenBitRgbMove) {
    Image::RgbImage image(3, 1, 3, 16);
    for (int i = 0; i < 9; ++i) {
        image.Row16(0)[i] = static_cast<uint16_t>(1000 * i + 1);
    }
    const Image::RgbImage rotated = ApplyTransform(image, Rotation(90));
    ASSERT_EQ(rotated.Width(), 1u);
    ASSERT_EQ(rotated.Height(), 3u);
    for (uint32_t y = 0; y < 3; ++y) {
        for (int c = 0; c < 3; ++c) {
            // An anticlockwise quarter turn puts the rightmost pixel on top: row 0 takes samples
            // 6, 7 and 8 in their old order, so a pixel's channels move together.
            EXPECT_EQ(rotated.Row16(y)[c], image.Row16(0)[(2 - y) * 3 + c]);
        }
    }
}

TEST(Transforms, LargePictureRotatesTheSameOnManyThreads) {
    // Neither the 77 rows nor the 131 rows after turning divide by 8, so the threads cannot all
    // get equal shares.
    Image::RgbImage image(131, 77, 3, 8);
    for (uint32_t y = 0; y < image.Height(); ++y) {
        for (std::size_t i = 0; i < image.RowBytes(); ++i) {
            image.Row(y)[i] = static_cast<uint8_t>(y * 31 + i);
        }
    }
    const Image::RgbImage once = ApplyTransform(image, Rotation(270), 1);
    const Image::RgbImage threaded = ApplyTransform(image, Rotation(270), 8);
    // 270 and 90 degrees make a full turn, so this has to restore the picture byte for byte.
    const Image::RgbImage back = ApplyTransform(threaded, Rotation(90), 8);
    for (uint32_t y = 0; y < once.Height(); ++y) {
        ASSERT_EQ(0, std::memcmp(once.Row(y), threaded.Row(y), once.RowBytes()));
    }
    for (uint32_t y = 0; y < image.Height(); ++y) {
        ASSERT_EQ(0, std::memcmp(image.Row(y), back.Row(y), image.RowBytes()));
    }
}

TEST(Transforms, RefusesInvalidClap) {
    const Image::RgbImage image = Gray(k4x4);
    // For two of four columns the left edge is 1 plus the offset: offset 2 needs columns 3 and 4
    // where the last is 3, and offset -2 begins at -1.
    const std::vector<CleanAperture> invalid = {
        Clap(5, 2, 0, 1).crop,                  // wider than the picture
        Clap(2, 2, 2, 1).crop,                  // pushed past the right edge
        Clap(2, 2, -2, 1).crop,                 // pushed past the left edge
        Clap(0, 2, 0, 1).crop,                  // empty
        Clap(2, 2, 0, 0).crop,                  // zero denominator
        CleanAperture{1, 3, 2, 1, 0, 1, 0, 1},  // a third of a pixel wide rounds to nothing
    };
    for (const CleanAperture& clap : invalid) {
        DisplayTransform t;
        t.kind = DisplayTransform::Crop;
        t.crop = clap;
        EXPECT_THROW(ApplyTransform(image, t), Image::ImageError) << clap.widthN << " " << clap.horizOffN;
    }
    CleanAperture tall = Clap(2, 2, 0, 1).crop;
    tall.vertOffN = 3;
    EXPECT_THROW(ClapRectangle(tall, 4, 4), Image::ImageError);
    // INT32_MIN has no positive counterpart in 32 bits, so this offset must be refused without the
    // edge arithmetic wrapping back into range.
    CleanAperture huge = Clap(2, 2, 0, 1).crop;
    huge.horizOffN = INT32_MIN;
    huge.horizOffD = 1;
    EXPECT_THROW(ClapRectangle(huge, 4, 4), Image::ImageError);
}

TEST(Transforms, RefusesInvalidAnglesAndAxes) {
    const Image::RgbImage image = Gray(k3x2);
    EXPECT_THROW(ApplyTransform(image, Rotation(45)), Image::ImageError);
    EXPECT_THROW(ApplyTransform(image, Mirror(2)), Image::ImageError);
}

}  // namespace
}  // namespace Tessellix::Pixels
