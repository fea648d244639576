/*
 * Checks the transform list chosen for each EXIF orientation by applying it to a tiny picture and
 * comparing every pixel with a table of where it must come from. The table is written
 * independently of the transforms, so a wrong turn or mirror, or a wrong order of the two, shows
 * up as a misplaced value.
 */
#include "App/Encode/Orientation.h"

#include <gtest/gtest.h>

#include "App/Pixels/Transforms.h"

namespace Tessellix::Encode {
namespace {

// The transforms turn a picture stored with each EXIF orientation upright: the shown pixel (x, y)
// is the stored pixel that the orientation's definition (TIFF 6.0 / EXIF 2.3, tag 274) places there.
TEST(Orientation, TransformsShowEveryExifOrientationUpright) {
    constexpr uint32_t kW = 3, kH = 2;
    Image::RgbImage stored(kW, kH, 1, 8);
    for (uint32_t y = 0; y < kH; ++y) {
        for (uint32_t x = 0; x < kW; ++x) {
            // Each pixel gets its own value, 0 1 2 over 10 11 12, so no two positions can be
            // confused.
            stored.Row(y)[x] = static_cast<uint8_t>(10 * y + x);
        }
    }
    struct Expected {
        bool swapsAxes;
        // The stored (x, y) shown at (x, y) of the upright picture.
        uint32_t (*sourceX)(uint32_t x, uint32_t y);
        uint32_t (*sourceY)(uint32_t x, uint32_t y);
    };
    // Indexed by orientation; entry 0 only fills the place, and its null functions are not called
    // because the loop starts at 1. For orientation 6, shown (0, 0) comes from stored (0, 1),
    // value 10.
    const Expected expected[9] = {
        {false, nullptr, nullptr},
        {false, [](uint32_t x, uint32_t) { return x; }, [](uint32_t, uint32_t y) { return y; }},
        {false, [](uint32_t x, uint32_t) { return kW - 1 - x; }, [](uint32_t, uint32_t y) { return y; }},
        {false, [](uint32_t x, uint32_t) { return kW - 1 - x; },
         [](uint32_t, uint32_t y) { return kH - 1 - y; }},
        {false, [](uint32_t x, uint32_t) { return x; }, [](uint32_t, uint32_t y) { return kH - 1 - y; }},
        {true, [](uint32_t, uint32_t y) { return y; }, [](uint32_t x, uint32_t) { return x; }},
        {true, [](uint32_t, uint32_t y) { return y; }, [](uint32_t x, uint32_t) { return kH - 1 - x; }},
        {true, [](uint32_t, uint32_t y) { return kW - 1 - y; },
         [](uint32_t x, uint32_t) { return kH - 1 - x; }},
        {true, [](uint32_t, uint32_t y) { return kW - 1 - y; }, [](uint32_t x, uint32_t) { return x; }},
    };
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        const Image::RgbImage shown =
            Pixels::ApplyTransforms(stored, TransformsForExifOrientation(orientation), 1);
        const Expected& e = expected[orientation];
        // The sizes must hold before the pixel loop, since the source functions give valid stored
        // positions only within them.
        ASSERT_EQ(shown.Width(), e.swapsAxes ? kH : kW);
        ASSERT_EQ(shown.Height(), e.swapsAxes ? kW : kH);
        for (uint32_t y = 0; y < shown.Height(); ++y) {
            for (uint32_t x = 0; x < shown.Width(); ++x) {
                EXPECT_EQ(shown.Row(y)[x], stored.Row(e.sourceY(x, y))[e.sourceX(x, y)]) << x << "," << y;
            }
        }
    }
    // Values outside 1 to 8 give no transforms.
    EXPECT_TRUE(TransformsForExifOrientation(0).empty());
    EXPECT_TRUE(TransformsForExifOrientation(9).empty());
}

}  // namespace
}  // namespace Tessellix::Encode
