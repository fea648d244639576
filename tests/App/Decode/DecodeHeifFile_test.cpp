/*
 * Decodes whole HEIF files and checks either the planes, by their MD5, or the error message.
 * Sample files are compared with listed sums at several thread counts, and their transforms and
 * colour profile must come back with the picture. Damaged samples and grid files built on the spot
 * by BuildGridFile must fail with a Heif::HeifError that tells which stage refused them and, where
 * the prefix is checked, starts with the file's path.
 */
#include "App/Decode/DecodeHeifFile.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Image/YuvView.h"
#include "tests/App/Heif/HeifTestFiles.h"
#include "tests/Support/ExpectedSums.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Test {
namespace {

// The md5 of the planes as the sums lay them out: Y, then U and V, rows without padding.
std::string PlanesMd5(const Quillo::Proc::IDataVideo& picture) {
    const Image::YuvView view = Image::ViewOf(picture);
    std::vector<uint8_t> bytes;
    for (int plane = 0; plane < view.layout.components; ++plane) {
        const Image::PlaneView& p = view.planes[plane];
        // Counted in bytes and not samples, so both bytes of samples deeper than 8 bits enter the
        // sum.
        const std::size_t rowBytes = std::size_t(p.width) * view.layout.BytesPerSample();
        for (uint32_t y = 0; y < p.height; ++y) {
            bytes.insert(bytes.end(), p.Row(y), p.Row(y) + rowBytes);
        }
    }
    return Md5Hex(bytes.data(), bytes.size());
}

TEST(DecodeHeifFile, EveryListedFileDecodesToItsExpectedPlanes) {
    const std::vector<ExpectedSum> sums = ReadExpectedSums();
    // An empty list would let the loop below pass without decoding anything.
    ASSERT_FALSE(sums.empty());
    for (const ExpectedSum& sum : sums) {
        SCOPED_TRACE(sum.path);
        const Decode::DecodedImage image = Decode::DecodeHeifFile(sum.path);
        ASSERT_TRUE(image.picture);
        EXPECT_EQ(PlanesMd5(*image.picture), sum.md5);
    }
}

TEST(DecodeHeifFile, OneTileDecoderAndManyGiveTheSamePlanes) {
    for (const std::string& path :
         SamplePaths({"heif/photo.heic", "heif/alpha_grid.heic"}, {"heif/xiaomi.heic"})) {
        for (const unsigned threads : {1u, 2u, 7u}) {
            Decode::DecodeOptions options;
            options.threads = threads;
            // The unqualified call resolves through its argument: options is a
            // Decode::DecodeOptions, so the compiler also looks in the Decode namespace.
            const Decode::DecodedImage image = DecodeHeifFile(path, options);
            // Each thread count is held against the listed sum rather than against another run, so
            // a fault common to all of them would still show.
            EXPECT_EQ(PlanesMd5(*image.picture), ExpectedMd5Of(path))
                << path << ", " << threads << " threads";
        }
    }
}

TEST(DecodeHeifFile, KeepsTransformsAndColourForTheWriters) {
    const struct {
        std::string file;
        uint32_t width;
        bool icc;
    } cases[] = {{"heif/photo.heic", 232, true}, {"heif/icc.heic", 48, true}, {"heif/pug.heic", 4032, true}};
    for (const auto& c : cases) {
        // Samples that are not present are passed over silently, so a green run does not prove
        // that every row was checked.
        if (!SampleAvailable(c.file)) {
            continue;
        }
        SCOPED_TRACE(c.file);
        const Decode::DecodedImage image = Decode::DecodeHeifFile(FindSample(c.file));
        // The two other files carry exactly one turn, which is reported in the result for the
        // caller to apply; icc.heic is checked for its profile and width only.
        if (c.file != "heif/icc.heic") {
            ASSERT_EQ(image.transforms.size(), 1u);
            EXPECT_EQ(image.transforms[0].kind, Heif::HeifTransform::Turn);
        }
        EXPECT_EQ(!image.colour.icc.empty(), c.icc);
        EXPECT_EQ(image.picture->GetFrameInfo().width, c.width);
    }
}

TEST(DecodeHeifFile, DamagedAndOversizedFilesFailWithTheFileNamed) {
    // Two pixel limits, each below the size of the sample it is used with, so that intact files
    // fail on size alone; the other rows keep the default limits.
    Decode::DecodeOptions small;
    small.limits.maxPixels = 1000000;
    Decode::DecodeOptions tiny;
    tiny.limits.maxPixels = 40000;
    const struct {
        const char* file;
        Decode::DecodeOptions options;
        const char* problem;
    } cases[] = {
        {"heif/damaged_truncated.heic", {}, "cut short"},
        {"heif/damaged_property_size.heic", {}, "cut short or damaged"},
        {"heif/damaged_iloc_past_end.heic", {}, "reaches past the end of the file"},
        {"heif/damaged_zero_length_unit.heic", {}, "not a sequence of NAL units"},
        {"heif/damaged_hvcc_no_arrays.heic", {}, "does not accept the image's configuration"},
        {"heif/missing_tile.heic", {}, "has 2 rows and 2 columns but 3 'dimg' tiles"},
        // An image sequence ('moov') without a still image ('meta').
        {"heif/sequence.heic", {}, "no 'meta' box: the file holds no images"},
        {"heif/photo.heic", tiny, "larger than the limit of 40000 pixels"},
        {"heif/truncated.heic", {}, "cut short"},
        {"heif/corrupted.heic", {}, "cut short or damaged"},
        {"heif/pug.heic", small, "larger than the limit of 1000000 pixels"},
    };
    for (const auto& c : cases) {
        if (!SampleAvailable(c.file)) {
            continue;
        }
        const std::string path = FindSample(c.file);
        try {
            Decode::DecodeHeifFile(path, c.options);
            // Reached only if decoding did not throw. The failure is recorded without leaving the
            // loop, so the remaining files are still tried.
            ADD_FAILURE() << c.file << " decoded";
        } catch (const Heif::HeifError& error) {
            const std::string message = error.what();
            // Searching backwards from position 0 can match only at the very start, so this checks
            // that the message begins with the path.
            EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.problem), std::string::npos) << message;
        }
    }
}

