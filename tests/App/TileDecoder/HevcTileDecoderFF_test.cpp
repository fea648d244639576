// The libavcodec tile decoder on the grid parts (fixtures, and the real ones when they are there): opening
// from hvcC records and Annex B parameter sets, one picture per tile packet, draining, and refusing what it
// cannot decode.
#include "App/TileDecoder/HevcTileDecoderFF.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Host/Exception.h"
#include "tests/Proc/Codecs/Tessellix/GridFixture.h"
#include "tests/Proc/Codecs/Tessellix/GridTestSupport.h"
#include "tests/Support/TestData.h"

namespace {

using Quillo::Conf::IFormatCodecVideo;
using Quillo::Proc::IDataVideo;
using Tessellix::TileDecoder::HevcTileDecoderFF;
using namespace Tessellix::Test::Grid;

GridFixture Load(const std::string& name, Framing framing) {
    return LoadGridFixture(GridFolder(name), name, framing);
}

// What one fixture must decode to in one framing. The expected format and range are the same for
// both framings of a fixture.
struct Expectation {
    const char* name;
    Framing framing;
    Quillo::PixFmt pixelFormat;
    AVColorRange colorRange;
};

class HevcTileDecoderOnFixture : public ::testing::TestWithParam<Expectation> {};

TEST_P(HevcTileDecoderOnFixture, EveryTilePacketGivesItsPictureAtOnce) {
    const Expectation& expected = GetParam();
    const GridFixture fixture = Load(expected.name, expected.framing);
    HevcTileDecoderFF decoder;
    ASSERT_TRUE(decoder.Open(MakeFixtureTileFormat(fixture)));

    // A second format object, so that what FillOutputFormat writes is not mixed up with the one
    // given to Open. It is filled before the first packet, so pixel format and colour range have
    // to be known from opening alone.
    boost::intrusive_ptr<IFormatCodecVideo> output = MakeFixtureTileFormat(fixture);
    decoder.FillOutputFormat(output);
    EXPECT_EQ(output->GetPixelFormat(), expected.pixelFormat);
    EXPECT_EQ(output->GetFrameInfo().colorRange, expected.colorRange);

    const std::vector<Bytes> tiles = FixtureTilePackets(fixture);
    // Stops here on a wrong count; with no tiles at all the loop below would check nothing and
    // pass.
    ASSERT_EQ(static_cast<int>(tiles.size()), fixture.tiles);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        SCOPED_TRACE(i);
        // Each packet has its own time, so a picture that belongs to another packet shows: tile 3
        // must come back with 120000.
        const int64_t time = static_cast<int64_t>(i) * 40000;
        const boost::intrusive_ptr<IDataVideo> picture =
            decoder.DecodeInternal(MakePacket(tiles[i], time, 40000));
        // The picture has to come from the same call as its packet. A decoder that held one back
        // for reordering or threading would return null here.
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->GetTime(), time);
        EXPECT_EQ(picture->GetDuration(), 40000);
        EXPECT_EQ(picture->GetFrameInfo().width, fixture.tileWidth);
        EXPECT_EQ(picture->GetFrameInfo().height, fixture.tileHeight);
        EXPECT_EQ(picture->GetPixelFormat(), output->GetPixelFormat());
        EXPECT_EQ(picture->GetFrameInfo().colorRange, expected.colorRange);
    }
    // The statistic must count each tile once, which also shows that reading the output format
    // earlier added nothing to it.
    Quillo::Core::Property node;
    decoder.AddStatistic(node);
    EXPECT_EQ(node["HevcTileDecoderFF: decodedTiles"].GetInt64(), fixture.tiles);
}

// The YUVJ420P cases are full range (JPEG) and the YUV420P cases limited range (MPEG), so a
// decoder that lost the range would fail on one of the two groups.
INSTANTIATE_TEST_SUITE_P(Fixtures, HevcTileDecoderOnFixture,
                         ::testing::ValuesIn(AvailableGridCases(std::vector<Expectation>{
                             {"photo", Framing::LengthPrefixed, AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_JPEG},
                             {"photo", Framing::AnnexB, AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_JPEG},
                             {"grid_2x2", Framing::LengthPrefixed, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG},
                             {"grid_2x2", Framing::AnnexB, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG},
                             {"xiaomi", Framing::LengthPrefixed, AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_JPEG},
                             {"xiaomi", Framing::AnnexB, AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_JPEG},
                             {"grid_960x640", Framing::LengthPrefixed, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG},
                             {"grid_960x640", Framing::AnnexB, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG}})),
                         [](const ::testing::TestParamInfo<Expectation>& parameter) {
                             // Test names must be unique and may hold only letters, digits and
                             // underscores. Each fixture occurs once per framing, so the suffix
                             // tells the two apart.
                             return std::string(parameter.param.name) +
                                    (parameter.param.framing == Framing::AnnexB ? "_AnnexB" : "_hvcC");
                         });

