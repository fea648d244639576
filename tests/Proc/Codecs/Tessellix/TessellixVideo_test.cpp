// The grid decoder around a scripted tile decoder: grid geometry, NAL framing, tile placement,
// the canvas, statistics, reset and the exported factory.
#include "Proc/Codecs/Tessellix/TessellixVideo.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/exception/get_error_info.hpp>

#include "Host/Exception.h"
#include "Proc/Errors/Exceptions.h"
#include "tests/Proc/Codecs/Tessellix/GridTestSupport.h"
#include "tests/Proc/Support/PacketWithoutAVPacket.h"
#include "tests/Proc/Support/ScriptedDecoder.h"
#include "tests/Proc/Support/ScriptedStreamRaw.h"

namespace {

using Quillo::Conf::IFormatCodecVideo;
using Quillo::Proc::IDataPacket;
using Quillo::Proc::IDataVideo;
using Quillo::Proc::Codec::DecoderInternalVideo;
using Quillo::Proc::Codec::TessellixVideo;
using Tessellix::Test::DecoderRecord;
using Tessellix::Test::PacketWithoutAVPacket;
using Tessellix::Test::ScriptedDecoder;
using Tessellix::Test::ScriptedStreamRaw;
using namespace Tessellix::Test::Grid;

// Gives an empty string when the exception carries no description, so a comparison with the
// expected message fails in the normal way and no null pointer is read.
std::string DescriptionOf(const Quillo::Exception& exception) {
    const std::string* description = boost::get_error_info<Quillo::TagDescription>(exception);
    return description ? *description : std::string();
}

// A failure thrown in the tagged form by the grid decoder's `function`: a call stack, and the
// throw location in the grid decoder's source.
void ExpectThrownInTaggedFormBy(const Quillo::Exception& exception, const std::string& function) {
    const std::string* callStack = boost::get_error_info<Quillo::TagCallStack>(exception);
    // ASSERT_NE returns from this helper alone. The calling test is marked as failed but goes on
    // with its next statement, so nothing after the call may rely on these checks having passed.
    ASSERT_NE(callStack, nullptr);
    EXPECT_FALSE(callStack->empty());
    const char* const* file = boost::get_error_info<boost::throw_file>(exception);
    ASSERT_NE(file, nullptr);
    // The check looks for a part of the path because what precedes it depends on how the build
    // names its source files.
    EXPECT_NE(std::string(*file).find("Proc/Codecs/Tessellix/TessellixVideo.cpp"), std::string::npos);
    const char* const* thrower = boost::get_error_info<boost::throw_function>(exception);
    ASSERT_NE(thrower, nullptr);
    // The opening parenthesis ends the name: "TessellixVideo::Open(" would not match a method
    // whose name merely begins with Open.
    EXPECT_NE(std::string(*thrower).find("TessellixVideo::" + function + "("), std::string::npos) << *thrower;
}

struct Point {
    int x;
    int y;
    // EXPECT_EQ on a Point or on a std::vector of points needs this operator.
    bool operator==(const Point& other) const { return x == other.x && y == other.y; }
};

// GoogleTest picks this operator up to print coordinates when a comparison fails. Without it the
// report would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Point& point) {
    return out << "(" << point.x << ", " << point.y << ")";
}

// A grid decoder around a ScriptedDecoder whose tiles are white pictures of the tile size. The
// tile decoder records every tile packet it receives.
class GridDecoder : public ::testing::Test {
protected:
    // AtOnce returns the tile from the call that brings the packet. OnNullPacket stores it in
    // heldTile and hands it out at the next null packet. Never returns nothing for either call, as
    // heldTile then stays empty.
    enum class TileDelivery { AtOnce, OnNullPacket, Never };

    // Reads record and factory at the moment of the call, so a test that wants other ones must
    // replace them before Build. Callbacks and fields of the tile decoder can still be changed
    // afterwards through tileDecoder. A second call replaces the grid decoder, but tilePackets and
    // the null packet count run on.
    void Build(TileDelivery delivery = TileDelivery::AtOnce) {
        auto decoder = std::make_unique<ScriptedDecoder>(record);
        // The plain pointer is taken before ownership moves on to the grid decoder. It is valid
        // for as long as that grid decoder lives.
        tileDecoder = decoder.get();
        decoder->name = "ScriptedTileDecoder";
        decoder->fillOutputFormat = [](boost::intrusive_ptr<IFormatCodecVideo>& format) {
            // A size that the grid decoder has to replace, and the tile decoder's pixel format.
            format->InitByPixelAspect(7, 5, 3, 2);
            format->SetPixelFormat(AV_PIX_FMT_YUVJ420P);
        };
        // The callback outlives this call, so `delivery` is captured by value. `this` may be
        // captured because the fixture outlives the grid decoder it owns.
        decoder->decodeInternal = [this,
                                   delivery](const IDataPacket* packet) -> boost::intrusive_ptr<IDataVideo> {
            if (packet == nullptr) {
                ++nullPacketsToTileDecoder;
                // Moving out of heldTile leaves it empty, so a second null packet in a row gets
                // nothing and the same tile can't be placed twice.
                return std::move(heldTile);
            }
            tilePackets.push_back(PayloadOf(*packet));
            tilePacketTimes.emplace_back(packet->GetTime(), packet->GetDuration());
            const boost::intrusive_ptr<IDataVideo> tile = MakeTile();
            switch (delivery) {
                case TileDelivery::AtOnce:
                    return tile;
                case TileDelivery::OnNullPacket:
                    heldTile = tile;
                    return nullptr;
                case TileDelivery::Never:
                    return nullptr;
            }
            return nullptr;
        };
        // The constructor takes a reference to a pointer of the base type, so the scripted decoder
        // is first moved into one. The grid decoder empties that pointer when it takes ownership,
        // which the check below confirms.
        std::unique_ptr<DecoderInternalVideo> owned = std::move(decoder);
        grid = std::make_unique<TessellixVideo>(owned, factory);
        EXPECT_FALSE(owned);
    }

    // The size comes from the format that the tile decoder was opened with, so this works only
    // after the grid decoder has opened it. The pixel format is the one that Build's
    // fillOutputFormat sets, which makes tile and canvas agree.
    boost::intrusive_ptr<IDataVideo> MakeTile() const {
        const auto& opened = record->openedFormat;
        return MakePicture(opened->GetWidth(), opened->GetHeight(), White(), AV_PIX_FMT_YUVJ420P);
    }

    // Lists the tile positions in the order in which the blender received them. The log belongs to
    // the factory, so positions from several packets add up until the factory is replaced.
    std::vector<Point> Placements() const {
        std::vector<Point> points;
        for (const BlendLog::Placement& placement : factory->GetLog()->placements) {
            points.push_back({placement.x, placement.y});
        }
        return points;
    }

