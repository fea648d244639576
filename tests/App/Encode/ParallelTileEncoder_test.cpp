#include "App/Encode/ParallelTileEncoder.h"

#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "App/Encode/TileEncoder.h"
#include "App/Image/YuvView.h"

namespace Tessellix::Encode {
namespace {

// A 4:2:0 picture with some structure for x265 to code: diagonal ramps in each plane.
Image::YuvImage Ramps(uint32_t width, uint32_t height) {
    Image::YuvImage picture = Image::YuvImage::Allocate(Image::YuvLayout{}, width, height);
    for (int plane = 0; plane < 3; ++plane) {
        const uint32_t planeWidth = picture.PlaneWidth(plane);
        for (uint32_t y = 0; y < picture.PlaneHeight(plane); ++y) {
            for (uint32_t x = 0; x < planeWidth; ++x) {
                picture.planes[plane][y * planeWidth + x] =
                    static_cast<uint8_t>((x * 3 + y * (plane + 1)) & 0xff);
            }
        }
    }
    return picture;
}

TileEncoderSettings SettingsOf(uint32_t tileWidth, uint32_t tileHeight, int quality,
                               Codec codec = Codec::Hevc) {
    TileEncoderSettings settings;
    settings.codec = codec;
    settings.speed = 9;
    settings.tileWidth = tileWidth;
    settings.tileHeight = tileHeight;
    settings.quality = quality;
    settings.preset = "ultrafast";
    return settings;
}

// An encoder opened before the picture is there (while it is read) codes the tile as one opened
// when it is; one opened with other settings, or with settings the tiles' threads change, is left
// out rather than coding the picture otherwise.
TEST(ParallelTileEncoder, AnEncoderOpenedBeforehandCodesAsAnOpenedOne) {
    const Image::YuvImage picture = Ramps(128, 64);
    struct Case {
        const char* name;
        Codec codec;
        uint32_t columns;
        unsigned workers;
        int openedQuality;       // the quality the early encoder was opened with
        unsigned openedThreads;  // and its threads
    };
    const Case cases[] = {
        {"one picture, same settings", Codec::Hevc, 1, 1, 50, 0},
        {"one picture, another quality", Codec::Hevc, 1, 1, 90, 0},
        {"a grid on two threads, the lone encoder's threads", Codec::Hevc, 2, 2, 50, 0},
        {"AV1, one picture, same settings", Codec::Av1, 1, 1, 50, 0},
        {"AV1, one picture, another quality", Codec::Av1, 1, 1, 90, 0},
        {"AV1, a grid on two threads, the lone encoder's threads", Codec::Av1, 2, 2, 50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TileEncoderSettings settings = SettingsOf(128 / c.columns, 64, 50, c.codec);
        const EncodedTiles plain = EncodeTilesInParallel(picture.View(), settings, c.columns, 1, c.workers);
        TileEncoderSettings openedSettings = SettingsOf(128 / c.columns, 64, c.openedQuality, c.codec);
        openedSettings.threads = c.openedThreads;
        const EncodedTiles early = EncodeTilesInParallel(picture.View(), settings, c.columns, 1, c.workers,
                                                         OpenTileEncoder(openedSettings));
        EXPECT_EQ(early.record, plain.record);
        EXPECT_EQ(early.tiles, plain.tiles);
        ASSERT_EQ(plain.tiles.size(), c.columns);
        EXPECT_FALSE(plain.tiles[0].empty());
    }
}

// The encoder gives a lone picture a worker per row of coding tree units at most, and a grid's
// encoders a share of the CPUs each: both rest on x265 coding the same bytes whatever the number of
// its workers, at both tunings (with and without its lookahead), and so does libaom.
TEST(ParallelTileEncoder, TheCodedBytesDoNotDependOnTheEncodersWorkers) {
    const Image::YuvImage picture = Ramps(128, 192);
    for (const auto& [codec, quality] : {std::pair{Codec::Hevc, 30}, std::pair{Codec::Hevc, 70},
                                         std::pair{Codec::Av1, 30}, std::pair{Codec::Av1, 70}}) {
        SCOPED_TRACE(std::string(CodecName(codec)) + " " + std::to_string(quality));
        TileEncoderSettings settings = SettingsOf(128, 192, quality, codec);
        settings.preset = "medium";
        settings.speed = 6;
        const EncodedTiles chosen = EncodeTilesInParallel(picture.View(), settings, 1, 1, 1);
        for (const unsigned threads : {1u, 2u, 7u}) {
            settings.threads = threads;
            const EncodedTiles given = EncodeTilesInParallel(picture.View(), settings, 1, 1, 1);
            EXPECT_EQ(given.tiles, chosen.tiles) << threads << " workers";
        }
    }
}

}  // namespace
}  // namespace Tessellix::Encode