// Two decoders run side by side because the framing is settled by the format given to Open. The
// tiles differ only in how their units are delimited, so the planes have to match exactly.
TEST(HevcTileDecoderFF, BothFramingsDecodeToTheSamePlanes) {
    const GridFixture prefixed = Load("grid_2x2", Framing::LengthPrefixed);
    const GridFixture annexB = Load("grid_2x2", Framing::AnnexB);
    HevcTileDecoderFF prefixedDecoder;
    HevcTileDecoderFF annexBDecoder;
    ASSERT_TRUE(prefixedDecoder.Open(MakeFixtureTileFormat(prefixed)));
    ASSERT_TRUE(annexBDecoder.Open(MakeFixtureTileFormat(annexB)));
    const std::vector<Bytes> prefixedTiles = FixtureTilePackets(prefixed);
    const std::vector<Bytes> annexBTiles = FixtureTilePackets(annexB);
    ASSERT_EQ(prefixedTiles.size(), annexBTiles.size());
    for (std::size_t i = 0; i < prefixedTiles.size(); ++i) {
        const auto first = prefixedDecoder.DecodeInternal(MakePacket(prefixedTiles[i]));
        const auto second = annexBDecoder.DecodeInternal(MakePacket(annexBTiles[i]));
        ASSERT_TRUE(first && second);
        EXPECT_EQ(PackedPlanes(*first), PackedPlanes(*second)) << "tile " << i;
    }
}

// A decoder opened for the tiles of the grid_2x2 fixture.
class OpenedTileDecoder : public ::testing::Test {
protected:
    // Each test gets a fresh fixture object and so a decoder with no earlier packets. If Open
    // fails, the fatal assertion in SetUp keeps the test body from running.
    void SetUp() override {
        fixture = Load("grid_2x2", Framing::LengthPrefixed);
        tiles = FixtureTilePackets(fixture);
        ASSERT_TRUE(decoder.Open(MakeFixtureTileFormat(fixture)));
    }

    GridFixture fixture;
    std::vector<Bytes> tiles;
    HevcTileDecoderFF decoder;
};

TEST_F(OpenedTileDecoder, NullPacketDrainsAndTheDecoderGoesOnAfterwards) {
    const auto first = decoder.DecodeInternal(MakePacket(tiles[0]));
    ASSERT_TRUE(first);
    // The first null packet drains the codec and finds nothing, as the picture was already handed
    // out. The second shows that draining a drained decoder is no error.
    EXPECT_FALSE(decoder.DecodeInternal(nullptr));
    EXPECT_FALSE(decoder.DecodeInternal(nullptr));
    // Decoding the same tile again after the drain gives the same picture.
    const auto again = decoder.DecodeInternal(MakePacket(tiles[0], 80000));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetTime(), 80000);
    EXPECT_EQ(PackedPlanes(*first), PackedPlanes(*again));
    // Reset keeps the decoder open: the next tile decodes without another call to Open.
    decoder.Reset();
    EXPECT_TRUE(decoder.DecodeInternal(MakePacket(tiles[1])));
}

TEST_F(OpenedTileDecoder, DamagedTileFailsAndLeavesNoPictureBehind) {
    // A good tile goes first, so that there is an earlier picture which could wrongly come out
    // after the failure.
    ASSERT_TRUE(decoder.DecodeInternal(MakePacket(tiles[0])));
    // A slice cut inside its header, its length prefix fixed to match.
    const Bytes damaged = LengthPrefixed({Bytes(tiles[1].begin() + 4, tiles[1].begin() + 7)});
    try {
        // The first 4 bytes of the tile are its length prefix, so bytes 4 to 6 are the two-byte
        // unit header and one byte of the slice header. The framing stays valid and the error has
        // to come from the codec.
        decoder.DecodeInternal(MakePacket(damaged));
        ADD_FAILURE() << "a damaged tile decoded";
    } catch (const Quillo::Exception& exception) {
        EXPECT_NE(std::string(exception.what()).find("HevcTileDecoderFF: can't decode the tile: "),
                  std::string::npos)
            << exception.what();
    }
    // Neither the damaged tile nor the one before comes out when asked once more.
    EXPECT_FALSE(decoder.DecodeInternal(nullptr));
    // The time of 40000 proves that the picture belongs to this packet and that the decoder works
    // on after an error without a Reset.
    const auto next = decoder.DecodeInternal(MakePacket(tiles[2], 40000));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->GetTime(), 40000);
}