    std::shared_ptr<DecoderRecord> record = std::make_shared<DecoderRecord>();
    ScriptedDecoder* tileDecoder = nullptr;
    boost::intrusive_ptr<RecordingEffectFactory> factory = new RecordingEffectFactory();
    // Declared after record and factory, and members are destroyed in reverse order, so the grid
    // decoder and its tile decoder go while both are still there.
    std::unique_ptr<TessellixVideo> grid;
    std::vector<Bytes> tilePackets;
    std::vector<std::pair<int64_t, int64_t>> tilePacketTimes;
    boost::intrusive_ptr<IDataVideo> heldTile;
    int nullPacketsToTileDecoder = 0;
};

// Makes `count` units that become `count` tiles: 0xAF has its top bit set, so each unit begins a
// new picture. The second byte is the index, which keeps the units of a small packet apart.
std::vector<Bytes> Slices(int count) {
    std::vector<Bytes> units;
    for (int i = 0; i < count; ++i) {
        units.push_back(Unit(kIdrWRadl, {0xAF, static_cast<unsigned char>(i)}));
    }
    return units;
}

TEST_F(GridDecoder, ColumnsAreThePictureWidthOverTheTileWidthRoundedUp) {
    // The third tile shows the column count: it starts the second row when there are 2 columns.
    struct Case {
        uint32_t width;
        Point thirdTile;
    };
    // 1000 / 512 rounds up to 2 columns and 1024 / 512 is exactly 2, so tile index 2 opens row 1
    // at (0, 512). 1025 / 512 rounds up to 3 columns, so the same tile is the last of row 0 at
    // (1024, 0).
    for (const Case& c : {Case{1000, {0, 512}}, Case{1024, {0, 512}}, Case{1025, {1024, 0}}}) {
        SCOPED_TRACE(c.width);
        // A new factory brings an empty log. With the old one the second case would count 6
        // placements where 3 are expected.
        record = std::make_shared<DecoderRecord>();
        factory = new RecordingEffectFactory();
        Build();
        ASSERT_TRUE(grid->Open(MakeGridFormat(c.width, 1024, 512, 512, HvccRecord())));
        ASSERT_TRUE(grid->DecodeInternal(MakePacket(LengthPrefixed(Slices(3)))));
        ASSERT_EQ(Placements().size(), 3u);
        EXPECT_EQ(Placements()[2], c.thirdTile);
    }
}

