#include "App/Encode/TileLayout.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace Tessellix::Encode {
namespace {

struct LayoutCase {
    uint32_t width;
    uint32_t height;
    uint32_t tileSize;  // 0: automatic
    bool even;          // 4:2:0 chroma
    TileLayout expected;
};

TEST(TileLayout, ChosenFromThePicture) {
    const LayoutCase cases[] = {
        // What HEVC takes as one picture is one coded image.
        {4032, 3024, 0, true, {true, 4032, 3024, 1, 1}},
        {1440, 960, 0, true, {true, 1440, 960, 1, 1}},
        {16888, 2110, 0, true, {true, 16888, 2110, 1, 1}},
        // Larger ones: tiles of about 2048, multiples of 64, as equal as the picture allows.
        {8640, 5760, 0, true, {false, 2176, 1920, 4, 3}},
        {16320, 12240, 0, true, {false, 2048, 2048, 8, 6}},
        {16890, 100, 0, true, {false, 2112, 128, 8, 1}},
        // A given size: what fits one tile is one coded image.
        {640, 480, 512, true, {false, 512, 512, 2, 1}},
        {512, 512, 512, true, {true, 512, 512, 1, 1}},
        // An odd size under subsampled chroma, or one below x265's smallest, is a grid of one tile.
        {517, 301, 0, true, {false, 518, 302, 1, 1}},
        {517, 301, 0, false, {true, 517, 301, 1, 1}},
        {5, 3, 0, true, {false, 16, 16, 1, 1}},
        // A given size cuts the last column and row.
        {700, 389, 256, true, {false, 256, 256, 3, 2}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " tile " +
                     std::to_string(c.tileSize));
        const TileLayout layout = ChooseTileLayout(c.width, c.height, c.tileSize, c.even, c.even);
        EXPECT_EQ(layout.single, c.expected.single);
        EXPECT_EQ(layout.tileWidth, c.expected.tileWidth);
        EXPECT_EQ(layout.tileHeight, c.expected.tileHeight);
        EXPECT_EQ(layout.columns, c.expected.columns);
        EXPECT_EQ(layout.rows, c.expected.rows);
        // Every tile starts inside the picture and together they cover it.
        EXPECT_LT(static_cast<uint64_t>(layout.columns - 1) * layout.tileWidth, c.width);
        EXPECT_GE(static_cast<uint64_t>(layout.columns) * layout.tileWidth, c.width);
        EXPECT_LT(static_cast<uint64_t>(layout.rows - 1) * layout.tileHeight, c.height);
        EXPECT_GE(static_cast<uint64_t>(layout.rows) * layout.tileHeight, c.height);
    }
}

TEST(TileLayout, RefusesWhatAGridCannotHold) {
    EXPECT_THROW(ChooseTileLayout(4200, 16, 16, true, true), std::invalid_argument);  // 263 across
    EXPECT_THROW(ChooseTileLayout(100, 100, 17, true, true), std::invalid_argument);
    EXPECT_THROW(ChooseTileLayout(100, 100, 8194, true, true), std::invalid_argument);
    EXPECT_THROW(ChooseTileLayout(0, 100, 0, true, true), std::invalid_argument);
}

}  // namespace
}  // namespace Tessellix::Encode
