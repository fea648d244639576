// A PNG or JPEG written while the grid's tiles are still being decoded is the very file written
// from the finished picture, on the fixtures and on the real files. The 200 MP picture (turned a quarter) is
// coded as JPEG alone: the PNG writer's bands are those of the other files, and its PNG costs minutes under
// the sanitizers.
#include <atomic>
#include <cctype>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "App/Decode/DecodeHeifFile.h"
#include "App/Decode/TileProgress.h"
#include "App/Decode/WriteDecodedImage.h"
#include "tests/Support/HeifTransforms.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Test {
namespace {

// Checks writing a picture while its tiles are still being decoded, first through whole files and
// then on the progress tracker alone. The parameterised test hands DecodeHeifFile a callback that
// writes the partial picture, and compares the result byte for byte with a file written after a
// separate, finished decode. Two more tests cover decodes that must not call back and a callback
// that throws. The TileProgress tests mark cells done, wait for the cells under an area and take
// tiles in the order a reader sets. Their waits have no time limit, so one that is never released
// hangs the test instead of failing it.
void ExpectWriteFailurePassesOut(const std::string& grid);

// One row of the table below. A row that leaves out the last value gets no added turn.
struct OverlapCase {
    const char* file;
    Decode::OutputFormat format;
    // Copied to applyTransforms; false writes the picture as coded. An added turn goes into the
    // same list of transforms, so the rows that have one keep this true.
    bool transforms;
    // Degrees of a turn written after the file's own transforms: the tiles are then taken in the
    // order the turned picture is read in.
    int addedTurn = 0;
};

// Takes the image by value, so the turn is added to a copy and the partial image that the decode
// passes by const reference stays as it is. Zero degrees leaves the list untouched rather than
// adding a turn that does nothing.
Decode::DecodedImage Turned(Decode::DecodedImage image, int degrees) {
    if (degrees != 0) {
        image.transforms.push_back(Rotation(degrees));
    }
    return image;
}

class OverlappedWrite : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(OverlappedWrite, GivesTheFileWrittenAfterTheDecode) {
    const OverlapCase& c = GetParam();
    const std::string input = HeifSample(c.file);
    // The file, the coded mark, the turn and the format all go into the name, so that no two rows
    // write to the same scratch file.
    const std::string name = std::string(c.file) + (c.transforms ? "" : "-coded") +
                             std::to_string(c.addedTurn) + Decode::SuffixOf(c.format);
    Decode::WriteOptions write;
    write.applyTransforms = c.transforms;
    write.threads = 3;
    Decode::DecodeOptions decode;
    decode.threads = 3;

    // The reference comes from a decode of its own without a callback, so nothing in it depends on
    // the overlap.
    const std::string after = ScratchPath("after-" + name);
    Decode::WriteDecodedImage(Turned(Decode::DecodeHeifFile(input, decode), c.addedTurn), after, c.format,
                              write);

