/*
 * Checks the HEIF writer by handing BuildHeifFile grids of made-up tile bytes and parsing the
 * result with the project's own reader, so no real codec is involved. SmallGrid gives a valid
 * starting point, which the tests use as it is, extend with alpha and thumbnail images, or alter
 * until a rule is broken. Accepted content is compared field by field with what went in; content
 * that HEIF cannot hold must raise std::invalid_argument.
 */
#include "App/Encode/HeifWriter.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Heif/HeifImage.h"
#include "App/Heif/HeifParser.h"

namespace Tessellix::Encode {
namespace {

// A 3x2 grid of 64x32 tiles over a 150x50 picture: the last column and row are cut.
GridImage SmallGrid() {
    GridImage grid;
    // Three columns of 64 make 192, so the last column shows 22 of its 64 pixels; two rows of 32
    // make 64, so the last row shows 18 of its 32.
    grid.width = 150;
    grid.height = 50;
    grid.tileWidth = 64;
    grid.tileHeight = 32;
    grid.columns = 3;
    grid.rows = 2;
    // The writer has to pass the decoder record on unread, so any bytes will do here.
    grid.record = {1, 2, 3, 4, 5};
    // Each tile has its own length, 10 to 15 bytes, and its own fill, 0xa0 to 0xa5, so swapped
    // tiles or a wrong offset show up in the comparison.
    for (uint8_t tile = 0; tile < 6; ++tile) {
        grid.tiles.push_back(std::vector<uint8_t>(10u + tile, static_cast<uint8_t>(0xa0 + tile)));
    }
    grid.colour.hasNclx = true;
    grid.colour.primaries = 1;
    grid.colour.transfer = 13;
    grid.colour.matrix = 6;
    grid.colour.fullRange = true;
    return grid;
}

TEST(HeifWriter, TheProjectReaderSeesTheGridAsWritten) {
    const GridImage grid = SmallGrid();
    const std::vector<uint8_t> file = BuildHeifFile(grid);
    const Heif::HeifFileModel model = Heif::ParseHeif(file.data(), file.size(), Heif::HeifLimits{});

    EXPECT_EQ(model.brands.major, "heic");
    EXPECT_EQ(model.brands.compatible, (std::vector<std::string>{"mif1", "heic"}));
    EXPECT_EQ(model.handler, "pict");
    // The grid itself and its six tiles.
    ASSERT_EQ(model.items.size(), 7u);
    const Heif::HeifItem& gridItem = model.items.at(model.primaryId);
    EXPECT_EQ(gridItem.type, "grid");
    EXPECT_FALSE(gridItem.hidden);
    ASSERT_TRUE(gridItem.location.has_value());
    // Construction method 1 puts the item's data in the 'idat' box, so its extent counts from the
    // start of idat and not of the file.
    EXPECT_EQ(gridItem.location->constructionMethod, 1);
    ASSERT_EQ(gridItem.location->extents.size(), 1u);
    const Heif::HeifExtent& descriptor = gridItem.location->extents[0];
    // Keeps the iterators below within idat.
    ASSERT_LE(descriptor.offset + descriptor.length, model.idat.size());
    const Heif::HeifImageGrid layout = Heif::ReadImageGrid(std::vector<uint8_t>(
        model.idat.begin() + static_cast<std::ptrdiff_t>(descriptor.offset),
        model.idat.begin() + static_cast<std::ptrdiff_t>(descriptor.offset + descriptor.length)));
    EXPECT_EQ(layout.columns, 3u);
    EXPECT_EQ(layout.rows, 2u);
    EXPECT_EQ(layout.outputWidth, 150u);
    EXPECT_EQ(layout.outputHeight, 50u);
    ASSERT_TRUE(gridItem.properties.ispe.has_value());
    EXPECT_EQ(gridItem.properties.ispe->width, 150u);
    EXPECT_TRUE(gridItem.properties.colour.hasNclx);
    EXPECT_EQ(gridItem.properties.colour.matrix, 6);
    EXPECT_TRUE(gridItem.properties.colour.fullRange);
    EXPECT_EQ(gridItem.properties.pixiBitsPerChannel, (std::vector<uint8_t>{8, 8, 8}));

    // One 'dimg' reference leads from the grid to all six tiles, rather than one reference for
    // each tile.
    ASSERT_EQ(model.references.size(), 1u);
    EXPECT_EQ(model.references[0].type, "dimg");
    EXPECT_EQ(model.references[0].from, model.primaryId);
    ASSERT_EQ(model.references[0].to.size(), 6u);
    // The order of the reference's targets is what places the tiles in the grid, row by row, so
    // target number tile must hold the bytes of grid.tiles[tile].
    for (std::size_t tile = 0; tile < 6; ++tile) {
        const Heif::HeifItem& item = model.items.at(model.references[0].to[tile]);
        EXPECT_EQ(item.type, "hvc1");
        EXPECT_TRUE(item.hidden);
        EXPECT_EQ(item.properties.hvcC, grid.record);
        ASSERT_TRUE(item.properties.ispe.has_value());
        // A tile states its full coded size even when the picture's edge cuts it; the cut follows
        // from the grid's output size alone.
        EXPECT_EQ(item.properties.ispe->width, 64u);
        EXPECT_EQ(item.properties.ispe->height, 32u);
        ASSERT_TRUE(item.location.has_value());
        ASSERT_EQ(item.location->extents.size(), 1u);
        const Heif::HeifExtent& extent = item.location->extents[0];
        // Unlike the grid's descriptor, a tile's extent counts from the start of the file, hence
        // the check against file.size() and the slice of file below.
        ASSERT_LE(extent.offset + extent.length, file.size());
        EXPECT_EQ(
            std::vector<uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(extent.offset),
                                 file.begin() + static_cast<std::ptrdiff_t>(extent.offset + extent.length)),
            grid.tiles[tile])
            << "tile " << tile;
    }
}

TEST(HeifWriter, WideGridsUse32BitOutputSizes) {
    GridImage grid = SmallGrid();
    // 70000 is past 65535, the most a 16-bit size can hold. With tiles 30000 wide, two columns
    // reach 60000 and three reach 90000, so the three columns are still all needed.
    grid.width = 70000;
    grid.tileWidth = 30000;
    const std::vector<uint8_t> file = BuildHeifFile(grid);
    const Heif::HeifFileModel model = Heif::ParseHeif(file.data(), file.size(), Heif::HeifLimits{});
    const Heif::HeifExtent& descriptor = model.items.at(model.primaryId).location->extents[0];
    // Four bytes of version, flags, rows and columns, then two sizes of four bytes each. With
    // 16-bit sizes it would be 8 bytes.
    ASSERT_EQ(descriptor.length, 12u);
    const Heif::HeifImageGrid layout = Heif::ReadImageGrid(std::vector<uint8_t>(
        model.idat.begin() + static_cast<std::ptrdiff_t>(descriptor.offset), model.idat.end()));
    EXPECT_EQ(layout.outputWidth, 70000u);
}

TEST(HeifWriter, RefusesGridsHeifCannotHold) {
    // Every case starts from its own copy of a grid the writer accepts.
    std::vector<GridImage> bad(7, SmallGrid());
    bad[0].columns = 4;  // a column of tiles wholly outside the picture
    bad[1].columns = 2;  // the tiles do not cover the picture
    // Five tiles for six places.
    bad[2].tiles.pop_back();
    // Without the decoder record the tiles could not be decoded.
    bad[3].record.clear();
    // A tile with no data, though the count of tiles is right.
    bad[4].tiles[2].clear();
    // The descriptor stores the number of columns less one in a single byte, so 256 is the most.
    // Tiles one pixel wide over a width of 257 keep the coverage rule satisfied.
    bad[5].columns = 257;
    bad[5].tileWidth = 1;
    bad[5].width = 257;
    bad[6].width = 0;
    for (std::size_t i = 0; i < bad.size(); ++i) {
        EXPECT_THROW(BuildHeifFile(bad[i]), std::invalid_argument) << "case " << i;
    }
}

// An alpha image belongs to an image of its size; a thumbnail's alpha needs the thumbnail.
TEST(HeifWriter, RefusesAlphaImagesThatDoNotFit) {
    GridImage alpha = SmallGrid();
    alpha.channels = 1;
    GridImage narrow = alpha;
    // At 140 the grid is still valid by itself, since two columns reach only 128 and the third is
    // needed. It can be refused only for not matching the 150 of its picture.
    narrow.width = 140;
    HeifContent good;
    good.primary = SmallGrid();
    good.alpha = alpha;
    good.thumbnail = SmallGrid();
    good.thumbnailAlpha = alpha;
    // Shows that the shared starting point is accepted, so each refusal below comes from the one
    // change made to it.
    EXPECT_NO_THROW(BuildHeifFile(good));
    std::vector<HeifContent> bad(4, good);
    bad[0].alpha = narrow;
    bad[1].thumbnailAlpha = narrow;
    // Leaves thumbnailAlpha with no thumbnail to belong to.
    bad[2].thumbnail.reset();
    // An alpha image must have a single channel.
    bad[3].thumbnailAlpha->channels = 3;
    for (std::size_t i = 0; i < bad.size(); ++i) {
        EXPECT_THROW(BuildHeifFile(bad[i]), std::invalid_argument) << "case " << i;
    }
}

// AV1 images: 'av01' items with 'av1C', the AVIF alpha URN, and the brands of the AVIF profile
// every coded image fits (seq_profile and seq_level_idx_0 read from each record).
TEST(HeifWriter, Av1ImagesAreAvifWithTheProfileBrandTheyFit) {
    struct Case {
        uint8_t colourProfile, colourLevel;
        const char* profileBrand;  // nullptr: neither
    };
    // The pairs sit on both sides of each limit: profile 0 keeps MA1B up to level 13 and moves to
    // MA1A at 14; profile 1 has MA1A at level 8 and nothing at 17; profile 2 has no brand even at
    // a low level.
    const Case cases[] = {{0, 8, "MA1B"}, {0, 13, "MA1B"},  {0, 14, "MA1A"},
                          {1, 8, "MA1A"}, {1, 17, nullptr}, {2, 8, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.colourProfile) + " " + std::to_string(c.colourLevel));
        // Builds the four bytes of an 'av1C' record. The second holds the profile in its top three
        // bits and the level in the lower five, so profile 1 with level 8 gives 0x28. In the
        // third, 0x10 is the monochrome flag, the only difference between 0x1c and 0x0c.
        const auto record = [](uint8_t profile, uint8_t level, bool monochrome) {
            return std::vector<uint8_t>{0x81, static_cast<uint8_t>(profile << 5 | level),
                                        static_cast<uint8_t>(monochrome ? 0x1c : 0x0c), 0};
        };
        HeifContent content;
        content.primary = SmallGrid();
        content.primary.codec = Codec::Av1;
        content.primary.record = record(c.colourProfile, c.colourLevel, false);
        GridImage alpha = SmallGrid();
        alpha.codec = Codec::Av1;
        alpha.channels = 1;
        // The alpha image stays at profile 0, level 8, which fits either brand, so the colour
        // image alone decides the outcome.
        alpha.record = record(0, 8, true);
        content.alpha = alpha;
        const std::vector<uint8_t> file = BuildHeifFile(content);
        const Heif::HeifFileModel model = Heif::ParseHeif(file.data(), file.size(), Heif::HeifLimits{});
        EXPECT_EQ(model.brands.major, "avif");
        // The comparison below is by order as well, so the profile brand has to come last.
        std::vector<std::string> brands = {"mif1", "avif", "miaf"};
        if (c.profileBrand != nullptr) {
            brands.push_back(c.profileBrand);
        }
        EXPECT_EQ(model.brands.compatible, brands);
        std::size_t coded = 0;
        for (const auto& [id, item] : model.items) {
            if (item.type == "av01") {
                ++coded;
                ASSERT_TRUE(item.properties.av1C.has_value());
                EXPECT_FALSE(item.properties.hvcC.has_value());
            }
            EXPECT_NE(item.type, "hvc1");
        }
        // Six tiles of the primary and six of its alpha; the two grid items have a type of their
        // own and are not counted.
        EXPECT_EQ(coded, 12u);
        // The check inside the loop runs only for items with auxC, so without this flag a file
        // with no alpha item would pass.
        bool alphaFound = false;
        for (const auto& [id, item] : model.items) {
            if (item.properties.auxC) {
                EXPECT_EQ(item.properties.auxC->urn, "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha");
                alphaFound = true;
            }
        }
        EXPECT_TRUE(alphaFound);
    }
    // One codec a file.
    HeifContent mixed;
    // The primary keeps SmallGrid's default codec. The alpha has the right size and a single
    // channel, so the differing codec is all there is to refuse.
    mixed.primary = SmallGrid();
    GridImage alpha = SmallGrid();
    alpha.codec = Codec::Av1;
    alpha.channels = 1;
    alpha.record = {0x81, 0x08, 0x1c, 0};
    mixed.alpha = alpha;
    EXPECT_THROW(BuildHeifFile(mixed), std::invalid_argument);
}

}  // namespace
}  // namespace Tessellix::Encode
