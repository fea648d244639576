// The reduced geometry must show exactly the pixels the original chain of transforms shows: each
// case applies a chain, then an edit, to a small picture with the image transforms the decoder
// uses, and compares with the transforms the geometry writes back.
#include "App/Edit/Orientation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "App/Image/ImageError.h"
#include "App/Pixels/Transforms.h"
#include "tests/Support/HeifTransforms.h"

namespace Tessellix::Edit {
namespace {

using Heif::HeifTransform;
using Test::Mirror;
using Test::Rotation;

// Gives each pixel its own index as its value, so a pixel moved, lost or repeated by a transform
// changes the picture. In a picture 12 wide, x = 3, y = 2 holds 2 * 12 + 3 = 27. Values stay
// distinct up to 65536 pixels, the range of one 16-bit sample.
Image::RgbImage Numbered(uint32_t width, uint32_t height) {
    Image::RgbImage image(width, height, 1, 16);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t value = y * width + x;
            image.Row(y)[2 * x] = uint8_t(value >> 8);
            image.Row(y)[2 * x + 1] = uint8_t(value);
        }
    }
    return image;
}

// A clean aperture that keeps `window` of a picture of width x height, written as a file would.
HeifTransform Clap(const Rect& window, uint32_t width, uint32_t height) {
    HeifTransform transform;
    transform.kind = HeifTransform::Crop;
    transform.crop.widthN = window.width;
    transform.crop.heightN = window.height;
    // The offset runs from the picture's centre to the window's, in halves because either centre
    // may fall between pixels. Window {2, 1, 6, 5} of 12x8 gives 4 + 6 - 12 = -2 here, one pixel
    // left, and 2 + 5 - 8 = -1 below, half a pixel up. Both terms are made signed before the
    // subtraction, or a negative offset would wrap.
    transform.crop.horizOffN = int32_t(2 * window.left + window.width) - int32_t(width);
    transform.crop.horizOffD = 2;
    transform.crop.vertOffN = int32_t(2 * window.top + window.height) - int32_t(height);
    transform.crop.vertOffD = 2;
    return transform;
}

bool SamePixels(const Image::RgbImage& a, const Image::RgbImage& b) {
    // Sizes come first: the loop reads rows of `b` by the height and row length of `a`. Channels
    // and depth must already agree.
    if (a.Width() != b.Width() || a.Height() != b.Height()) {
        return false;
    }
    for (uint32_t y = 0; y < a.Height(); ++y) {
        if (std::memcmp(a.Row(y), b.Row(y), a.RowBytes()) != 0) {
            return false;
        }
    }
    return true;
}

TEST(OrientationTest, GroupLaws) {
    for (int turns = 0; turns < 4; ++turns) {
        for (const bool mirrored : {false, true}) {
            // Turns count anticlockwise quarters. With the mirror flag they make eight
            // orientations, and the inverse is tried on both sides because the order of
            // composition matters.
            const Orientation o{turns, mirrored};
            EXPECT_TRUE(Then(o, Inverse(o)).IsIdentity());
            EXPECT_TRUE(Then(Inverse(o), o).IsIdentity());
        }
    }
    // 90 degrees clockwise is 270 anticlockwise, hence three quarter turns.
    EXPECT_EQ(Orientation::RotatedClockwise(90), (Orientation{3, false}));
    EXPECT_EQ(Orientation::RotatedClockwise(270), (Orientation{1, false}));
    // Mirroring top to bottom is a half turn and a left-right mirror.
    EXPECT_EQ(Orientation::MirroredTopBottom(), (Orientation{2, true}));
    EXPECT_EQ(Then(Orientation::MirroredLeftRight(), Orientation::MirroredLeftRight()), Orientation{});
}

struct ChainCase {
    const char* name;
    std::vector<HeifTransform> chain;
};

