/*
 * Checks the reading of HEIF files in its two steps: HeifFile opens a path under a set of limits,
 * and DescribePrimaryImage or DescribeImage then works out an image's kind, size, tiles,
 * transforms, colour and SPS. Sample files are compared with tables of expected values. For
 * refusals, ErrorOf runs both steps and turns a HeifError into text, in which the tests look for
 * the path and the problem. Crafted files come from a GridFileSpec that is valid by default and is
 * bent in one respect before BuildGridFile turns it into bytes. Item data is read only where a
 * test calls ReadItemData.
 */
#include "App/Heif/HeifFile.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "App/Heif/HeifImage.h"
#include "tests/App/Heif/HeifTestFiles.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Test {
namespace {

using Heif::CodedImage;
using Heif::DescribePrimaryImage;
using Heif::HeifError;
using Heif::HeifFile;
using Heif::HeifLimits;

// Gives the message of the HeifError thrown by opening or by describing, or an empty string when
// both succeed. A test that looks for a text in the result therefore also fails when a bad file is
// accepted. Exceptions of other types are not caught here and fail the calling test.
std::string ErrorOf(const std::string& path, const HeifLimits& limits = {}) {
    try {
        const HeifFile file(path, limits);
        DescribePrimaryImage(file);
    } catch (const HeifError& error) {
        return error.what();
    }
    return "";
}

// One row of expected geometry. Rows and columns are compared for grids only, so single images
// carry 0 there, and their tile size is that of the whole picture.
struct SampleFile {
    const char* name;
    CodedImage::Kind kind;
    uint32_t width, height, rows, columns, tileWidth, tileHeight;
    bool edgeTilesCut;
};

class SampleFiles : public ::testing::TestWithParam<SampleFile> {};

TEST_P(SampleFiles, PrimaryImageGeometry) {
    const SampleFile& expected = GetParam();
    const HeifFile file(HeifSample(expected.name));
    const CodedImage image = DescribePrimaryImage(file);
    EXPECT_EQ(image.kind, expected.kind);
    EXPECT_EQ(image.width, expected.width);
    EXPECT_EQ(image.height, expected.height);
    EXPECT_EQ(image.tileSize.width, expected.tileWidth);
    EXPECT_EQ(image.tileSize.height, expected.tileHeight);
    // True when the tiles cover more than the output. In photo.heic 4 columns of 64 make 256 for a
    // width of 232, and 3 rows make 192 for a height of 176. In grid_2x2.heic the tiles of 48x32
    // fit 96x64 exactly.
    EXPECT_EQ(image.EdgeTilesCut(), expected.edgeTilesCut);
    if (expected.kind == CodedImage::Grid) {
        EXPECT_EQ(image.grid.rows, expected.rows);
        EXPECT_EQ(image.grid.columns, expected.columns);
        EXPECT_EQ(image.tiles.size(), uint64_t(expected.rows) * expected.columns);
    }
    EXPECT_FALSE(image.hvcC.empty());
}

// The SPS of an image is read once, when it is described, for every user of the image: the
// coded size may differ from 'ispe' (a camera's thumbnail is coded 1664x1088 for 1616x1080).
TEST(HeifFile, DescribedImagesCarryTheirSps) {
    // For a grid the expected numbers are those of one tile as coded, not of the assembled
    // picture: photo.heic is 232x176, but its SPS says 64x64.
    const struct {
        const char* file;
        Heif::ItemId item;  // 0: the primary image
        uint32_t codedWidth, codedHeight, outputWidth, outputHeight, bitDepth;
    } cases[] = {
        {"heif/photo.heic", 0, 64, 64, 64, 64, 8},
        {"heif/slices_10bit.heic", 0, 64, 64, 64, 64, 10},
        {"heif/yuv420_12bit.heic", 0, 48, 32, 48, 32, 12},
        // x265 codes whole 8x8 blocks: 58x44 is coded 64x48 and cropped.
        {"heif/photo.heic", 16, 64, 48, 58, 44, 8},
        {"heif/xiaomi.heic", 0, 512, 512, 512, 512, 8},
        {"heif/Sony.HIF", 0, 2880, 1920, 2880, 1920, 10},
        {"heif/Sony.HIF", 11, 1664, 1088, 1664, 1088, 10},
    };
    for (const auto& c : cases) {
        // Samples may be absent. The loop passes over such a case and goes on, so the remaining
        // ones are still checked.
        if (!SampleAvailable(c.file)) {
            continue;
        }
        SCOPED_TRACE(std::string(c.file) + " item " + std::to_string(c.item));
        const HeifFile file(FindSample(c.file));
        const CodedImage image = Heif::DescribeImage(file, c.item != 0 ? c.item : file.Model().primaryId);
        // A problem with the SPS is kept as text in the description instead of being thrown, so it
        // has to be ruled out before the sizes mean anything.
        ASSERT_EQ(image.sps.error, "");
        EXPECT_EQ(image.sps.codedWidth, c.codedWidth);
        EXPECT_EQ(image.sps.codedHeight, c.codedHeight);
        EXPECT_EQ(image.sps.bitDepthLuma, c.bitDepth);
        // The output size is what the SPS leaves after its own cropping: item 16 of photo.heic
        // goes from 64x48 to 58x44. For item 11 of Sony.HIF it equals the coded size, so the
        // smaller 'ispe' size cannot be had from the SPS.
        EXPECT_EQ(image.sps.outputWidth, c.outputWidth);
        EXPECT_EQ(image.sps.outputHeight, c.outputHeight);
    }
}

// The fixtures, then the real files when they are there.
INSTANTIATE_TEST_SUITE_P(
    Heif, SampleFiles,
    ::testing::ValuesIn(AvailableCases(
        std::vector<SampleFile>{
            {"photo.heic", CodedImage::Grid, 232, 176, 3, 4, 64, 64, true},
            {"grid_2x2.heic", CodedImage::Grid, 96, 64, 2, 2, 48, 32, false},
            {"tile_larger.heic", CodedImage::Grid, 63, 47, 1, 1, 64, 48, true},
            {"slices_10bit.heic", CodedImage::Grid, 128, 128, 2, 2, 64, 64, false},
            {"single.heic", CodedImage::Single, 80, 48, 0, 0, 80, 48, false},
            {"mono.heic", CodedImage::Single, 32, 32, 0, 0, 32, 32, false},
            SampleFile{"pug.heic", CodedImage::Grid, 4032, 3024, 6, 8, 512, 512, true},
            SampleFile{"xiaomi.heic", CodedImage::Grid, 2592, 1944, 4, 6, 512, 512, true},
            SampleFile{"grid_960x640.heic", CodedImage::Grid, 960, 640, 2, 2, 480, 320, false},
            SampleFile{"empty_icc.heic", CodedImage::Grid, 1025, 900, 1, 1, 1026, 900, true},
            SampleFile{"200MP.heic", CodedImage::Grid, 16320, 12240, 24, 32, 512, 512, true},
            SampleFile{"autumn_1440x960.heic", CodedImage::Single, 1440, 960, 0, 0, 1440, 960, false},
            SampleFile{"zPug_3.heic", CodedImage::Single, 64, 64, 0, 0, 64, 64, false},
            SampleFile{"L_exif_xmp_iptc.heic", CodedImage::Single, 64, 64, 0, 0, 64, 64, false}},
        [](const SampleFile& f) { return "heif/" + std::string(f.name); })),
    [](const auto& testInfo) {
        // GoogleTest takes only letters, digits and underscores in parameter names, so photo.heic
        // becomes photo_heic. Two files whose names differ only in such characters would collide,
        // and names must be unique.
        std::string name = testInfo.param.name;
        for (char& c : name) {
            // The cast matters because isalnum is undefined for negative values, which a plain
            // char can hold.
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        }
        return name;
    });

TEST(HeifFile, TransformsAndColourOfTheFiles) {
    // A rotation of -1 marks a file that must have no transforms but must have an ICC profile. An
    // iccBytes of 0 means that the profile's size is not checked, not that there is no profile.
    const struct {
        const char* file;
        int rotation;
        std::size_t iccBytes;
    } cases[] = {{"photo.heic", 270, 0}, {"icc.heic", -1, 0}, {"pug.heic", 0, 536}, {"200MP.heic", 270, 0}};
    for (const auto& c : cases) {
        if (!HeifSampleThere(c.file)) {
            continue;
        }
        SCOPED_TRACE(c.file);
        const HeifFile file(HeifSample(c.file));
        const CodedImage image = DescribePrimaryImage(file);
        if (c.rotation < 0) {
            EXPECT_TRUE(image.transforms.empty());
            EXPECT_GT(image.colour.icc.size(), 128u);  // more than the header of a profile
            continue;
        }
        // A turn of 0 degrees, as in pug.heic, still counts as one transform and is not dropped
        // from the list.
        ASSERT_EQ(image.transforms.size(), 1u);
        EXPECT_EQ(image.transforms[0].kind, Heif::HeifTransform::Turn);
        EXPECT_EQ(image.transforms[0].rotation, c.rotation);
        if (c.iccBytes != 0) {
            EXPECT_EQ(image.colour.icc.size(), c.iccBytes);
        }
    }
}

TEST(HeifFile, DamagedFilesAreRefusedWithTheirName) {
    for (const std::string& path :
         SamplePaths({"heif/damaged_truncated.heic", "heif/damaged_property_size.heic",
                      "heif/damaged_iloc_past_end.heic"},
                     {"heif/truncated.heic", "heif/corrupted.heic"})) {
        const std::string& name = path;
        const std::string error = ErrorOf(path);
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the message begins with the path and a colon.
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << name << ": " << error;
        // The path and ": " take two characters more than the path alone, so at least three
        // characters of actual explanation must follow.
        EXPECT_GT(error.size(), path.size() + 4) << name;
    }
}

TEST(HeifFile, MissingFileIsNamed) {
    const std::string error = ErrorOf("/nonexistent/x.heic");
    EXPECT_NE(error.find("/nonexistent/x.heic: cannot open"), std::string::npos) << error;
}

// A single way to spoil the valid grid file, by bending its spec, by tightening a limit or by
// both, with a part of the message that must result. The default for `limit` changes nothing, so
// cases about the file alone can leave it out.
struct CraftedCase {
    const char* name;
    std::function<void(GridFileSpec&)> bend;
    const char* expectedProblem;
    std::function<void(HeifLimits&)> limit = [](HeifLimits&) {};
};

class CraftedFiles : public ::testing::TestWithParam<CraftedCase> {};

TEST_P(CraftedFiles, AreRefusedWithTheProblemNamed) {
    const CraftedCase& crafted = GetParam();
    // Unbent, the spec is a valid file: item 1 is a grid of one row and two columns whose 64x64
    // tiles are items 2 and 3, with an output 128 pixels wide. The cases below count on these
    // numbers.
    GridFileSpec spec;
    crafted.bend(spec);
    // The file is named after the case, so cases do not overwrite each other's files and a failing
    // one can be looked at afterwards.
    const std::string path = WriteTempFile(std::string(crafted.name) + ".heic", BuildGridFile(spec));
    HeifLimits limits;
    crafted.limit(limits);
    const std::string error = ErrorOf(path, limits);
    EXPECT_NE(error.find(crafted.expectedProblem), std::string::npos) << error;
    EXPECT_EQ(error.rfind(path, 0), 0u) << error;
}

// A file is refused with one message, so a case should break one rule only, or another problem may
// be reported first. Most numbers go just past a bound: oversized_grid asks for a width of 129
// where two tiles cover 128, and box_depth_limit allows 3 levels where 'ispe' sits at the fourth,
// inside 'meta', 'iprp' and 'ipco'.
INSTANTIATE_TEST_SUITE_P(
    Heif, CraftedFiles,
    ::testing::Values(
        CraftedCase{"extent_past_end", [](GridFileSpec& s) { s.tileOffsetShift = 1000; },
                    "reaches past the end of the file"},
        CraftedCase{"construction_method_2", [](GridFileSpec& s) { s.tileConstructionMethod = 2; },
                    "construction method 2 is not supported"},
        CraftedCase{"missing_dimg_item",
                    [](GridFileSpec& s) {
                        // The grid's second tile becomes item 9, while the file has items 1 to 3
                        // only.
                        s.dimg = {2, 9};
                    },
                    "to item 9, which does not exist"},
        CraftedCase{"repeated_reference",
                    [](GridFileSpec& s) {
                        // Item 1 already has a 'dimg' box for the same tiles. A second one is
                        // refused even though it says the same, since the order of the tiles comes
                        // from that list.
                        s.extraReferences = {{"dimg", 1, {2, 3}}};
                    },
                    "more than one 'dimg' reference box"},
        CraftedCase{"repeated_item", [](GridFileSpec& s) { s.tiles[1].id = 2; },
                    "item 2 is listed twice in 'iinf'"},
        CraftedCase{"self_reference",
                    [](GridFileSpec& s) {
                        // The type is 'thmb' and not 'dimg', so the rule against naming oneself is
                        // seen to reach beyond grid references.
                        s.extraReferences = {{"thmb", 2, {2}}};
                    },
                    "to itself"},
        CraftedCase{"cycle",
                    [](GridFileSpec& s) {
                        // The grid already refers to item 2, so a reference from item 2 back to
                        // item 1 closes a loop, which following the references would never leave.
                        s.extraReferences = {{"dimg", 2, {1}}};
                    },
                    "form a cycle"},
        CraftedCase{"grid_count_mismatch", [](GridFileSpec& s) { s.rows = 2; },
                    "2 rows and 2 columns but 2 'dimg' tiles"},
        CraftedCase{"oversized_grid", [](GridFileSpec& s) { s.outputWidth = 129; },
                    "larger than its tiles cover"},
        CraftedCase{"tile_size_mismatch", [](GridFileSpec& s) { s.tiles[1].width = 32; },
                    "tile item 3 is 32x64"},
        CraftedCase{"tile_config_mismatch", [](GridFileSpec& s) { s.tiles[1].hvcCProfile = 2; },
                    "another 'hvcC' configuration"},
        CraftedCase{"grid_descriptor_tail",
                    [](GridFileSpec& s) {
                        // The descriptor must end with the output size, and even extra bytes of
                        // zero are refused.
                        s.gridDescriptorTail = {0, 0};
                    },
                    "grid item 1: 'grid' box: 2 bytes after the output size"},
        CraftedCase{"ipma_version_2", [](GridFileSpec& s) { s.ipmaVersion = 2; },
                    "'ipma' box: version 2 is not supported"},
        CraftedCase{"ipma_unknown_flags", [](GridFileSpec& s) { s.ipmaFlags = 2; },
                    "'ipma' box: flags 2 are not supported"},
        CraftedCase{"missing_hvcC", [](GridFileSpec& s) { s.tiles[0].hasHvcC = false; }, "has no 'hvcC'"},
        CraftedCase{"missing_ispe", [](GridFileSpec& s) { s.tiles[1].hasIspe = false; }, "has no 'ispe'"},
        CraftedCase{"pixel_limit", [](GridFileSpec&) {},
                    "larger than the limit of 4000 pixels (--max-pixels raises it)",
                    [](HeifLimits& l) { l.maxPixels = 4000; }},
        CraftedCase{"tiles_past_pixel_limit",
                    [](GridFileSpec& s) {
                        // The output of 256 pixels is far below the limit of 5000, but both tiles
                        // still have to be decoded whole: 128x64 makes 8192 pixels. The limit must
                        // therefore hold for the tiles as well as for the output.
                        s.outputWidth = 16;
                        s.outputHeight = 16;
                    },
                    "tiles decode to 128x64 pixels, more than the limit of 5000 pixels",
                    [](HeifLimits& l) { l.maxPixels = 5000; }},
        // The decoder makes the pictures the SPS codes, whatever 'ispe' declares.
        CraftedCase{"coded_size_past_pixel_limit",
                    [](GridFileSpec& s) {
                        // Only the size in the SPS changes, and 'ispe' still declares 64x64. One
                        // such tile has 16,777,216 pixels against a limit of 1,000,000, so the
                        // first tile, item 2, is the one named.
                        for (TileSpec& tile : s.tiles) {
                            tile.codedWidth = tile.codedHeight = 4096;
                        }
                    },
                    "tile item 2 as coded (its SPS) of 4096x4096 pixels is larger than the limit of 1000000 "
                    "pixels",
                    [](HeifLimits& l) { l.maxPixels = 1000000; }},
        CraftedCase{
            "coded_tiles_past_pixel_limit",
            [](GridFileSpec& s) {
                // Each tile of 640x640 has 409,600 pixels and passes the limit of 500,000 alone.
                // Only the sum of the two, 819,200, exceeds it, so this case reaches the check of
                // the total and not that of the single tile.
                for (TileSpec& tile : s.tiles) {
                    tile.codedWidth = tile.codedHeight = 640;
                }
            },
            "tiles decode to 2 pictures of 409600 pixels as coded, more than the limit of 500000 pixels",
            [](HeifLimits& l) { l.maxPixels = 500000; }},
        // Each settable limit refuses a file that needs one more than it allows, naming its option.
        CraftedCase{"tile_limit", [](GridFileSpec&) {},
                    "1 rows and 2 columns of tiles, more than the limit of 1 tiles (--max-tiles raises it)",
                    [](HeifLimits& l) { l.maxTilesPerGrid = 1; }},
        CraftedCase{"item_limit", [](GridFileSpec&) {},
                    "'iinf' lists 3 items, more than the limit of 2 items (--max-items raises it)",
                    [](HeifLimits& l) { l.maxItems = 2; }},
        // The fixed bounds are as real: each refuses one more than it allows.
        CraftedCase{"extent_limit", [](GridFileSpec&) {}, "item 1 has 1 extents, more than the limit of 0",
                    [](HeifLimits& l) { l.maxExtentsPerItem = 0; }},
        CraftedCase{"property_limit", [](GridFileSpec&) {},
                    "'ipco' holds more properties than the limit of 5",
                    [](HeifLimits& l) { l.maxProperties = 5; }},
        CraftedCase{"string_limit", [](GridFileSpec& s) { s.gridName = "tiles"; },
                    "'infe' box: string of 5 bytes is longer than the limit of 4",
                    [](HeifLimits& l) { l.maxStringLength = 4; }},
        CraftedCase{"association_limit", [](GridFileSpec&) {},
                    "item 2 has 2 property associations, more than the limit of 1 property associations "
                    "(--max-associations raises it)",
                    [](HeifLimits& l) { l.maxAssociationsPerItem = 1; }},
        CraftedCase{"box_depth_limit", [](GridFileSpec&) {},
                    "'ispe' at offset 0 is nested 4 deep, more than the limit of 3 levels (--max-box-depth "
                    "raises it)",
                    [](HeifLimits& l) { l.maxBoxDepth = 3; }},
        // One profile associated with both tiles is held twice: 2 x 1000 bytes and the rest.
        CraftedCase{"metadata_limit_counts_shared_properties",
                    [](GridFileSpec& s) { s.sharedIccSize = 1000; },
                    "more than the limit of 1500 bytes (--max-metadata-bytes raises it), reached at the "
                    "properties of item 3",
                    [](HeifLimits& l) { l.maxMetadataBytes = 1500; }}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The counterpart of the refusals: the same builder yields a file that is accepted, so those cases
// fail through what they bend and not through the common spec.
TEST(HeifFile, CraftedGridIsAccepted) {
    GridFileSpec spec;
    spec.irot90 = true;
    spec.sharedPixiChannels = 1;
    const std::string path = WriteTempFile("valid_grid.heic", BuildGridFile(spec));
    const HeifFile file(path);
    const CodedImage image = DescribePrimaryImage(file);
    EXPECT_EQ(image.kind, CodedImage::Grid);
    EXPECT_EQ(image.width, 128u);
    // The order counts, since it decides which tile goes where in the grid.
    EXPECT_EQ(image.tiles, (std::vector<Heif::ItemId>{2, 3}));
    ASSERT_EQ(image.transforms.size(), 1u);
    EXPECT_EQ(image.transforms[0].rotation, 90);
    // Reading an item must return exactly that tile's bytes. Item 3 is the second tile, so an
    // offset that always led to the first one would show.
    EXPECT_EQ(file.ReadItemData(3), FakeTileData(3));
    EXPECT_EQ(file.Item(3).properties.pixiBitsPerChannel, (std::vector<uint8_t>{8}));
}

// The limit on metadata bytes also covers an item read whole into memory. Opening and describing
// do not load the tiles' data, so the same file passes both under a limit of 200 and is refused
// only when its 300 bytes are asked for.
TEST(HeifFile, ItemsReadWholeAreHeldToTheMetadataLimit) {
    GridFileSpec spec;
    spec.sharedSliceSize = 300;
    const std::string path = WriteTempFile("large_item.heic", BuildGridFile(spec));
    HeifLimits limits;
    limits.maxMetadataBytes = 200;
    const HeifFile file(path, limits);
    EXPECT_EQ(DescribePrimaryImage(file).tiles.size(), 2u);
    try {
        file.ReadItemData(2);
        // Reached only when the read did not throw, since a HeifError jumps to the handler below.
        ADD_FAILURE() << "an item of 300 bytes was read under a limit of 200";
    } catch (const HeifError& error) {
        EXPECT_NE(std::string(error.what()).find("item 2 holds 300 bytes, more than the limit of 200 bytes"),
                  std::string::npos)
            << error.what();
    }
}

// The cuts run from an empty file to one byte short of the whole. ErrorOf reads no item data, so
// even the last missing byte has to be noticed while opening or describing, not later during
// decoding.
TEST(HeifFile, EveryTruncationOfAValidFileIsRefusedCleanly) {
    const Bytes whole = BuildGridFile(GridFileSpec{});
    for (std::size_t size = 0; size < whole.size(); ++size) {
        // The same name is used in every round, so the file is overwritten and a single one
        // remains.
        const std::string path = WriteTempFile("cut.heic", Bytes(whole.begin(), whole.begin() + size));
        EXPECT_NE(ErrorOf(path), "") << "cut at " << size;
    }
}

}  // namespace
}  // namespace Tessellix::Test
