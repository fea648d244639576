#include "App/Decode/DecodeHeifFile.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Image/YuvView.h"
#include "tests/App/Heif/HeifTestFiles.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Test {
namespace {

struct ExpectedSum {
    std::string md5;
    std::string file;
};

// heif/expected.md5 and heif/camera.md5: "md5  file  size  tiles  pixel format" lines below '#'
// comments.
std::vector<ExpectedSum> ReadExpectedSums(const std::string& list = "heif/expected.md5") {
    std::vector<ExpectedSum> sums;
    std::istringstream lines(ReadTextFile(TestDataPath(list)));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream words(line);
        ExpectedSum sum;
        words >> sum.md5 >> sum.file;
        sums.push_back(sum);
    }
    return sums;
}

// The md5 of the planes as the sums lay them out: Y, then U and V, rows without padding.
std::string PlanesMd5(const Quillo::Proc::IDataVideo& picture) {
    const Image::YuvView view = Image::ViewOf(picture);
    std::vector<uint8_t> bytes;
    for (int plane = 0; plane < view.layout.components; ++plane) {
        const Image::PlaneView& p = view.planes[plane];
        const std::size_t rowBytes = std::size_t(p.width) * view.layout.BytesPerSample();
        for (uint32_t y = 0; y < p.height; ++y) {
            bytes.insert(bytes.end(), p.Row(y), p.Row(y) + rowBytes);
        }
    }
    return Md5Hex(bytes.data(), bytes.size());
}

TEST(DecodeHeifFile, EveryListedFileDecodesToItsExpectedPlanes) {
    TESSELLIX_REQUIRE_TESTDATA();
    const std::vector<ExpectedSum> sums = ReadExpectedSums();
    ASSERT_FALSE(sums.empty());
    for (const ExpectedSum& sum : sums) {
        SCOPED_TRACE(sum.file);
        const Decode::DecodedImage image = Decode::DecodeHeifFile(TestDataPath("heif/" + sum.file));
        ASSERT_TRUE(image.picture);
        EXPECT_EQ(PlanesMd5(*image.picture), sum.md5);
    }
}

TEST(DecodeHeifFile, OneTileDecoderAndManyGiveTheSamePlanes) {
    TESSELLIX_REQUIRE_TESTDATA();
    for (const unsigned threads : {1u, 2u, 7u}) {
        Decode::DecodeOptions options;
        options.threads = threads;
        const Decode::DecodedImage image = DecodeHeifFile(TestDataPath("heif/xiaomi.heic"), options);
        EXPECT_EQ(PlanesMd5(*image.picture), "3ddddeed7806ccfaf14556f2891a39b0") << threads << " threads";
    }
}

TEST(DecodeHeifFile, KeepsTransformsAndColourForTheWriters) {
    TESSELLIX_REQUIRE_TESTDATA();
    const Decode::DecodedImage image = Decode::DecodeHeifFile(TestDataPath("heif/pug.heic"));
    ASSERT_EQ(image.transforms.size(), 1u);
    EXPECT_EQ(image.transforms[0].kind, Heif::HeifTransform::Turn);
    EXPECT_FALSE(image.colour.icc.empty());
    EXPECT_EQ(image.picture->GetFrameInfo().width, 4032u);
}

TEST(DecodeHeifFile, DamagedAndOversizedFilesFailWithTheFileNamed) {
    TESSELLIX_REQUIRE_TESTDATA();
    Decode::DecodeOptions small;
    small.limits.maxPixels = 1000000;
    const struct {
        const char* file;
        Decode::DecodeOptions options;
        const char* problem;
    } cases[] = {
        {"heif/truncated.heic", {}, "cut short"},
        {"heif/corrupted.heic", {}, "cut short or damaged"},
        {"heif/pug.heic", small, "larger than the limit of 1000000 pixels"},
    };
    for (const auto& c : cases) {
        const std::string path = TestDataPath(c.file);
        try {
            Decode::DecodeHeifFile(path, c.options);
            ADD_FAILURE() << c.file << " decoded";
        } catch (const Heif::HeifError& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.problem), std::string::npos) << message;
        }
    }
}

TEST(DecodeHeifFile, TilesOfSeveralPicturesAreRefused) {
    // The grid decoder places one coded picture per cell; a second would shift every later tile.
    GridFileSpec spec;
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
    spec.tiles[0].slices = 3;
    spec.tiles[1].slices = 2;
    const std::string path = WriteTempFile("two_slices.heic", BuildGridFile(spec));
    try {
        Decode::DecodeHeifFile(path);
        ADD_FAILURE() << "decoded";
    } catch (const Heif::HeifError& error) {
        EXPECT_EQ(std::string(error.what()).rfind(path + ": decoding failed: ", 0), 0u) << error.what();
    }
}

TEST(DecodeHeifFile, CameraFilesWithTilesOfSeveralSlicesDecodeToTheirSums) {
    TESSELLIX_REQUIRE_TESTDATA();
    const std::vector<ExpectedSum> sums = ReadExpectedSums("heif/camera.md5");
    ASSERT_FALSE(sums.empty());
    for (const ExpectedSum& sum : sums) {
        SCOPED_TRACE(sum.file);
        for (const unsigned threads : {1u, 4u}) {
            Decode::DecodeOptions options;
            options.threads = threads;
            const Decode::DecodedImage image = DecodeHeifFile(TestDataPath("heif/" + sum.file), options);
            EXPECT_EQ(PlanesMd5(*image.picture), sum.md5) << threads << " threads";
        }
    }
}

TEST(DecodeHeifFile, TilesSharingBytesCannotClaimMoreDataThanTheirPixelsNeed) {
    // Two 64x64 tiles may need some 100 KB each; both point at the same 150 KB in the file.
    GridFileSpec spec;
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