TEST(OrientationTest, ReducedChainShowsTheSamePixels) {
    // The sides differ, so a quarter turn that forgot to swap them would show.
    const uint32_t w = 12, h = 8;
    // Each clap is measured against the picture as it stands at that step: h by w after a quarter
    // turn, and 7x8 after the clap that leaves that size.
    const std::vector<ChainCase> cases = {
        {"none", {}},
        {"irot 90", {Rotation(90)}},
        {"irot 270 then imir 0", {Rotation(270), Mirror(0)}},
        {"imir 1 then irot 90", {Mirror(1), Rotation(90)}},
        {"clap then irot", {Clap({2, 1, 6, 5}, w, h), Rotation(90)}},
        {"irot then clap", {Rotation(90), Clap({1, 2, 5, 6}, h, w)}},
        {"irot, clap, imir, clap",
         {Rotation(270), Clap({0, 3, 7, 8}, h, w), Mirror(0), Clap({1, 1, 4, 5}, 7, 8)}},
    };
    const Image::RgbImage picture = Numbered(w, h);
    for (const ChainCase& c : cases) {
        const DisplayGeometry geometry = DisplayGeometry::FromTransforms(w, h, c.chain);
        const Image::RgbImage shown = Pixels::ApplyTransforms(picture, c.chain);
        EXPECT_TRUE(SamePixels(shown, Pixels::ApplyTransforms(picture, geometry.ToTransforms()))) << c.name;
        // The display size that info and the decode API report is the size of the picture shown.
        const Pixels::PictureSize size = Pixels::DisplaySize(w, h, c.chain);
        EXPECT_EQ(size.width, shown.Width()) << c.name;
        EXPECT_EQ(size.height, shown.Height()) << c.name;
        EXPECT_EQ(size.width, geometry.DisplayWidth()) << c.name;
        EXPECT_EQ(size.height, geometry.DisplayHeight()) << c.name;
        const std::vector<HeifTransform> written = geometry.ToTransforms();
        for (std::size_t i = 1; i < written.size(); ++i) {
            // Strictly rising kinds also mean that no kind is written twice, however long the
            // chain was. An empty or single-entry list has no pair to compare.
            EXPECT_LT(int(written[i - 1].kind), int(written[i].kind))
                << c.name << ": clap, irot, imir in order";
        }
    }
}

TEST(OrientationTest, EditsComposeWithWhatIsThere) {
    const uint32_t w = 10, h = 6;
    const Image::RgbImage picture = Numbered(w, h);
    // A fixed seed makes each run draw the same trials, so a reported trial number can be
    // reproduced. Adding or reordering draws changes the trials after that point.
    std::mt19937 random(7);
    const std::vector<HeifTransform> edits = {Rotation(90), Rotation(180), Rotation(270), Mirror(0),
                                              Mirror(1)};
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<HeifTransform> chain;
        DisplayGeometry geometry(w, h);
        for (int step = 0; step < 4; ++step) {
            if (random() % 3 == 0) {
                // The window is drawn in the picture as shown after the steps so far, so these
                // sizes must be read before the crop changes them.
                const uint32_t dw = geometry.DisplayWidth(), dh = geometry.DisplayHeight();
                // Adding 1 keeps both sides from being zero and lets the window reach the full
                // size.
                const uint32_t cw = 1 + random() % dw, ch = 1 + random() % dh;
                // With dw = 10 and cw = 4, left falls in 0 to 6. A window as wide as the picture
                // leaves only 0.
                const Rect window{uint32_t(random() % (dw - cw + 1)), uint32_t(random() % (dh - ch + 1)), cw,
                                  ch};
                chain.push_back(Clap(window, dw, dh));
                geometry.CropDisplay(window);
            } else {
                const HeifTransform& edit = edits[random() % edits.size()];
                // The chain and the geometry must receive the same step, or the final comparison
                // means nothing.
                chain.push_back(edit);
                geometry.Orient(edit.kind == HeifTransform::Turn ? Orientation{edit.rotation / 90, false}
                                : edit.mirrorAxis == 1           ? Orientation::MirroredLeftRight()
                                                                 : Orientation::MirroredTopBottom());
            }
        }
        const Image::RgbImage shown = Pixels::ApplyTransforms(picture, chain);
        ASSERT_TRUE(SamePixels(shown, Pixels::ApplyTransforms(picture, geometry.ToTransforms())))
            << "trial " << trial;
        const Pixels::PictureSize size = Pixels::DisplaySize(w, h, chain);
        ASSERT_EQ(size.width, shown.Width()) << "trial " << trial;
        ASSERT_EQ(size.height, shown.Height()) << "trial " << trial;
    }
}

TEST(OrientationTest, CropOutsideThePictureAsShownIsRefused) {
    DisplayGeometry geometry(100, 50);
    geometry.Orient(Orientation::RotatedClockwise(90));  // shown 50x100
    // Each crop works on a copy, so one that succeeds does not shrink the picture for the next.
    EXPECT_NO_THROW(DisplayGeometry(geometry).CropDisplay({0, 0, 50, 100}));
    // This window fits the picture as stored, not as shown.
    EXPECT_THROW(DisplayGeometry(geometry).CropDisplay({0, 0, 100, 50}), Image::ImageError);
    // One pixel too far: 1 + 50 is 51, past the shown width of 50.
    EXPECT_THROW(DisplayGeometry(geometry).CropDisplay({1, 0, 50, 1}), Image::ImageError);
    EXPECT_THROW(DisplayGeometry(geometry).CropDisplay({0, 0, 0, 1}), Image::ImageError);
    // In 32 bits, left + width wraps round to 1 here, so a plain check of that sum against 50
    // would let it through.
    EXPECT_THROW(DisplayGeometry(geometry).CropDisplay({UINT32_MAX, 0, 2, 1}), Image::ImageError);
}

}  // namespace
}  // namespace Tessellix::Edit
