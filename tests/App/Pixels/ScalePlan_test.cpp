/*
 * Checks PlanScaledOutput, which reduces a chain of crops, turns and mirrors and a requested size
 * to one crop of the coded picture, the size to scale it to, and the turns to apply afterwards.
 * The first test sends a picture of numbered pixels both through the whole chain and through the
 * plan's crop and turns, and compares the two with Same. The others check ScaledSize, a turned
 * picture, and input that must be refused.
 */
#include "App/Pixels/ScalePlan.h"

#include <gtest/gtest.h>

#include "App/Image/ImageError.h"
#include "tests/Support/HeifTransforms.h"

namespace Tessellix::Pixels {
namespace {

using Tessellix::Test::Mirror;
using Tessellix::Test::Rotation;

// Only the numerators are set, and the denominators keep their defaults.
Image::DisplayTransform Clap(uint32_t width, uint32_t height, int32_t horizOff, int32_t vertOff) {
    Image::DisplayTransform transform;
    transform.kind = Image::DisplayTransform::Crop;
    transform.crop.widthN = width;
    transform.crop.heightN = height;
    transform.crop.horizOffN = horizOff;
    transform.crop.vertOffN = vertOff;
    return transform;
}

// Every pixel a value of its own, so that two pictures are equal only when each pixel went to the
// same place.
Image::RgbImage Numbered(uint32_t width, uint32_t height) {
    Image::RgbImage image(width, height, 3, 16);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint16_t* pixel = image.Row16(y) + 3 * x;
            pixel[0] = uint16_t(x);
            pixel[1] = uint16_t(y);
            pixel[2] = uint16_t(x * 31 + y);
        }
    }
    return image;
}

// The crop must lie inside the image, as nothing here checks it. Columns are multiplied by 3
// because a row is indexed by sample: left 3 starts at sample 9.
Image::RgbImage Cropped(const Image::RgbImage& image, const CropRectangle& crop) {
    Image::RgbImage out(crop.width, crop.height, 3, 16);
    for (uint32_t y = 0; y < crop.height; ++y) {
        for (uint32_t x = 0; x < crop.width * 3; ++x) {
            out.Row16(y)[x] = image.Row16(crop.top + y)[crop.left * 3 + x];
        }
    }
    return out;
}

// Sizes are compared first, so the loops stay inside both pictures. Both must have three 16-bit
// channels, as Numbered and Cropped make them.
bool Same(const Image::RgbImage& a, const Image::RgbImage& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) {
        return false;
    }
    for (uint32_t y = 0; y < a.Height(); ++y) {
        for (uint32_t x = 0; x < a.Width() * 3; ++x) {
            if (a.Row16(y)[x] != b.Row16(y)[x]) {
                return false;
            }
        }
    }
    return true;
}

// The plan's one crop of the coded picture followed by its turns gives what the transforms give
// one after the other, wherever in the chain the clean apertures are.
TEST(ScalePlan, OneCropAndTheTurnsMatchTheTransformChain) {
    struct Case {
        const char* what;
        std::vector<Image::DisplayTransform> transforms;
    };
    // Offsets count from the centre of the picture as it stands at that point of the chain. On
    // 9x7, Clap(5, 3, 1, 0) moves the centre from (4, 3) to (5, 3) and keeps columns 3 to 7 and
    // rows 2 to 4. After a quarter turn the same offsets refer to a 7x9 picture.
    const Case cases[] = {
        {"none", {}},
        {"clap", {Clap(5, 3, 1, 0)}},
        {"clap then 90", {Clap(5, 3, 1, -1), Rotation(90)}},
        {"90 then clap", {Rotation(90), Clap(3, 5, 1, 1)}},
        {"270 then clap", {Rotation(270), Clap(4, 4, -1, 1)}},
        {"180 then clap", {Rotation(180), Clap(6, 3, 1, 1)}},
        {"mirror 0 then clap", {Mirror(0), Clap(5, 2, -1, 2)}},
        {"mirror 1, 90, clap, 270, clap",
         {Mirror(1), Rotation(90), Clap(4, 6, 0, -1), Rotation(270), Clap(3, 2, 1, 0)}},
        {"clap, 90, mirror 1, clap", {Clap(7, 5, -1, 1), Rotation(90), Mirror(1), Clap(3, 4, 1, 0)}},
    };
    const Image::RgbImage picture = Numbered(9, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Image::RgbImage expected = ApplyTransforms(picture, c.transforms);
        // Asking for the displayed size itself scales nothing.
        const ScalePlan plan = PlanScaledOutput(9, 7, c.transforms, {expected.Width(), expected.Height()});
        EXPECT_EQ(plan.outputWidth, expected.Width());
        EXPECT_EQ(plan.outputHeight, expected.Height());
        // The scaled size is in coded orientation and the output size in displayed orientation:
        // for "clap then 90" they are 5x3 and 3x5.
        EXPECT_EQ(plan.scaledWidth, plan.crop.width);
        EXPECT_EQ(plan.scaledHeight, plan.crop.height);
        EXPECT_TRUE(Same(ApplyTransforms(Cropped(picture, plan.crop), plan.turns), expected));
    }
}

