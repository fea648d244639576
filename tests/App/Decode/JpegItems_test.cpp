// JPEG-coded image items ('jpeg'): alone, as a thumbnail and as the tiles of a grid, decoded as
// libjpeg decodes each stream to RGB (the project's JPEG reader, which has libjpeg convert the
// colours, is the reference: the decode goes through YCbCr planes and the shared YCbCr-to-RGB step).
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Formats/JpegReader.h"
#include "App/Heif/HeifFile.h"
#include "tests/Support/CommandRun.h"
#include "tests/Support/PngPixels.h"
#include "tests/Support/TestData.h"

namespace Tessellix {
namespace {

using Tessellix::Test::FixturePath;
using Tessellix::Test::RunTool;
using Tessellix::Test::ScratchPath;

// The item's stream decoded by libjpeg, through a file of its own.
Image::RgbImage LibjpegPicture(const Heif::HeifFile& file, Heif::ItemId id) {
    const std::vector<uint8_t> data = file.ReadItemData(id);
    const std::string path = ScratchPath("item-" + std::to_string(id) + ".jpg");
    FILE* out = std::fopen(path.c_str(), "wb");
    EXPECT_NE(out, nullptr);
    if (out != nullptr) {
        EXPECT_EQ(std::fwrite(data.data(), 1, data.size(), out), data.size());
        std::fclose(out);
    }
    return Formats::ReadJpegFile(path);
}

// The largest difference of the PNG's samples from the pictures laid out `columns` to a row in
// cells of `cellWidth` x `cellHeight`.
uint32_t LargestDifference(const Tessellix::Test::PngPixels& png, const std::vector<Image::RgbImage>& cells,
                           uint32_t columns, uint32_t cellWidth, uint32_t cellHeight) {
    uint32_t worst = 0;
    for (uint32_t y = 0; y < png.height; ++y) {
        for (uint32_t x = 0; x < png.width; ++x) {
            const Image::RgbImage& cell = cells[(y / cellHeight) * columns + x / cellWidth];
            for (int c = 0; c < png.channels; ++c) {
                const uint32_t theirs = cell.Row(y % cellHeight)[(x % cellWidth) * 3 + uint32_t(c)];
                const uint32_t mine = png.At(x, y, c);
                worst = std::max(worst, mine > theirs ? mine - theirs : theirs - mine);
            }
        }
    }
    return worst;
}

TEST(JpegItems, GridTilesAreComposedAsLibjpegDecodesThem) {
    const std::string path = FixturePath("heif/jpeg_grid.heic");
    const Heif::HeifFile file(path);
    std::vector<Image::RgbImage> tiles;
    for (const Heif::ItemId id : file.References(1, "dimg")) {
        tiles.push_back(LibjpegPicture(file, id));
    }
    ASSERT_EQ(tiles.size(), 4u);
    const std::string output = ScratchPath("jpeg_grid.png");
    const Tessellix::Test::CommandRun run = RunTool("decode " + path + " " + output);
    ASSERT_EQ(run.status, 0) << run.err;
    const Tessellix::Test::PngPixels png = Tessellix::Test::ReadPngPixels(output);
    ASSERT_EQ(png.width, 120u);  // the last column and row of tiles cut
    ASSERT_EQ(png.height, 90u);
    ASSERT_EQ(png.channels, 3);
    EXPECT_LE(LargestDifference(png, tiles, 2, 64, 48), 1u);

    const Tessellix::Test::CommandRun info = RunTool("info --json " + path);
    EXPECT_NE(info.out.find("\"codec\":\"jpeg\""), std::string::npos) << info.out;
}

TEST(JpegItems, ThumbnailsAreDecodedAsLibjpegDecodesThem) {
    for (const char* name : {"heif/jpeg_grid.heic", "heif/thumbnail_jpeg.heic"}) {
        const std::string path = FixturePath(name);
        const Heif::HeifFile file(path);
        const Heif::ItemId thumbnail = file.Model().itemOrder.back();
        const Image::RgbImage reference = LibjpegPicture(file, thumbnail);
        const std::string output = ScratchPath("jpeg_thumbnail.png");
        const Tessellix::Test::CommandRun run = RunTool("decode --thumbnail " + path + " " + output);
        ASSERT_EQ(run.status, 0) << name << ": " << run.err;
        const Tessellix::Test::PngPixels png = Tessellix::Test::ReadPngPixels(output);
        ASSERT_EQ(png.width, reference.Width()) << name;
        EXPECT_LE(LargestDifference(png, {reference}, 1, png.width, png.height), 1u) << name;
        const Tessellix::Test::CommandRun info = RunTool("info " + path);
        EXPECT_NE(info.out.find("coded image (jpeg), JPEG, decodable: yes"), std::string::npos) << info.out;
    }
}

// jpeg_tables.heic is jpeg_grid.heic's grid with the tiles' shared tables in one 'jpgC' (after an
// SOI, the tiles' data without one) and its thumbnail's tables in another (without an SOI, the data
// with its own): Huffman coding is lossless, so both decode to the same pictures.
TEST(JpegItems, SharedTablesInJpgCAreGivenBeforeEachItemsData) {
    for (const char* option : {"", "--thumbnail "}) {
        SCOPED_TRACE(option);
        const std::string shared = ScratchPath("jpeg_tables.png");
        const std::string whole = ScratchPath("jpeg_whole.png");
        const Tessellix::Test::CommandRun run =
            RunTool(std::string("decode ") + option + FixturePath("heif/jpeg_tables.heic") + " " + shared);
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(RunTool(std::string("decode ") + option + FixturePath("heif/jpeg_grid.heic") + " " + whole)
                      .status,
                  0);
        const Tessellix::Test::PngPixels mine = Tessellix::Test::ReadPngPixels(shared);
        const Tessellix::Test::PngPixels reference = Tessellix::Test::ReadPngPixels(whole);
        ASSERT_EQ(mine.width, reference.width);
        ASSERT_EQ(mine.height, reference.height);
        EXPECT_TRUE(mine.samples == reference.samples);
    }
}

// Sony's camera files carry a 160x120 JPEG thumbnail beside two HEVC ones.
TEST(JpegItems, TheCamerasJpegThumbnailIsDecoded) {
    TESSELLIX_REQUIRE_TESTDATA();
    const std::string output = ScratchPath("sony-jpeg.png");
    const Tessellix::Test::CommandRun run =
        RunTool("decode --item 13 " + Tessellix::Test::TestDataPath("heif/Sony.HIF") + " " + output);
    ASSERT_EQ(run.status, 0) << run.err;
    const Tessellix::Test::PngPixels png = Tessellix::Test::ReadPngPixels(output);
    EXPECT_EQ(png.width, 160u);
    EXPECT_EQ(png.height, 120u);
}

}  // namespace
}  // namespace Tessellix