TEST_F(GridDecoder, TilePacketsKeepTheInputFramingAndCarryOneUnitEach) {
    struct Case {
        const char* name;
        Bytes extradata;
        Bytes packet;
        std::vector<Bytes> expectedTilePackets;
    };
    // Both units have 0xAF after the header, so both begin a picture and must end up in separate
    // tile packets although their NAL unit types differ.
    const Bytes first = Unit(kIdrWRadl, {0xAF, 0x10});
    const Bytes second = Unit(kTrailR, {0xAF, 0x20, 0x30});
    // Tile packets in Annex B form carry the 3-byte start code even when the input used the 4-byte
    // one, so the first two cases expect the same output.
    const Bytes shortStart = {0x00, 0x00, 0x01};
    auto behind = [](const Bytes& prefix, const Bytes& unit) {
        Bytes framed = prefix;
        framed.insert(framed.end(), unit.begin(), unit.end());
        return framed;
    };
    // The low two bits of hvcC byte 21 hold the length size minus one: 0xFF & 3 = 3 gives 4-byte
    // prefixes, 0xFD & 3 = 1 gives 2-byte ones. The prefix size has to come from there, since the
    // packet itself doesn't tell it.
    const std::vector<Case> cases = {
        {"Annex B extradata, 4-byte start codes",
         AnnexBParameterSets(),
         AnnexB({first, second}, 4),
         {behind(shortStart, first), behind(shortStart, second)}},
        {"Annex B extradata, 3-byte start codes",
         AnnexBParameterSets(),
         AnnexB({first, second}, 3),
         {behind(shortStart, first), behind(shortStart, second)}},
        {"hvcC byte 21 = 0xFF: 4-byte prefixes",
         HvccRecord(0xFF),
         LengthPrefixed({first, second}, 4),
         {LengthPrefixed({first}, 4), LengthPrefixed({second}, 4)}},
        {"hvcC byte 21 = 0xFD: 2-byte prefixes",
         HvccRecord(0xFD),
         LengthPrefixed({first, second}, 2),
         {LengthPrefixed({first}, 2), LengthPrefixed({second}, 2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture lives through the whole loop, so the packets of the previous case must go
        // before the new ones are compared.
        tilePackets.clear();
        Build();
        ASSERT_TRUE(grid->Open(MakeGridFormat(1024, 512, 512, 512, c.extradata)));
        ASSERT_TRUE(grid->DecodeInternal(MakePacket(c.packet)));
        EXPECT_EQ(tilePackets, c.expectedTilePackets);
    }
}

TEST_F(GridDecoder, SliceSegmentsOfOnePictureGoIntoOneTilePacket) {
    // A picture begins at a segment whose first_slice_segment_in_pic_flag (top bit of the byte after
    // the NAL unit header) is set; the segments after it, flag clear, belong to the same tile.
    const Bytes firstA = Unit(kIdrWRadl, {0xAF, 0x10});
    // 0x2F is 0010 1111 in binary, top bit clear, so this segment continues the picture that 0xAF
    // (1010 1111) began.
    const Bytes restA = Unit(kIdrWRadl, {0x2F, 0x11});
    // 0x80 has nothing but the top bit set and 0x40 below has the bit next to it, so a test of the
    // wrong bit would split the tiles elsewhere.
    const Bytes firstB = Unit(kIdrWRadl, {0x80, 0x20});
    const Bytes restB1 = Unit(kIdrWRadl, {0x40, 0x21});
    const Bytes restB2 = Unit(kIdrWRadl, {0x00, 0x22});
    const Bytes shortStart = {0x00, 0x00, 0x01};
    struct Case {
        const char* name;
        Bytes extradata;
        Bytes packet;
        std::vector<Bytes> expectedTilePackets;
    };
    // In the first case five slice units form two tiles of two and three segments, and the
    // parameter set between them appears in neither. In the last case no tile is open when the
    // clear flag arrives, so the segment starts one instead of being lost.
    const std::vector<Case> cases = {
        {"length-prefixed, a parameter set between the tiles",
         HvccRecord(),
         LengthPrefixed({firstA, restA, Unit(kPps), firstB, restB1, restB2}),
         {LengthPrefixed({firstA, restA}), LengthPrefixed({firstB, restB1, restB2})}},
        {"Annex B",
         AnnexBParameterSets(),
         AnnexB({firstA, restA, firstB, restB1, restB2}, 4),
         {AnnexB({firstA, restA}, 3), AnnexB({firstB, restB1, restB2}, 3)}},
        {"a leading continuation segment still makes a tile",
         HvccRecord(),
         LengthPrefixed({restA, firstB}),
         {LengthPrefixed({restA}), LengthPrefixed({firstB})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tilePackets.clear();
        record = std::make_shared<DecoderRecord>();
        factory = new RecordingEffectFactory();
        Build();
        ASSERT_TRUE(grid->Open(MakeGridFormat(1024, 512, 512, 512, c.extradata)));
        ASSERT_TRUE(grid->DecodeInternal(MakePacket(c.packet)));
        EXPECT_EQ(tilePackets, c.expectedTilePackets);
        // The 1024 wide picture has two columns of 512. Two placements show that cells are counted
        // per tile: five segments counted singly would have moved the second tile further on.
        EXPECT_EQ(Placements(), (std::vector<Point>{{0, 0}, {512, 0}}));
    }
}

TEST_F(GridDecoder, OnlySliceUnitsBecomeTilePacketsWithTheInputPacketsTimes) {
    Build();
    ASSERT_TRUE(grid->Open(MakeGridFormat(1024, 512, 512, 512, HvccRecord())));
    const Bytes slice = Unit(kIdrWRadl);
    // 0x26 >> 1 is 19, the type of an IDR slice, but a HEVC unit header takes two bytes. The lone
    // byte is skipped and doesn't use up a cell or join the slice before it.
    const Bytes packet =
        LengthPrefixed({Unit(kVps), Unit(kSps), Unit(kPps), Unit(kPrefixSei), slice, Bytes{0x26}, slice});
    ASSERT_TRUE(grid->DecodeInternal(MakePacket(packet, 120000, 33000)));
    // A one-byte unit is not a slice even with a slice's type.
    EXPECT_EQ(tilePackets, (std::vector<Bytes>{LengthPrefixed({slice}), LengthPrefixed({slice})}));
    EXPECT_EQ(tilePacketTimes, (std::vector<std::pair<int64_t, int64_t>>{{120000, 33000}, {120000, 33000}}));
}

TEST_F(GridDecoder, TilePacketsCarryTheInputPacketsPropertiesAndTimestamps) {
    Build();
    ASSERT_TRUE(grid->Open(MakeGridFormat(1024, 512, 512, 512, HvccRecord())));
    // Keeps plain values instead of the packet pointer, so the checks don't depend on how long the
    // grid decoder keeps its tile packets alive.
    struct Seen {
        int64_t time;
        int64_t secondTimestamp;
        int64_t duration;
        bool key;
        Quillo::Proc::MediaType mediaType;
    };
    std::vector<Seen> seen;
    // Replaces the callback that Build installed. It refers to the local `seen`, so nothing may be
    // decoded after this test's body ends. Since it returns no tile, the grid decoder follows up
    // with a null packet, which has to be left out of the list.
    tileDecoder->decodeInternal = [&](const IDataPacket* packet) -> boost::intrusive_ptr<IDataVideo> {
        if (packet != nullptr) {
            seen.push_back({packet->GetTime(), packet->GetSecondTimestamp(), packet->GetDuration(),
                            packet->IsKeyFrame(), packet->GetMediaType()});
        }
        return nullptr;
    };
    const Bytes payload = LengthPrefixed(Slices(2));
    // With both values tried, a flag fixed at true or false in the tile packets fails one of the
    // two rounds.
    for (const bool key : {true, false}) {
        SCOPED_TRACE(key);
        seen.clear();
        // Time, second timestamp and duration are three different numbers, so two of them swapped
        // on the way to the tile packet would show.
        ASSERT_TRUE(grid->DecodeInternal(
            Quillo::Proc::MakePacket(payload.data(), payload.size(), 90000, 50000, 20000, key)));
        ASSERT_EQ(seen.size(), 2u);
        for (const Seen& tile : seen) {
            EXPECT_EQ(tile.time, 90000);
            EXPECT_EQ(tile.secondTimestamp, 50000);
            EXPECT_EQ(tile.duration, 20000);
            // The key-frame flag travels with the FFmpeg packet's properties.
            EXPECT_EQ(tile.key, key);
            EXPECT_EQ(tile.mediaType, Quillo::Proc::MEDIA_TYPE_VIDEO);
        }
    }
}

TEST_F(GridDecoder, TileDecoderIsOpenedWithTheTileSizeAndSquarePixels) {
    Build();
    auto format = MakeGridFormat(2592, 1944, 512, 384, HvccRecord());
    // A 4:3 pixel aspect tells the possible results apart: a copied aspect would stay 4:3 and a
    // fixed one would be 1:1, while the expected one is 4:4.
    format->InitByPixelAspect(2592, 1944, 4, 3);
    ASSERT_TRUE(grid->Open(format));
    ASSERT_EQ(record->openCount, 1);
    const auto& tileFormat = *record->openedFormat;
    EXPECT_EQ(tileFormat.GetWidth(), 512u);
    EXPECT_EQ(tileFormat.GetHeight(), 384u);
    // Both pixel-aspect terms are the input's first one.
    EXPECT_EQ(tileFormat.GetFrameInfo().aspectX, 4u);
    EXPECT_EQ(tileFormat.GetFrameInfo().aspectY, 4u);
    // The rest of the input format stays: codec, extradata and grid keys.
    EXPECT_EQ(tileFormat.GetCodecID(), IFormatCodecVideo::CODEC_ID_HEVC);
    EXPECT_EQ(tileFormat.GetExtradata(), format->GetExtradata());
    EXPECT_TRUE(tileFormat.GetProperties().ChildExists(IFormatCodecVideo::TAG_HEIF_GRID_WIDTH));
    // The input format itself is not changed.
    EXPECT_EQ(format->GetWidth(), 2592u);
}

TEST_F(GridDecoder, OutputFormatIsTheTileDecodersWithTheWholePictureSize) {
    Build();
    ASSERT_TRUE(grid->Open(MakeGridFormat(1000, 700, 512, 256, HvccRecord())));
    // The tile decoder describes its pictures on a format of one tile with square pixels.
    const auto adjust = tileDecoder->fillOutputFormat;
    // Filled in by the callback below, before `adjust` overwrites the format with 7 x 5, so it
    // holds what the grid decoder passed in.
    Quillo::FrameInfo seenByTileDecoder;
    // Wraps the earlier callback and still runs it, so the tile decoder goes on reporting the
    // wrong size 7 x 5 and the aspect 3:2 that the grid decoder must replace.
    tileDecoder->fillOutputFormat = [&](boost::intrusive_ptr<IFormatCodecVideo>& format) {
        seenByTileDecoder = format->GetFrameInfo();
        adjust(format);
    };
    boost::intrusive_ptr<IFormatCodecVideo> output =
        MakeGridFormat(1000, 700, 512, 256, HvccRecord())->Clone();
    // The output ends up as 1:1, so neither the 4:3 set here nor the 3:2 written by the tile
    // decoder may survive.
    output->InitByPixelAspect(1000, 700, 4, 3);
    grid->FillOutputFormat(output);
    EXPECT_EQ(seenByTileDecoder.width, 512u);
    EXPECT_EQ(seenByTileDecoder.height, 256u);
    EXPECT_EQ(seenByTileDecoder.aspectX, 1u);
    EXPECT_EQ(seenByTileDecoder.aspectY, 1u);
    EXPECT_EQ(output->GetWidth(), 1000u);
    EXPECT_EQ(output->GetHeight(), 700u);
    EXPECT_EQ(output->GetFrameInfo().aspectX, 1u);
    EXPECT_EQ(output->GetFrameInfo().aspectY, 1u);
    EXPECT_EQ(output->GetPixelFormat(), AV_PIX_FMT_YUVJ420P);
}

TEST_F(GridDecoder, TilesLandRowByRowOnTheirCells) {
    Build();
    ASSERT_TRUE(grid->Open(MakeGridFormat(768, 512, 256, 256, HvccRecord())));
    const boost::intrusive_ptr<IDataVideo> canvas =
        grid->DecodeInternal(MakePacket(LengthPrefixed(Slices(5))));
    ASSERT_TRUE(canvas);
    // 768 / 256 gives 3 columns. Tile index 4 goes to column 4 % 3 = 1 and row 4 / 3 = 1, which is
    // (256, 256). The sixth cell gets no tile, and the canvas still comes out at full size.
    EXPECT_EQ(Placements(), (std::vector<Point>{{0, 0}, {256, 0}, {512, 0}, {0, 256}, {256, 256}}));
    for (const BlendLog::Placement& placement : factory->GetLog()->placements) {
        EXPECT_EQ(placement.opacity, 255);
        EXPECT_EQ(placement.alphaMode, Quillo::Proc::BLEND_ALPHA_NONE);
    }
    EXPECT_EQ(canvas->GetFrameInfo().width, 768u);
    EXPECT_EQ(canvas->GetFrameInfo().height, 512u);
}

TEST_F(GridDecoder, TileThatComesOnlyForANullPacketIsStillPlaced) {
    Build(TileDelivery::OnNullPacket);
    ASSERT_TRUE(grid->Open(MakeGridFormat(768, 512, 256, 256, HvccRecord())));
    ASSERT_TRUE(grid->DecodeInternal(MakePacket(LengthPrefixed(Slices(4)))));
    // One null packet follows each of the four units. It has to be sent before the next unit:
    // otherwise a tile would come out late and land in a later cell.
    EXPECT_EQ(nullPacketsToTileDecoder, 4);
    EXPECT_EQ(Placements(), (std::vector<Point>{{0, 0}, {256, 0}, {512, 0}, {0, 256}}));
}

TEST_F(GridDecoder, UnitWithoutAPictureLeavesItsCellBlackAndDecodingGoesOn) {
    Build(TileDelivery::Never);
    ASSERT_TRUE(grid->Open(MakeGridFormat(768, 512, 256, 256, HvccRecord())));
    ASSERT_TRUE(grid->DecodeInternal(MakePacket(LengthPrefixed(Slices(3)))));
    EXPECT_EQ(tilePackets.size(), 3u);
    // A unit that gave no tile is followed by a single null packet. When that brings nothing
    // either, the grid decoder moves on to the next unit.
    EXPECT_EQ(nullPacketsToTileDecoder, 3);
    EXPECT_TRUE(Placements().empty());
    // The blender is created when there is a tile to place, so a packet whose units give no
    // picture needs none.
    EXPECT_EQ(factory->GetLog()->effectsCreated, 0);
}

TEST_F(GridDecoder, OneBlenderServesAllPacketsUntilReset) {
    Build();
    ASSERT_TRUE(grid->Open(MakeGridFormat(768, 512, 256, 256, HvccRecord())));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(grid->DecodeInternal(MakePacket(LengthPrefixed(Slices(4)), i * 40000)));
    }
    // Twelve tiles in three packets share one blender, made for the first of them and kept between
    // packets.
    EXPECT_EQ(factory->GetLog()->effectsCreated, 1);
    grid->Reset();
    EXPECT_EQ(record->resetCount, 1);
    // Reset drops the blender but doesn't make a new one. The next packet with a tile does, which
    // brings the count to 2.
    EXPECT_EQ(factory->GetLog()->effectsCreated, 1);
    ASSERT_TRUE(grid->DecodeInternal(MakePacket(LengthPrefixed(Slices(2)))));
    EXPECT_EQ(factory->GetLog()->effectsCreated, 2);
}

TEST_F(GridDecoder, ResetDropsTheHeldPicture) {
    Build();
    ASSERT_TRUE(grid->Open(MakeGridFormat(512, 512, 256, 256, HvccRecord())));
    // Decode holds the first picture back until the next one's time is known.
    EXPECT_FALSE(grid->Decode(MakePacket(LengthPrefixed(Slices(1)), 0)));
    grid->Reset();
    // A null packet to Decode asks for the picture still held back. Had Reset kept it, the picture
    // from before the reset would come out here.
    EXPECT_FALSE(grid->Decode(nullptr));
}

TEST_F(GridDecoder, SetStartPositionKeepsTheHeldPicture) {
    Build();
    auto format = MakeGridFormat(512, 512, 256, 256, HvccRecord());
    format->SetFrameRate({25, 1});
    ASSERT_TRUE(grid->Open(format));
    EXPECT_FALSE(grid->Decode(MakePacket(LengthPrefixed(Slices(1)), 80000)));
    // The new start lies after the held picture's time of 80000, yet that picture must still come
    // out below. The call is neither stored in m_startPosition nor passed on to the tile decoder.
    grid->SetStartPosition(120000);
    EXPECT_EQ(grid->m_startPosition, 0);
    EXPECT_TRUE(record->startPositions.empty());
    const boost::intrusive_ptr<IDataVideo> last = grid->Decode(nullptr);
    ASSERT_TRUE(last);
    // No later packet gives an end time, so the duration comes from the frame rate: 1000000 / 25 =
    // 40000 in microseconds.
    EXPECT_EQ(last->GetTime(), 80000);
    // The last picture lasts one frame at the input format's rate.
    EXPECT_EQ(last->GetDuration(), 40000);
}

TEST_F(GridDecoder, NullPacketGivesNothingAndCountsNothing) {
    Build();
    ASSERT_TRUE(grid->Open(MakeGridFormat(512, 512, 256, 256, HvccRecord())));
    EXPECT_FALSE(grid->DecodeInternal(nullptr));
    // The null packet stops at the grid decoder. Null packets to the tile decoder are sent to
    // fetch the tile of a unit, and here there is no unit.
    EXPECT_EQ(nullPacketsToTileDecoder, 0);
    Quillo::Core::Property node;
    grid->AddStatistic(node);
    EXPECT_EQ(node["Tessellix: m_processedCount"].GetInt(), 0);
}

TEST_F(GridDecoder, PacketWithoutSlicesGivesABlackCanvasWithThePacketsTiming) {
    Build();
    ASSERT_TRUE(grid->Open(MakeGridFormat(300, 200, 256, 256, HvccRecord())));
    const boost::intrusive_ptr<IDataVideo> canvas = grid->DecodeInternal(
        MakePacket(LengthPrefixed({Unit(kVps), Unit(kSps), Unit(kPrefixSei)}), 5000, 7000));
    ASSERT_TRUE(canvas);
    EXPECT_TRUE(tilePackets.empty());
    EXPECT_EQ(canvas->GetTime(), 5000);
    EXPECT_EQ(canvas->GetDuration(), 7000);
    // No tile was decoded, so the canvas can't have taken its pixel format from one. It is the
    // format that the tile decoder reports through fillOutputFormat.
    EXPECT_EQ(canvas->GetPixelFormat(), AV_PIX_FMT_YUVJ420P);
    const auto black =
        MakePicture(300, 200, Quillo::Color::Black(Quillo::Color::Transparent), AV_PIX_FMT_YUVJ420P);
    // Rows are compared one at a time and over the plane width, because the two pictures may have
    // different line sizes and the bytes past the width are padding.
    for (int plane = 0; plane < 3; ++plane) {
        for (int row = 0; row < canvas->GetPlaneHeight(plane); ++row) {
            ASSERT_EQ(0, std::memcmp(canvas->GetPlaneData(plane) + row * canvas->GetLineSize(plane),
                                     black->GetPlaneData(plane) + row * black->GetLineSize(plane),
                                     static_cast<std::size_t>(canvas->GetPlaneWidth(plane))))
                << "plane " << plane << " row " << row;
        }
    }
    Quillo::Core::Property node;
    grid->AddStatistic(node);
    // A packet without slices yields a canvas but isn't counted as processed.
    EXPECT_EQ(node["Tessellix: m_processedCount"].GetInt(), 0);
}

TEST_F(GridDecoder, StatisticsAreTheThreeCountersThenTheTileDecodersEntries) {
    Build();
    tileDecoder->statistics = {{"ScriptedTileDecoder: state", "fine"}};
    ASSERT_TRUE(grid->Open(MakeGridFormat(512, 512, 256, 256, HvccRecord())));
    // Starts from an empty node at each call, so entries from an earlier call can't mix with the
    // new ones.
    auto entries = [this] {
        Quillo::Core::Property node;
        grid->AddStatistic(node);
        return node.GetChildren();
    };
    const auto fresh = entries();
    ASSERT_EQ(fresh.size(), 4u);
    EXPECT_EQ(fresh[0].first, "Tessellix: m_processedCount");
    // std::get throws when the stored type differs, so this also fixes the type of the value: an
    // int for the count, a double for the two times.
    EXPECT_EQ(std::get<int>(fresh[0].second.GetValue()), 0);
    EXPECT_EQ(fresh[1].first, "Tessellix: m_allTime");
    EXPECT_EQ(std::get<double>(fresh[1].second.GetValue()), 0.0);
    EXPECT_EQ(fresh[2].first, "Tessellix: m_addTileTime");
    EXPECT_EQ(std::get<double>(fresh[2].second.GetValue()), 0.0);
    EXPECT_EQ(fresh[3].first, "ScriptedTileDecoder: state");

    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(grid->DecodeInternal(MakePacket(LengthPrefixed(Slices(2)))));
    }
    // The fourth packet holds just a parameter set. It gives a canvas, but the count stays at 3.
    ASSERT_TRUE(grid->DecodeInternal(MakePacket(LengthPrefixed({Unit(kSps)}))));
    EXPECT_EQ(std::get<int>(entries()[0].second.GetValue()), 3);
}

TEST_F(GridDecoder, NameAndFrameRateComeFromTheTileDecoderAndTheInputFormat) {
    Build();
    auto format = MakeGridFormat(512, 512, 256, 256, HvccRecord());
    format->SetFrameRate({30000, 1001});
    ASSERT_TRUE(grid->Open(format));
    EXPECT_EQ(grid->GetName(), "ScriptedTileDecoder");
    EXPECT_EQ(grid->GetFrameRate(), boost::rational<int64_t>(30000, 1001));
}

TEST_F(GridDecoder, FrameTypesAreNotAskedOfTheTileDecoder) {
    Build();
    // The tile decoder has frame types to offer, so an empty collector shows that it wasn't asked,
    // not that it had none.
    tileDecoder->frameTypes = {1, 2};
    ASSERT_TRUE(grid->Open(MakeGridFormat(512, 512, 256, 256, HvccRecord())));
    Quillo::Proc::FrameTypeCollector collector;
    grid->CollectFrameTypes(&collector);
    EXPECT_TRUE(collector.m_frameTypes.empty());
}

TEST_F(GridDecoder, FormatWithoutAUsableGridIsRefused) {
    struct Case {
        const char* name;
        uint32_t width;
        uint32_t height;
        int64_t tileWidth;
        int64_t tileHeight;
    };
    // With tiles 1 pixel wide this makes 4294967295 columns, above the int32 limit of 2147483647.
    const uint32_t widest = std::numeric_limits<uint32_t>::max();
    // Zero tile sizes would be divisors in the column and row arithmetic. 2^32 is not zero as an
    // int64 but becomes 0 when cut to 32 bits, so a check of the wide value alone would let it
    // through.
    for (const Case& c :
         {Case{"tile width 0", 1024, 512, 0, 512}, Case{"tile height 0", 1024, 512, 512, 0},
          Case{"tile width 2^32 (0 in 32 bits)", 1024, 512, int64_t{1} << 32, 512},
          Case{"picture width 0", 0, 512, 512, 512}, Case{"picture height 0", 1024, 0, 512, 512},
          Case{"more columns than int32", widest, 16, 1, 16}}) {
        SCOPED_TRACE(c.name);
        record = std::make_shared<DecoderRecord>();
        Build();
        EXPECT_FALSE(grid->Open(MakeGridFormat(c.width, c.height, c.tileWidth, c.tileHeight, HvccRecord())));
        // The grid is checked first, so the tile decoder isn't opened for a format that is
        // refused.
        EXPECT_EQ(record->openCount, 0);
        // A caller that decodes anyway gets a failure, not a division by zero.
        EXPECT_THROW(grid->DecodeInternal(MakePacket(LengthPrefixed(Slices(1)))), Quillo::Exception);
    }
}

TEST_F(GridDecoder, TileDecoderThatRefusesTheTileFormatMakesOpenFalse) {
    Build();
    // Set after Build and before Open, which is when the scripted decoder uses it.
    tileDecoder->openResult = false;
    EXPECT_FALSE(grid->Open(MakeGridFormat(1024, 512, 512, 512, HvccRecord())));
    // The refusal came from the tile decoder itself: it was asked once, and its answer became the
    // result of Open without an exception.
    EXPECT_EQ(record->openCount, 1);
}

TEST_F(GridDecoder, FormatWithoutExtradataFailsWithItsMessage) {
    Build();
    auto format = MakeGridFormat(1024, 512, 512, 512, HvccRecord());
    format->SetExtradata(nullptr);
    try {
        grid->Open(format);
        FAIL() << "Open accepted a format without extradata";
    } catch (const Quillo::Exception& exception) {
        EXPECT_EQ(DescriptionOf(exception), "No extradata was found");
        ExpectThrownInTaggedFormBy(exception, "Open");
    }
    // Extradata is looked at before the tile decoder is opened, so this failure leaves the tile
    // decoder untouched.
    EXPECT_EQ(record->openCount, 0);
}

TEST_F(GridDecoder, MalformedExtradataFailsWithTheParsersOwnError) {
    Bytes truncated = HvccRecord();
    // Ten bytes end before byte 21, which holds the size of the length prefixes, so the parser
    // can't find out how the packets are framed.
    truncated.resize(10);
    Build();
    try {
        grid->Open(MakeGridFormat(1024, 512, 512, 512, truncated));
        FAIL() << "Open accepted a truncated hvcC record";
    } catch (const Quillo::Exception& exception) {
        EXPECT_EQ(DescriptionOf(exception), "Not enougth data to determine HEVC NALU length size");
        const char* const* file = boost::get_error_info<boost::throw_file>(exception);
        ASSERT_NE(file, nullptr);
        // The throw location lies outside the grid decoder's source, so the parser's exception
        // reaches the caller without being caught and thrown anew.
        EXPECT_EQ(std::string(*file).find("Tessellix/TessellixVideo"), std::string::npos) << *file;
    }
    EXPECT_EQ(record->openCount, 0);
}

TEST_F(GridDecoder, BrokenLengthPrefixesFailThePacketBeforeAnyTile) {
    Build();
    ASSERT_TRUE(grid->Open(MakeGridFormat(1024, 512, 512, 512, HvccRecord())));
    Bytes packet = LengthPrefixed(Slices(2));
    // Index 3 is the low byte of the 4-byte big-endian length in front of the first unit.
    packet[3] = 0x7F;  // the first unit claims more bytes than the packet has
    // Bad framing surfaces as std::logic_error, unlike the other failing packets in these tests,
    // which end in a Quillo::Exception.
    EXPECT_THROW(grid->DecodeInternal(MakePacket(packet)), std::logic_error);
    EXPECT_TRUE(tilePackets.empty());
}

TEST_F(GridDecoder, FactoryWithoutABlenderFailsThePacket) {
    // Replaced before Build, which hands the factory to the grid decoder. The argument false gives
    // a factory that returns no blender.
    factory = new RecordingEffectFactory(false);
    Build();
    ASSERT_TRUE(grid->Open(MakeGridFormat(1024, 512, 512, 512, HvccRecord())));
    try {
        grid->DecodeInternal(MakePacket(LengthPrefixed(Slices(1))));
        FAIL() << "a packet was composed without a blender";
    } catch (const Quillo::Exception& exception) {
        EXPECT_EQ(DescriptionOf(exception), "Can't create the image blender effect");
    }
    Quillo::Core::Property node;
    grid->AddStatistic(node);
    // The count goes up for a composed packet. This one failed before its tile was placed, so it
    // stays at 0.
    EXPECT_EQ(node["Tessellix: m_processedCount"].GetInt(), 0);
}

TEST_F(GridDecoder, CellFarPastTheGridStaysOutsideTheCanvas) {
    Build();
    // One column of 16 x 60000 tiles: the 35792nd row starts past the largest int.
    ASSERT_TRUE(grid->Open(MakeGridFormat(16, 60000, 16, 60000, HvccRecord())));
    // One picture serves all the units, which spares making a 16 x 60000 picture tens of thousands
    // of times. MakeTile needs the opened format, so it has to come after Open.
    const boost::intrusive_ptr<IDataVideo> tile = MakeTile();
    tileDecoder->decodeInternal = [tile](const IDataPacket* packet) {
        return packet ? tile : boost::intrusive_ptr<IDataVideo>();
    };
    // With one column the row equals the tile index. 35791 * 60000 = 2147460000 still fits an int,
    // 35792 * 60000 = 2147520000 is above 2147483647. Indices run from 0 to 35792, so the last
    // tile is the first one past the limit.
    constexpr int kRows = 35793;
    ASSERT_TRUE(grid->DecodeInternal(MakePacket(LengthPrefixed(std::vector<Bytes>(kRows, Unit(kIdrWRadl))))));
    const std::vector<Point> placements = Placements();
    ASSERT_EQ(placements.size(), static_cast<std::size_t>(kRows));
    EXPECT_EQ(placements[35791], (Point{0, 35791 * 60000}));
    // The position is held at the largest int. A product wrapped to 32 bits would be negative and
    // put the tile above the canvas instead of below it.
    EXPECT_EQ(placements[35792], (Point{0, std::numeric_limits<int>::max()}));
}

TEST_F(GridDecoder, PacketWithoutPropertiesToCopyFails) {
    Build();
    ASSERT_TRUE(grid->Open(MakeGridFormat(1024, 512, 512, 512, HvccRecord())));
    try {
        // The wrapper has a valid payload but no FFmpeg packet, from which the tile packets take
        // properties such as the key-frame flag. Decoding must fail here and not go on with tiles
        // that lack them.
        grid->DecodeInternal(new PacketWithoutAVPacket(MakePacket(LengthPrefixed(Slices(1)))));
        FAIL() << "a packet without an FFmpeg packet was decoded";
    } catch (const Quillo::Exception& exception) {
        EXPECT_EQ(DescriptionOf(exception), "Can't copy packet properties");
        ExpectThrownInTaggedFormBy(exception, "DecodeInternal");
    }
    EXPECT_TRUE(tilePackets.empty());
    Quillo::Core::Property node;
    grid->AddStatistic(node);
    EXPECT_EQ(node["Tessellix: m_processedCount"].GetInt(), 0);
}

// With the host's image blender.
class GridDecoderWithHostBlender : public GridDecoder {
protected:
    // Takes the place of Build, which would put the recording factory back in. The real blender
    // writes no log, so these tests look at the pixels and not at Placements.
    void SetUp() override {
        hostFactory = Quillo::Proc::EffectFactoryFF::Create();
        record = std::make_shared<DecoderRecord>();
        auto decoder = std::make_unique<ScriptedDecoder>(record);
        tileDecoder = decoder.get();
        std::unique_ptr<DecoderInternalVideo> owned = std::move(decoder);
        grid = std::make_unique<TessellixVideo>(owned, hostFactory);
    }

    // Sets the canvas format and the tile format separately, so that a test can make them differ.
    // Call it before decoding: until then the scripted decoder has neither callback.
    void TilesOf(Quillo::PixFmt canvasFormat, Quillo::PixFmt tileFormat) {
        tileDecoder->fillOutputFormat = [canvasFormat](boost::intrusive_ptr<IFormatCodecVideo>& format) {
            format->SetPixelFormat(canvasFormat);
        };
        tileDecoder->decodeInternal =
            [this, tileFormat](const IDataPacket* packet) -> boost::intrusive_ptr<IDataVideo> {
            if (packet == nullptr) {
                return nullptr;
            }
            // Read when a packet is decoded and not when the callback is installed, so TilesOf may
            // be called before Open.
            const auto& opened = record->openedFormat;
            return MakePicture(opened->GetWidth(), opened->GetHeight(), White(), tileFormat);
        };
    }

    // Destroyed before the base class's grid decoder, which does no harm as the grid decoder keeps
    // its own reference to the factory.
    boost::intrusive_ptr<const Quillo::Proc::IEffectFactory> hostFactory;
};

TEST_F(GridDecoderWithHostBlender, TilesPastTheCanvasAreCutOff) {
    TilesOf(AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P);
    // Two columns of 256 on a 500 x 200 canvas; the third tile's cell lies below the canvas.
    ASSERT_TRUE(grid->Open(MakeGridFormat(500, 200, 256, 256, HvccRecord())));
    const boost::intrusive_ptr<IDataVideo> canvas =
        grid->DecodeInternal(MakePacket(LengthPrefixed(Slices(3))));
    ASSERT_TRUE(canvas);
    // Supplies the luma value of white as MakePicture produces it, so that the test doesn't depend
    // on a fixed number for the colour range.
    const auto white = MakePicture(2, 2, White());
    const int lastRow = canvas->GetPlaneHeight(0) - 1;
    const int lastColumn = canvas->GetPlaneWidth(0) - 1;
    const uint8_t* canvasLuma = canvas->GetPlaneData(0);
    const uint8_t* whiteLuma = white->GetPlaneData(0);
    ASSERT_NE(canvasLuma, nullptr);
    ASSERT_NE(whiteLuma, nullptr);
    EXPECT_EQ(canvasLuma[0], whiteLuma[0]);
    // The last pixel, column 499 of row 199, belongs to the second tile: 499 - 256 = 243 is its
    // column there. It is white, so that tile was cut at the canvas edge and not left out.
    EXPECT_EQ(canvasLuma[lastRow * canvas->GetLineSize(0) + lastColumn], whiteLuma[0]);
}

TEST_F(GridDecoderWithHostBlender, TileOfAnotherPixelFormatThanTheCanvasFails) {
    TilesOf(AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV444P);
    ASSERT_TRUE(grid->Open(MakeGridFormat(512, 256, 256, 256, HvccRecord())));
    // A 4:4:4 tile isn't converted for the 4:2:0 canvas. The packet fails instead.
    EXPECT_THROW(grid->DecodeInternal(MakePacket(LengthPrefixed(Slices(1)))), Quillo::Exception);
}

TEST(TessellixVideoIsGrid, NeedsBothGridKeysWhateverTheirValuesAndTheCodec) {
    struct Case {
        const char* name;
        bool width;
        bool height;
        std::string codec;
        int64_t value;
        bool grid;
    };
    // The answer depends on the keys being present, not on their values. A true result doesn't
    // mean that the grid is usable: a tile size of 0 passes here and is refused later by Open.
    for (const Case& c :
         {Case{"both keys of 0, no codec", true, true, IFormatCodecVideo::CODEC_ID_NONE, 0, true},
          Case{"both keys, H.264", true, true, IFormatCodecVideo::CODEC_ID_H264, 512, true},
          Case{"both keys of -1, HEVC", true, true, IFormatCodecVideo::CODEC_ID_HEVC, -1, true},
          Case{"width key only", true, false, IFormatCodecVideo::CODEC_ID_HEVC, 512, false},
          Case{"height key only", false, true, IFormatCodecVideo::CODEC_ID_HEVC, 512, false},
          Case{"no key", false, false, IFormatCodecVideo::CODEC_ID_HEVC, 512, false}}) {
        SCOPED_TRACE(c.name);
        auto format = IFormatCodecVideo::Create();
        format->SetCodecID(c.codec);
        if (c.width) {
            format->GetPropertiesRef().SetChild(IFormatCodecVideo::TAG_HEIF_GRID_WIDTH, c.value);
        }
        if (c.height) {
            format->GetPropertiesRef().SetChild(IFormatCodecVideo::TAG_HEIF_GRID_HEIGHT, c.value);
        }
        auto stream = ScriptedStreamRaw::Make();
        stream->format = format;
        EXPECT_EQ(TessellixVideo::IsGrid(stream), c.grid);
    }
}

// The factory with a scripted stream of grid packets.
class GridFactory : public ::testing::Test {
public:
    // Reads tileOpens and stream when called, so a test changes them first. The decoder is handed
    // over through the member `held`, which lets a test look at the pointer even after the factory
    // has thrown.
    boost::intrusive_ptr<Quillo::Proc::IStreamVideo> Create() {
        auto decoder = std::make_unique<ScriptedDecoder>(record);
        tileDecoder = decoder.get();
        tileDecoder->openResult = tileOpens;
        tileDecoder->decodeInternal = [](const IDataPacket* packet) -> boost::intrusive_ptr<IDataVideo> {
            if (packet == nullptr) {
                return nullptr;
            }
            // Has the tile size of the stream's format below, 256 x 256, so two tiles fill the 512
            // x 256 picture.
            return MakePicture(256, 256, White());
        };
        tileDecoder->fillOutputFormat = [](boost::intrusive_ptr<IFormatCodecVideo>& format) {
            format->SetPixelFormat(AV_PIX_FMT_YUV420P);
        };
        held = std::move(decoder);
        return TessellixVideo::CreateDecoderVideoGridWrapper(stream, held,
                                                             Quillo::Proc::EffectFactoryFF::Create());
    }

    std::shared_ptr<DecoderRecord> record = std::make_shared<DecoderRecord>();
    // Points to a destroyed object once the factory has failed, because the decoder goes with it.
    ScriptedDecoder* tileDecoder = nullptr;
    std::unique_ptr<DecoderInternalVideo> held;
    bool tileOpens = true;
    boost::intrusive_ptr<ScriptedStreamRaw> stream = [] {
        auto scripted = ScriptedStreamRaw::Make();
        scripted->format = MakeGridFormat(512, 256, 256, 256, HvccRecord());
        scripted->packets.push_back(MakePacket(LengthPrefixed(Slices(2)), 0, 40000));
        return scripted;
    }();
};

TEST_F(GridFactory, BuildsAStreamOfComposedPictures) {
    const auto video = Create();
    EXPECT_FALSE(held);
    ASSERT_TRUE(video);
    const boost::intrusive_ptr<IDataVideo> picture = video->GetDataVideo();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->GetFrameInfo().width, 512u);
    EXPECT_EQ(picture->GetFrameInfo().height, 256u);
    EXPECT_EQ(picture->GetTime(), 0);
    // The stream now owns the tile decoder, so the decoder must still be alive while `video` is.
    EXPECT_FALSE(record->destroyed);

    // The stream names the tile decoder, in its statistics and in its information line.
    const Quillo::Core::Property statistics = video->GetStatistic();
    EXPECT_EQ(
        statistics["Quillo::Proc::Codec::StreamDecoderImpl<class Quillo::Proc::IStreamVideo>::GetStatistic"]
                  [Quillo::Core::PerformanceTimer::IMPL_NAME]
                      .GetString(),
        "ScriptedDecoder");
    Quillo::Proc::InfoCollector info;
    video->Accept(&info);
    ASSERT_FALSE(info.m_info.empty());
    EXPECT_EQ(info.m_info.front(), "StreamDecoderImpl: ScriptedDecoder");
}

TEST_F(GridFactory, EmptiesTheCallersPointerAndDestroysTheTileDecoderOnEveryFailure) {
    struct Case {
        const char* name;
        // Breaks one thing in the fixture just before Create, so each case can fail for its own
        // reason alone.
        std::function<void(GridFactory&)> arrange;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"not a video stream", [](GridFactory& f) { f.stream->mediaType = Quillo::Proc::MEDIA_TYPE_AUDIO; },
         "Media type of input stream is incompatible with video decoder."},
        {"no extradata",
         [](GridFactory& f) {
             auto format = MakeGridFormat(512, 256, 256, 256, HvccRecord());
             format->SetExtradata(nullptr);
             f.stream->format = format;
         },
         "No extradata was found"},
        {"tile decoder refuses", [](GridFactory& f) { f.tileOpens = false; },
         "Can't open decoder for stream specified."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The `destroyed` mark of a shared record would stay set from the case before and make the
        // last check pass without proof.
        record = std::make_shared<DecoderRecord>();
        tileOpens = true;
        // The new stream has no packets. The failures looked for arise while the stream is being
        // built, before a packet is needed.
        stream = ScriptedStreamRaw::Make();
        stream->format = MakeGridFormat(512, 256, 256, 256, HvccRecord());
        c.arrange(*this);
        try {
            Create();
            ADD_FAILURE() << "the factory built a stream";
        } catch (const Quillo::Exception& exception) {
            EXPECT_EQ(DescriptionOf(exception), c.message);
        }
        // Ownership passes to the factory even when it throws: the caller's pointer is empty and
        // the decoder is gone, so a caller can't try again with the same one.
        EXPECT_FALSE(held);
        EXPECT_TRUE(record->destroyed);
    }
}

TEST_F(GridFactory, WithoutATileDecoderTheStreamCannotOpen) {
    std::unique_ptr<DecoderInternalVideo> none;
    try {
        TessellixVideo::CreateDecoderVideoGridWrapper(stream, none, Quillo::Proc::EffectFactoryFF::Create());
        FAIL() << "the factory built a stream without a tile decoder";
    } catch (const Quillo::Exception& exception) {
        // A missing tile decoder is reported with the same message as one that refuses the format.
        EXPECT_EQ(DescriptionOf(exception), "Can't open decoder for stream specified.");
    }
}

TEST(TessellixVideoLifecycle, UnopenedDecoderReleasesWhatItWasGiven) {
    auto record = std::make_shared<DecoderRecord>();
    std::unique_ptr<DecoderInternalVideo> tile = std::make_unique<ScriptedDecoder>(record);
    const boost::intrusive_ptr<const Quillo::Proc::IEffectFactory> factory = new RecordingEffectFactory();
    {
        // Neither Open nor a decode call follows, so the destructor has to cope with members that
        // were not set up.
        TessellixVideo grid(tile, factory);
        EXPECT_FALSE(tile);
        // One reference is the test's own and the other the grid decoder's. After the block the
        // count must be back at 1.
        EXPECT_EQ(factory->GetRefCount(), 2u);
    }
    EXPECT_TRUE(record->destroyed);
    EXPECT_EQ(factory->GetRefCount(), 1u);
}

// What was still held when the tile decoder went.
struct ReleaseOrder {
    // The starting values 0, 0 and -1 differ from the expected 1, 1 and 0, so the test also fails
    // if the tile decoder's destructor doesn't run.
    unsigned int factoryReferences = 0;
    unsigned int formatReferences = 0;
    int liveBlenders = -1;
};

// Its destructor records the reference counts and live blenders at that moment. It holds plain
// references, which don't raise the counts it reads, so the order, factory and format must outlive
// it.
class ReleaseProbeTileDecoder final : public DecoderInternalVideo {
public:
    ReleaseProbeTileDecoder(ReleaseOrder& order, const RecordingEffectFactory& factory,
                            const IFormatCodecVideo& format)
        : m_order(order), m_factory(factory), m_format(format) {}
    ~ReleaseProbeTileDecoder() override {
        m_order.factoryReferences = m_factory.GetRefCount();
        m_order.formatReferences = m_format.GetRefCount();
        m_order.liveBlenders = m_factory.GetLog()->liveBlenders;
    }

    bool Open(const boost::intrusive_ptr<const IFormatCodecVideo>& /*format*/) override { return true; }
    void FillOutputFormat(boost::intrusive_ptr<IFormatCodecVideo>& /*format*/) override {}
    std::string GetName() override { return "ReleaseProbeTileDecoder"; }
    boost::intrusive_ptr<IDataVideo> DecodeInternal(
        const boost::intrusive_ptr<const IDataPacket>& packet) override {
        return packet ? MakePicture(256, 256, White()) : nullptr;
    }
    boost::rational<int64_t> GetFrameRate() override { return {25, 1}; }

private:
    ReleaseOrder& m_order;
    const RecordingEffectFactory& m_factory;
    const IFormatCodecVideo& m_format;
};

TEST(TessellixVideoLifecycle, FormatBlenderAndFactoryGoBeforeTheTileDecoder) {
    const boost::intrusive_ptr<RecordingEffectFactory> factory = new RecordingEffectFactory();
    const auto format = MakeGridFormat(512, 256, 256, 256, HvccRecord());
    // Declared before `tile` and `grid`, like the factory and the format, so it still exists when
    // the tile decoder's destructor writes to it, even if an assertion ends the test early.
    ReleaseOrder order;
    std::unique_ptr<DecoderInternalVideo> tile =
        std::make_unique<ReleaseProbeTileDecoder>(order, *factory, *format);
    auto grid = std::make_unique<TessellixVideo>(tile, factory);
    ASSERT_TRUE(grid->Open(format));
    // Placing one tile makes the grid decoder create its blender. Without that there would be
    // nothing to release, and the final 0 would prove nothing.
    ASSERT_TRUE(grid->DecodeInternal(MakePacket(LengthPrefixed(Slices(1)))));
    ASSERT_EQ(factory->GetLog()->liveBlenders, 1);
    // Destroys the grid decoder here and not at the end of the scope, so that the recorded values
    // can be checked.
    grid.reset();
    // Only the test's own references are left when the tile decoder is destroyed.
    EXPECT_EQ(order.factoryReferences, 1u);
    EXPECT_EQ(order.formatReferences, 1u);
    EXPECT_EQ(order.liveBlenders, 0);
}

}  // namespace