TEST(ScalePlan, SizesKeepTheAspectRatio) {
    struct Case {
        uint32_t width, height;
        ScaleRequest request;
        uint32_t outWidth, outHeight;
    };
    // A side of 0 sets no limit, otherwise the tighter side decides: 4032x3024 in 1000x100 is 4032
    // * 100 / 3024 = 133 wide. Small pictures grow, halves round up (512.5 to 513), and a side
    // that would round to 0 stays 1.
    const Case cases[] = {
        {4032, 3024, {512, 512}, 512, 384},  {3024, 4032, {512, 512}, 384, 512},
        {4032, 3024, {512, 0}, 512, 384},    {4032, 3024, {0, 300}, 400, 300},
        {4032, 3024, {1000, 100}, 133, 100}, {64, 64, {512, 256}, 256, 256},
        {10000, 10, {100, 100}, 100, 1},     {1025, 900, {0, 450}, 513, 450},
    };
    for (const Case& c : cases) {
        uint32_t width = 0, height = 0;
        ScaledSize(c.width, c.height, c.request, width, height);
        EXPECT_EQ(width, c.outWidth) << c.width << "x" << c.height;
        EXPECT_EQ(height, c.outHeight) << c.width << "x" << c.height;
    }
}

TEST(ScalePlan, TurnedPictureIsScaledAsCoded) {
    // 200MP.heic: coded 16320x12240 and turned by 270 degrees; 512 high on screen.
    const ScalePlan plan = PlanScaledOutput(16320, 12240, {Rotation(270)}, {512, 512});
    // On screen the picture is 12240x16320, so the height limits it and the width is 12240 * 512 /
    // 16320 = 384. Scaling comes before the turn, hence the swapped 512x384 below.
    EXPECT_EQ(plan.outputWidth, 384u);
    EXPECT_EQ(plan.outputHeight, 512u);
    EXPECT_EQ(plan.scaledWidth, 512u);
    EXPECT_EQ(plan.scaledHeight, 384u);
}

TEST(ScalePlan, InvalidTransformsAreRefused) {
    EXPECT_THROW(PlanScaledOutput(8, 8, {Clap(9, 8, 0, 0)}, {4, 4}), Image::ImageError);
    EXPECT_THROW(PlanScaledOutput(8, 8, {Rotation(45)}, {4, 4}), Image::ImageError);
    EXPECT_THROW(PlanScaledOutput(8, 8, {Mirror(2)}, {4, 4}), Image::ImageError);
    // Keeping the ratio at width 65535 would need a height of 65,535,000.
    EXPECT_THROW(PlanScaledOutput(1, 1000, {}, {65535, 0}), Image::ImageError);
    // Here the width would be 65535 times 2^30, far beyond 32 bits, so it must be refused and not
    // wrap to a small size.
    EXPECT_THROW(PlanScaledOutput(1u << 30, 1, {}, {0, 65535}), Image::ImageError);
}

}  // namespace
}  // namespace Tessellix::Pixels