    const std::string during = ScratchPath("during-" + name);
    const Decode::DecodedImage image = DecodeHeifFile(
        input, decode, [&](const Decode::DecodedImage& partial, const Pixels::SampleWait& wait) {
            // The options are copied so that the wait is the only setting in which the two writes
            // differ; threads and transforms stay equal, and a difference in the bytes then comes
            // from the overlap.
            Decode::WriteOptions overlapped = write;
            overlapped.decoding = wait;
            WriteDecodedImage(Turned(partial, c.addedTurn), during, c.format, overlapped);
        });
    // The comparison below says nothing about when the file was written; this flag shows that the
    // decode really took the overlapped path.
    EXPECT_TRUE(image.writtenWhileDecoding);
    EXPECT_TRUE(ReadBinaryFile(after) == ReadBinaryFile(during)) << name;
}

// The fixtures, then the real files when they are there.
INSTANTIATE_TEST_SUITE_P(Files, OverlappedWrite,
                         ::testing::ValuesIn(AvailableCases(
                             std::vector<OverlapCase>{
                                 {"photo.heic", Decode::OutputFormat::Jpeg, true},
                                 {"photo.heic", Decode::OutputFormat::Png, true},
                                 {"photo.heic", Decode::OutputFormat::Jpeg, false},
                                 {"photo.heic", Decode::OutputFormat::Jpeg, true, 90},
                                 {"photo.heic", Decode::OutputFormat::Png, true, 180},
                                 {"encoded_grid_thumbnail.heic", Decode::OutputFormat::Jpeg, true},
                                 {"slices_10bit.heic", Decode::OutputFormat::Jpeg, true},
                                 {"slices_10bit.heic", Decode::OutputFormat::Png, true},
                                 {"slices_10bit.heic", Decode::OutputFormat::Y4m, true},
                                 OverlapCase{"pug.heic", Decode::OutputFormat::Jpeg, true},
                                 OverlapCase{"pug.heic", Decode::OutputFormat::Png, true},
                                 OverlapCase{"pug.heic", Decode::OutputFormat::Jpeg, false},
                                 OverlapCase{"xiaomi.heic", Decode::OutputFormat::Jpeg, true},
                                 OverlapCase{"xiaomi.heic", Decode::OutputFormat::Png, true},
                                 OverlapCase{"200MP.heic", Decode::OutputFormat::Jpeg, true},
                                 OverlapCase{"pug.heic", Decode::OutputFormat::Jpeg, true, 90},
                                 OverlapCase{"xiaomi.heic", Decode::OutputFormat::Png, true, 180},

                                 OverlapCase{"Sony.HIF", Decode::OutputFormat::Jpeg, true},
                                 OverlapCase{"Sony.HIF", Decode::OutputFormat::Png, true},
                                 OverlapCase{"Sony.HIF", Decode::OutputFormat::Y4m, true}},
                             [](const OverlapCase& c) { return "heif/" + std::string(c.file); })),
                         [](const ::testing::TestParamInfo<OverlapCase>& param) {
                             // GoogleTest wants unique names made of letters, digits and
                             // underscores. Format, coded mark and turn keep rows of the same file
                             // apart, and the loop replaces the rest, so "200MP.heic" becomes
                             // "200MP_heic" before its suffix.
                             std::string name = std::string(param.param.file) +
                                                Decode::SuffixOf(param.param.format) +
                                                (param.param.transforms ? "" : "_coded") +
                                                (param.param.addedTurn != 0
                                                     ? "_turned" + std::to_string(param.param.addedTurn)
                                                     : "");
                             for (char& ch : name) {
                                 // The cast matters because isalnum is undefined for negative
                                 // values, which a plain char may hold.
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

TEST(OverlappedWrite, IsNotRunForImagesThatAreNotGridsComposedByTheWorkers) {
    // Shared by all the decodes of this test and checked once at the end: the flag in each result
    // must be false, and the callback must not have run either.
    bool ran = false;
    const auto write = [&](const Decode::DecodedImage&, const Pixels::SampleWait&) { ran = true; };
    // Single images, with and without alpha, and a grid through the plug-in.
    for (const std::string& single : SamplePaths({"heif/mono.heic", "heif/alpha.heic"},
                                                 {"heif/zPug_3.heic", "heif/with-alpha-512x512.heic"})) {
        EXPECT_FALSE(Decode::DecodeHeifFile(single, {}, write).writtenWhileDecoding) << single;
    }
    Decode::DecodeOptions plugin;
    plugin.throughGridPlugin = true;
    for (const std::string& grid : SamplePaths({"heif/photo.heic"}, {"heif/pug.heic"})) {
        EXPECT_FALSE(Decode::DecodeHeifFile(grid, plugin, write).writtenWhileDecoding) << grid;
    }
    EXPECT_FALSE(ran);
}

TEST(OverlappedWrite, AWriteFailurePassesOutOfTheDecode) {
    for (const std::string& grid : SamplePaths({"heif/photo.heic"}, {"heif/pug.heic"})) {
        SCOPED_TRACE(grid);
        ExpectWriteFailurePassesOut(grid);
    }
}

void ExpectWriteFailurePassesOut(const std::string& grid) {
    EXPECT_THROW(Decode::DecodeHeifFile(grid, {},
                                        [](const Decode::DecodedImage&, const Pixels::SampleWait& wait) {
                                            // Waits for the top left pixel before failing, so the
                                            // exception is thrown after decoding has delivered
                                            // samples and not before it has begun.
                                            wait(0, 0, 1, 1);
                                            throw std::runtime_error("disk full");
                                        }),
                 std::runtime_error);
}

TEST(TileProgress, WaitsForTheCellsOfAnAreaAndWakesOnAbandon) {
    Decode::TileProgress progress(100, 50, 40, 20);  // 3 x 3 cells, the last ones cut
    progress.WaitFor(10, 10, 10, 30);                // an empty area needs nothing
    std::atomic<bool> firstRowIn{false};
    std::thread waiter([&] {
        // Columns start at 0, 40 and 80 and rows at 0, 20 and 40, so this area needs cells 0, 1
        // and 2, the whole first row.
        progress.WaitFor(0, 0, 100, 20);
        firstRowIn = true;
        // Needs cells 3 to 8 as well, which are never marked, so only Abandon can end this wait.
        EXPECT_THROW(progress.WaitFor(0, 0, 100, 50), Decode::TilesAbandoned);
    });
    for (uint64_t cell = 0; cell < 3; ++cell) {
        // With fewer than three cells marked, the waiter must still be held back.
        EXPECT_FALSE(firstRowIn);
        progress.CellDone(cell);
    }
    // Abandon must not come before the first wait has returned: that wait would then throw outside
    // EXPECT_THROW, and an exception leaving the thread's function ends the whole program.
    while (!firstRowIn) {
        std::this_thread::yield();
    }
    progress.Abandon();
    waiter.join();
    EXPECT_TRUE(progress.Abandoned());
}

TEST(TileProgress, TilesAreTakenInGridOrderUntilTheReaderSaysItsOrder) {
    // 3 x 2 cells of 10 x 10 and one tile beyond them; read column by column from the right, as a
    // turned picture is, the middle row of cells never read.
    Decode::TileProgress progress(30, 20, 10, 10, 7);
    // No order is set yet, so the first tile in grid order goes out; it is not handed out again
    // below.
    EXPECT_EQ(progress.TakeTile(), 0u);
    // Lower values are taken sooner and ties go by tile number. Tiles 2 and 5 start at x 20 and
    // get 10, tile 1 gets 20 and tile 3 gets 30. Tile 4, at 10,10, gets the maximum for a cell
    // that is not read, so it follows them, and tile 6, which has no cell, comes last.
    progress.ReadsInOrder([](uint32_t x0, uint32_t y0, uint32_t, uint32_t) -> uint64_t {
        return y0 == 10 && x0 == 10 ? UINT64_MAX : 30 - x0;
    });
    std::vector<std::size_t> taken;
    // The loop tests whether there is a tile, not its number, so tile 0 would not end it.
    for (std::optional<std::size_t> tile; (tile = progress.TakeTile());) {
        taken.push_back(*tile);
    }
    EXPECT_EQ(taken, (std::vector<std::size_t>{2, 5, 1, 3, 4, 6}));
}

TEST(TileProgress, AfterAFailureOnlyTilesBeforeItAreTaken) {
    Decode::TileProgress progress(30, 20, 10, 10);
    // The columns from right to left get 10, 20 and 30, which gives the order 2, 5, 1, 4, 0, 3.
    progress.ReadsInOrder([](uint32_t x0, uint32_t, uint32_t, uint32_t) -> uint64_t { return 30 - x0; });
    EXPECT_EQ(progress.TakeTile(), 2u);
    EXPECT_EQ(progress.TakeTile(), 5u);
    // Tile 5 failed: of the rest, those the grid decoder meets before it, in the reader's order.
    EXPECT_EQ(progress.TakeTile(5), 1u);
    EXPECT_EQ(progress.TakeTile(5), 4u);
    EXPECT_EQ(progress.TakeTile(5), 0u);
    EXPECT_EQ(progress.TakeTile(5), 3u);
    EXPECT_EQ(progress.TakeTile(5), std::nullopt);
    // All six tiles are out by now, so lifting the limit brings no more.
    EXPECT_EQ(progress.TakeTile(), std::nullopt);
}

TEST(TileProgress, AllDoneCoversCellsNeverMarked) {
    Decode::TileProgress progress(64, 64, 16, 16);
    progress.CellDone(0);
    // Returns at once, since this area is exactly cell 0; the other 15 cells stay unmarked for the
    // rest of the test.
    progress.WaitFor(0, 0, 16, 16);
    std::thread waiter([&] { progress.WaitForAll(); });
    progress.AllDone();
    waiter.join();
    // The area reaches far beyond the 64 x 64 picture, and after AllDone it must not block either.
    progress.WaitFor(0, 0, 1000, 1000);
}

}  // namespace
}  // namespace Tessellix::Test