// libavcodec skips a unit whose header it finds invalid and gives no picture and no error for it;
// a tile without a picture would leave a black hole in the grid.
TEST_F(OpenedTileDecoder, TileThatGivesNoPictureFailsAtTheDrain) {
    // Bytes 0 to 3 are the length prefix and 4 and 5 the unit header. The mask clears the low
    // three bits of byte 5 and leaves the layer bits above them alone.
    Bytes skipped = tiles[1];
    skipped[5] &= 0xf8;  // nuh_temporal_id_plus1 = 0, which H.265 clause 7.4.2.2 forbids
    try {
        // The failure may come from the packet itself or, if that call returns null, from the
        // drain after it. Both land in the same catch; a picture returned here leads to the
        // ADD_FAILURE below.
        if (!decoder.DecodeInternal(MakePacket(skipped))) {
            decoder.DecodeInternal(nullptr);
        }
        ADD_FAILURE() << "a tile without a picture passed";
    } catch (const Quillo::Exception& exception) {
        EXPECT_NE(
            std::string(exception.what()).find("HevcTileDecoderFF: the codec gave no picture for a tile"),
            std::string::npos)
            << exception.what();
    }
    // The missing picture is reported once: a further drain returns null instead of throwing
    // again, and the next tile decodes.
    EXPECT_FALSE(decoder.DecodeInternal(nullptr));
    EXPECT_TRUE(decoder.DecodeInternal(MakePacket(tiles[2])));
}

TEST(HevcTileDecoderFF, PictureOfAnotherSizeThanDeclaredFails) {
    const GridFixture fixture = Load("grid_2x2", Framing::LengthPrefixed);
    auto format = MakeFixtureTileFormat(fixture);
    // Halves the declared width only. The parameter sets still describe the real tile, so Open
    // succeeds and the mismatch is found when the first picture is decoded.
    format->InitByPixelAspect(fixture.tileWidth / 2, fixture.tileHeight, 1, 1);
    HevcTileDecoderFF decoder;
    ASSERT_TRUE(decoder.Open(format));
    EXPECT_THROW(decoder.DecodeInternal(MakePacket(FixtureTilePackets(fixture)[0])), Quillo::Exception);
}

// Each case spoils one property of a format that otherwise opens, so a refusal can only be due to
// that property.
TEST(HevcTileDecoderFF, RefusesFormatsItCannotDecode) {
    const GridFixture fixture = Load("photo", Framing::LengthPrefixed);
    struct Case {
        const char* name;
        std::function<void(IFormatCodecVideo&)> spoil;
    };
    const std::vector<Case> cases = {
        {"H.264", [](IFormatCodecVideo& f) { f.SetCodecID(IFormatCodecVideo::CODEC_ID_H264); }},
        {"no extradata", [](IFormatCodecVideo& f) { f.SetExtradata(nullptr); }},
        {"empty extradata", [](IFormatCodecVideo& f) { f.SetExtradata(Quillo::BlobFF::Create(0)); }},
        {"extradata without parameter sets",
         [](IFormatCodecVideo& f) {
             // Well-formed Annex B data holding a single SEI unit: it is neither empty nor broken,
             // but gives the decoder nothing to set itself up from.
             const Bytes sei = AnnexB({Unit(kPrefixSei)});
             f.SetExtradata(Quillo::BlobFF::Create(sei.data(), sei.size()));
         }},
        {"no picture size", [](IFormatCodecVideo& f) { f.InitByPixelAspect(0, 0, 1, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto format = MakeFixtureTileFormat(fixture);
        c.spoil(*format);
        HevcTileDecoderFF decoder;
        EXPECT_FALSE(decoder.Open(format));
        // After a refused Open, a drain is still allowed and returns null, whereas a real packet
        // given to a decoder that is not open throws, as the next test shows.
        EXPECT_FALSE(decoder.DecodeInternal(nullptr));
    }
}

TEST(HevcTileDecoderFF, PacketBeforeOpenFails) {
    HevcTileDecoderFF decoder;
    // Only the missing Open matters here, as the packet is refused whatever its content. The name,
    // by contrast, can be asked for before opening.
    EXPECT_THROW(decoder.DecodeInternal(MakePacket(AnnexB({Unit(kIdrWRadl)}))), Quillo::Exception);
    EXPECT_EQ(decoder.GetName(), "HevcTileDecoderFF (libavcodec hevc)");
}

}  // namespace
