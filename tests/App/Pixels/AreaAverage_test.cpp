#include "App/Pixels/AreaAverage.h"

#include <cstring>

#include <gtest/gtest.h>

#include "App/Image/ImageError.h"

namespace Tessellix::Pixels {
namespace {

// Rows of one sample each, averaged as the areas they cover say, to the nearest.
TEST(AreaAverage, EachOutputIsTheMeanOfTheAreaItCovers) {
    struct Case {
        std::vector<uint8_t> row;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {{10, 21}, {16}},                       // two into one: their mean, not the second
        {{0, 0, 255}, {85}},                    // the edges count as the middle does
        {{0, 255, 0}, {85, 85}},                // a sample split between two outputs
        {{0, 0, 0, 0, 0, 255}, {0, 85}},        // whole blocks
        {{9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, {9}},  // a flat row stays flat
    };
    for (const Case& c : cases) {
        const auto width = static_cast<uint32_t>(c.row.size());
        const auto outWidth = static_cast<uint32_t>(c.expected.size());
        const PixelRows out = AreaAverage(c.row.data(), width, width, 1, 1, 1, outWidth, 1, 64);
        EXPECT_EQ(std::vector<uint8_t>(out.bytes.begin(), out.bytes.begin() + outWidth), c.expected)
            << int(c.row.size()) << " samples";
    }
}

// Interleaved 16-bit samples averaged channel by channel, down as well as across, with the spare rows
// asked for.
TEST(AreaAverage, ChannelsAndRowsAreAveragedApart) {
    const uint16_t samples[2][4] = {{1000, 60000, 3000, 0}, {5000, 0, 7000, 65535}};  // 2x2 pixels of 2
    const PixelRows out =
        AreaAverage(reinterpret_cast<const uint8_t*>(samples), sizeof samples[0], 2, 2, 2, 2, 1, 1, 16, 2);
    ASSERT_EQ(out.bytes.size(), 16u * 3);
    uint16_t result[2] = {};
    std::memcpy(result, out.bytes.data(), sizeof result);
    EXPECT_EQ(result[0], 4000);
    EXPECT_EQ(result[1], 31384);  // (60000 + 0 + 0 + 65535) / 4, rounded
}

TEST(AreaAverage, GrowingAndBadShapesAreRefused) {
    const uint8_t row[4] = {};
    EXPECT_THROW(AreaAverage(row, 4, 4, 1, 1, 1, 5, 1, 64), Image::ImageError);
    EXPECT_THROW(AreaAverage(row, 4, 4, 1, 1, 1, 0, 1, 64), Image::ImageError);
    EXPECT_THROW(AreaAverage(row, 4, 4, 1, 1, 3, 2, 1, 64), Image::ImageError);
    EXPECT_THROW(AreaAverage(row, 4, 4, 1, 1, 1, 2, 1, 1), Image::ImageError);
}

}  // namespace
}  // namespace Tessellix::Pixels