TEST(DecodeHeifFile, TilesOfSeveralPicturesAreRefused) {
    // The grid decoder places one coded picture per cell; a second would shift every later tile.
    GridFileSpec spec;
    // Only the tile at index 1 gets a second picture; the message names it by its item number, 3,
    // and not by its place in the grid.
    spec.tiles[1].pictures = 2;
    const std::string path = WriteTempFile("two_pictures.heic", BuildGridFile(spec));
    try {
        Decode::DecodeHeifFile(path);
        ADD_FAILURE() << "decoded";
    } catch (const Heif::HeifError& error) {
        EXPECT_NE(std::string(error.what()).find("tile item 3 holds 2 coded pictures"), std::string::npos)
            << error.what();
    }
}

TEST(DecodeHeifFile, TilesOfSeveralSliceSegmentsPassTheReader) {
    // The fake slices cannot be decoded, so getting as far as the decoder is what shows it.
    GridFileSpec spec;
    // The two tiles get different slice counts, so the reader cannot pass by assuming one count
    // for the whole grid.
    spec.tiles[0].slices = 3;
    spec.tiles[1].slices = 2;
    const std::string path = WriteTempFile("two_slices.heic", BuildGridFile(spec));
    try {
        Decode::DecodeHeifFile(path);
        ADD_FAILURE() << "decoded";
    } catch (const Heif::HeifError& error) {
        // The "decoding failed" prefix marks an error from the decoding stage; a refusal by the
        // reader would word its problem differently and fail here.
        EXPECT_EQ(std::string(error.what()).rfind(path + ": decoding failed: ", 0), 0u) << error.what();
    }
}

TEST(DecodeHeifFile, CameraFilesWithTilesOfSeveralSlicesDecodeToTheirSums) {
    const std::vector<ExpectedSum> sums = ReadExpectedSums("camera.md5");
    ASSERT_FALSE(sums.empty());
    for (const ExpectedSum& sum : sums) {
        SCOPED_TRACE(sum.path);
        // Tiles made of several slices must be kept together however the work is spread, so one
        // thread and four have to give the same sum.
        for (const unsigned threads : {1u, 4u}) {
            Decode::DecodeOptions options;
            options.threads = threads;
            const Decode::DecodedImage image = DecodeHeifFile(sum.path, options);
            EXPECT_EQ(PlanesMd5(*image.picture), sum.md5) << threads << " threads";
        }
    }
}

TEST(DecodeHeifFile, TilesSharingBytesCannotClaimMoreDataThanTheirPixelsNeed) {
    // Two 64x64 tiles may need some 100 KB each; both point at the same 150 KB in the file.
    GridFileSpec spec;
    // Two tiles of 64 * 64 = 4096 pixels make the 8192 in the message. Together they claim 300000
    // bytes while the file stores the 150000 just once, so comparing each tile with the file's
    // size would not catch it; the total has to be weighed against the pixels.
    spec.sharedSliceSize = 150000;
    const std::string path = WriteTempFile("shared_slices.heic", BuildGridFile(spec));
    try {
        Decode::DecodeHeifFile(path);
        ADD_FAILURE() << "decoded";
    } catch (const Heif::HeifError& error) {
        EXPECT_NE(std::string(error.what()).find("more than its 8192 pixels can need"), std::string::npos)
            << error.what();
    }
}

TEST(DecodeHeifFile, UndecodableTilesFailWithTheFileNamed) {
    // Well-formed boxes, but the tiles' configuration holds no parameter sets.
    const std::string path = WriteTempFile("undecodable.heic", BuildGridFile(GridFileSpec{}));
    try {
        Decode::DecodeHeifFile(path);
        ADD_FAILURE() << "decoded";
    } catch (const Heif::HeifError& error) {
        EXPECT_EQ(std::string(error.what()).rfind(path + ": decoding failed: ", 0), 0u) << error.what();
    }
}

}  // namespace
}  // namespace Tessellix::Test
