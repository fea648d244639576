// Broken but real files, as cameras and phones write them, read as libheif reads them: a picture
// coded a few rows smaller than its 'ispe' is padded with its last row (and said), and a primary
// image that is also marked as another image's thumbnail is still the image that `decode` writes.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Heif/HeifFile.h"
#include "App/Heif/HeifImageItems.h"
#include "tests/Support/CommandRun.h"
#include "tests/Support/PngPixels.h"
#include "tests/Support/TestData.h"

namespace Tessellix {
namespace {

using Tessellix::Test::CommandRun;
using Tessellix::Test::RunTool;
using Tessellix::Test::ScratchPath;

// A copy of the fixture heif/NAME with `bytes` written `skip` bytes after the first `find`.
std::string BentFixture(const std::string& name, const std::string& find, std::size_t skip,
                        const std::vector<unsigned char>& bytes) {
    std::vector<unsigned char> data =
        Tessellix::Test::ReadBinaryFile(Tessellix::Test::FixturePath("heif/" + name));
    const std::string text(data.begin(), data.end());
    const std::size_t at = text.find(find);
    EXPECT_NE(at, std::string::npos);
    std::copy(bytes.begin(), bytes.end(), data.begin() + std::ptrdiff_t(at + skip));
    const std::string path = ScratchPath("bent-" + name);
    FILE* out = std::fopen(path.c_str(), "wb");
    EXPECT_NE(out, nullptr);
    if (out != nullptr) {
        std::fwrite(data.data(), 1, data.size(), out);
        std::fclose(out);
    }
    return path;
}

TEST(CameraQuirks, APictureCodedAFewRowsShortIsPaddedWithItsLastRow) {
    // single.heic codes 80x48; its 'ispe' (version and flags, width, height) is bent to 80x52.
    const std::string path = BentFixture("single.heic", "ispe", 12, {0, 0, 0, 52});
    const std::string output = ScratchPath("padded.png");
    const CommandRun run = RunTool("decode " + path + " " + output);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("item 1 is coded as 80x48, smaller than its 'ispe' of 80x52"), std::string::npos)
        << run.err;
    const Tessellix::Test::PngPixels png = Tessellix::Test::ReadPngPixels(output);
    ASSERT_EQ(png.height, 52u);
    for (uint32_t y = 48; y < 52; ++y) {
        for (uint32_t x = 0; x < png.width; ++x) {
            for (int c = 0; c < png.channels; ++c) {
                ASSERT_EQ(png.At(x, y, c), png.At(x, 47, c)) << x << "," << y;
            }
        }
    }
    // Far smaller than declared is a broken file, not a camera's rounding.
    const CommandRun far = RunTool("decode " + BentFixture("single.heic", "ispe", 12, {0, 0, 0, 200}) + " " +
                                   ScratchPath("far.png"));
    EXPECT_EQ(far.status, 1);
}

TEST(CameraQuirks, APrimaryImageMarkedAsAThumbnailIsDecodedListedAndLeftOutOfAll) {
    // thumbnail_jpeg.heic's 'thmb' (from item 2 to item 1) is turned round: the primary image, item 1,
    // becomes a thumbnail of the JPEG item 2.
    const std::string path = BentFixture("thumbnail_jpeg.heic", "thmb", 4, {0, 1, 0, 1, 0, 2});
    const std::string output = ScratchPath("primary.png");
    const CommandRun run = RunTool("decode " + path + " " + output);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Tessellix::Test::ReadPngPixels(output).width, 96u);  // item 1, not the 48x32 JPEG
    const CommandRun info = RunTool("info " + path);
    EXPECT_NE(info.out.find("image 1 [primary]: 96x64"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("image 2: 48x32"), std::string::npos) << info.out;
    const std::string all = ScratchPath("all.png");
    const CommandRun every = RunTool("decode --all " + path + " " + all);
    ASSERT_EQ(every.status, 0) << every.err;
    EXPECT_EQ(Tessellix::Test::ReadPngPixels(ScratchPath("all-1.png")).width, 48u);
    EXPECT_FALSE(std::ifstream(ScratchPath("all-2.png")).good());
}

// Alpha stored per tile (an 'auxl' alpha image for each tile of a grid that has none of its own) is
// composed as the colour is: each alpha tile lands in its cell.
TEST(CameraQuirks, AlphaStoredPerTileIsComposedLikeTheColour) {
    const std::string path = Tessellix::Test::FixturePath("heif/alpha_per_tile.heic");
    const std::string output = ScratchPath("alpha-per-tile.png");
    const CommandRun run = RunTool("decode " + path + " " + output);
    ASSERT_EQ(run.status, 0) << run.err;
    const Tessellix::Test::PngPixels png = Tessellix::Test::ReadPngPixels(output);
    ASSERT_EQ(png.channels, 4);
    const Heif::HeifFile file(path);
    const std::vector<Heif::ItemId> tiles = file.References(1, "dimg");
    ASSERT_EQ(tiles.size(), 4u);
    for (std::size_t n = 0; n < tiles.size(); ++n) {
        const std::optional<Heif::ItemId> alpha = Heif::AlphaImage(file, tiles[n]);
        ASSERT_TRUE(alpha);
        const std::string tileOutput = ScratchPath("alpha-tile.png");
        ASSERT_EQ(RunTool("decode --item " + std::to_string(*alpha) + " " + path + " " + tileOutput).status,
                  0);
        const Tessellix::Test::PngPixels tile = Tessellix::Test::ReadPngPixels(tileOutput);
        const uint32_t left = uint32_t(n % 2) * 48, top = uint32_t(n / 2) * 32;
        for (uint32_t y = 0; y < tile.height; ++y) {
            for (uint32_t x = 0; x < tile.width; ++x) {
                ASSERT_EQ(png.At(left + x, top + y, 3), tile.At(x, y, 0)) << n << ": " << x << "," << y;
            }
        }
    }
}

// A profile whose header says 2 bytes fewer than are stored (as a real file's 632 for 634) is left out
// of PNG (whose writer refuses it) and JPEG alike, with a warning.
TEST(CameraQuirks, AMalformedIccProfileIsLeftOutOfEveryFormatAlike) {
    const std::vector<unsigned char> fixture =
        Tessellix::Test::ReadBinaryFile(Tessellix::Test::FixturePath("heif/icc.heic"));
    const std::string text(fixture.begin(), fixture.end());
    const std::size_t at = text.find("prof");
    ASSERT_NE(at, std::string::npos);
    const uint32_t size = (uint32_t(fixture[at + 4]) << 24) | (uint32_t(fixture[at + 5]) << 16) |
                          (uint32_t(fixture[at + 6]) << 8) | fixture[at + 7];
    const uint32_t shorter = size - 2;
    const std::string path =
        BentFixture("icc.heic", "prof", 4,
                    {static_cast<unsigned char>(shorter >> 24), static_cast<unsigned char>(shorter >> 16),
                     static_cast<unsigned char>(shorter >> 8), static_cast<unsigned char>(shorter)});
    for (const char* suffix : {".png", ".jpg"}) {
        SCOPED_TRACE(suffix);
        const std::string output = ScratchPath(std::string("malformed-icc") + suffix);
        const CommandRun run = RunTool("decode " + path + " " + output);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("the ICC profile's header gives " + std::to_string(shorter) + " bytes but " +
                               std::to_string(size) + " are stored"),
                  std::string::npos)
            << run.err;
        const std::vector<unsigned char> written = Tessellix::Test::ReadBinaryFile(output);
        const std::string bytes(written.begin(), written.end());
        EXPECT_EQ(bytes.find("iCCP"), std::string::npos);
        EXPECT_EQ(bytes.find("ICC_PROFILE"), std::string::npos);
    }
}

}  // namespace
}  // namespace Tessellix
