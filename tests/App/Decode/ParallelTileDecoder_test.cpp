// The parallel tile decoder driven hard: many tiles, failing tiles among good ones, a decoder
// dropped while its workers are busy, and one decoder after another in one process. The
// thread-sanitizer run (TSAN=1 ./scripts/test.sh) runs these.
#include "App/Decode/ParallelTileDecoder.h"

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/TileDecoder/HevcTileDecoderFF.h"
#include "Host/Exception.h"
#include "Host/StreamRawMemory.h"
#include "tests/Proc/Codecs/Tessellix/GridFixture.h"
#include "tests/Support/ResidentMemory.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Test {
namespace {

using Bytes = std::vector<unsigned char>;
using Quillo::Proc::IDataPacket;
using Quillo::Proc::IDataVideo;

constexpr std::size_t kLengthSize = 4;

// A slice unit that no decoder can read: an IDR_W_RADL header and bytes that are no slice
// header, behind its 4-byte length prefix.
const Bytes kBrokenTile = {0, 0, 0, 8, 0x26, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

boost::intrusive_ptr<IDataPacket> PacketOf(const Bytes& bytes) {
    return Quillo::Proc::MakePacket(bytes.data(), bytes.size(), 0, 0, Grid::kFixtureDuration, true);
}

// What decoding one tile gave: the md5 of its planes, or the failure.
std::string Outcome(const boost::intrusive_ptr<IDataVideo>& picture) {
    if (!picture) {
        return "no picture";
    }
    const std::vector<unsigned char> planes = Grid::PackedPlanes(*picture);
    return Md5Hex(planes.data(), planes.size());
}

// A grid packet of the fixture's tiles repeated `copies` times, with broken units at `broken`
// (indices into the tile list), and the outcome that each tile must have.
struct TiledPacket {
    std::vector<Bytes> tiles;
    std::vector<std::string> expected;
    boost::intrusive_ptr<IDataPacket> packet;
};

class ParallelTileDecoderTest : public testing::Test {
protected:
    void SetUp() override {
        fixture = Grid::LoadGridFixture(FixturePath("grid"), "grid_2x2", Grid::Framing::LengthPrefixed);
        tileFormat = Grid::MakeFixtureTileFormat(fixture);
        TileDecoder::HevcTileDecoderFF reference;
        ASSERT_TRUE(reference.Open(tileFormat));
        for (const Bytes& tile : Grid::FixtureTilePackets(fixture)) {
            boost::intrusive_ptr<IDataVideo> picture = reference.DecodeInternal(PacketOf(tile));
            picture = picture ? picture : reference.DecodeInternal(nullptr);
            fixtureTiles.push_back(tile);
            fixtureOutcomes.push_back(Outcome(picture));
        }
        ASSERT_FALSE(fixtureTiles.empty());
    }

    TiledPacket MakeTiledPacket(std::size_t count, const std::set<std::size_t>& broken) const {
        TiledPacket made;
        Bytes payload;
        for (std::size_t i = 0; i < count; ++i) {
            const bool isBroken = broken.count(i) != 0;
            made.tiles.push_back(isBroken ? kBrokenTile : fixtureTiles[i % fixtureTiles.size()]);
            made.expected.push_back(isBroken ? "failure" : fixtureOutcomes[i % fixtureTiles.size()]);
            payload.insert(payload.end(), made.tiles.back().begin(), made.tiles.back().end());
        }
        made.packet = PacketOf(payload);
        return made;
    }

    // Decodes the first `count` tiles the way the grid decoder asks for them: each tile's packet,
    // and for none a picture the drain.
    static std::vector<std::string> DecodeTiles(Decode::ParallelTileDecoder& decoder,
                                                const TiledPacket& tiled, std::size_t count) {
        std::vector<std::string> outcomes;
        for (std::size_t i = 0; i < count; ++i) {
            try {
                boost::intrusive_ptr<IDataVideo> picture = decoder.DecodeInternal(PacketOf(tiled.tiles[i]));
                outcomes.push_back(Outcome(picture ? picture : decoder.DecodeInternal(nullptr)));
            } catch (const Quillo::Exception&) {
                outcomes.push_back("failure");
            }
        }
        return outcomes;
    }

    Grid::GridFixture fixture;
    boost::intrusive_ptr<Quillo::Conf::IFormatCodecVideo> tileFormat;
    std::vector<Bytes> fixtureTiles;
    std::vector<std::string> fixtureOutcomes;
};

TEST_F(ParallelTileDecoderTest, ManyTilesWithFailuresAmongThemComeOutInOrder) {
    struct Case {
        const char* name;
        std::size_t tiles;
        std::set<std::size_t> broken;
        unsigned workers;
    };
    const Case cases[] = {
        {"96 good tiles", 96, {}, 4},
        {"failures in the middle", 96, {1, 40, 41, 42, 77}, 4},
        {"first and last fail", 33, {0, 32}, 3},
        {"more workers than tiles", 5, {2}, 8},
        {"every tile fails",
         24,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TiledPacket tiled = MakeTiledPacket(c.tiles, c.broken);
        Decode::ParallelTileDecoder decoder(tiled.packet, kLengthSize, c.workers);
        ASSERT_TRUE(decoder.Open(tileFormat));
        EXPECT_EQ(DecodeTiles(decoder, tiled, c.tiles), tiled.expected);
    }
}

// A decoder dropped while workers still decode ahead stops them and joins them, at any point.
TEST_F(ParallelTileDecoderTest, DroppingTheDecoderMidwayStopsItsWorkers) {
    const TiledPacket tiled = MakeTiledPacket(64, {3, 9});
    for (std::size_t consumed :
         {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{20}, std::size_t{63}}) {
        SCOPED_TRACE(consumed);
        auto decoder = std::make_unique<Decode::ParallelTileDecoder>(tiled.packet, kLengthSize, 4);
        ASSERT_TRUE(decoder->Open(tileFormat));
        const std::vector<std::string> outcomes = DecodeTiles(*decoder, tiled, consumed);
        EXPECT_EQ(outcomes,
                  std::vector<std::string>(tiled.expected.begin(), tiled.expected.begin() + consumed));
        decoder.reset();
    }
    // Never opened: no worker to stop.
    Decode::ParallelTileDecoder unopened(tiled.packet, kLengthSize, 4);
}

// Tiles asked for out of order, or again after the packet's last, are decoded on the spot and
// still give the right pictures.
TEST_F(ParallelTileDecoderTest, TilesOutOfOrderOrAskedForAgainAreDecodedOnTheSpot) {
    const TiledPacket tiled = MakeTiledPacket(12, {6});
    Decode::ParallelTileDecoder decoder(tiled.packet, kLengthSize, 3);
    ASSERT_TRUE(decoder.Open(tileFormat));
    EXPECT_EQ(DecodeTiles(decoder, tiled, 12), tiled.expected);
    EXPECT_EQ(DecodeTiles(decoder, tiled, 12), tiled.expected);
}

// One decoder after another in one process, each failing on its workers: every decode gives the
// same outcomes, and resident memory stays flat (a call-stack state kept per failing worker thread
// once cost tens of MB each).
TEST_F(ParallelTileDecoderTest, AHundredFailingDecodesOnWorkerThreadsKeepResidentMemoryFlat) {
    const TiledPacket tiled = MakeTiledPacket(8, {2, 5});
    const int rounds = kResidentMemoryIsMeaningful ? 100 : 10;
    const auto decodeOnce = [&] {
        Decode::ParallelTileDecoder decoder(tiled.packet, kLengthSize, 2);
        ASSERT_TRUE(decoder.Open(tileFormat));
        ASSERT_EQ(DecodeTiles(decoder, tiled, tiled.tiles.size()), tiled.expected);
    };
    for (int i = 0; i < 5; ++i) {
        decodeOnce();
    }
    const std::size_t before = ResidentBytes();
    constexpr std::size_t kAllowedGrowth = std::size_t{48} << 20;
    for (int i = 0; i < rounds; ++i) {
        decodeOnce();
        if (kResidentMemoryIsMeaningful) {
            const std::size_t now = ResidentBytes();
            ASSERT_LT(now, before + kAllowedGrowth)
                << "resident memory grew from " << (before >> 20) << " MB to " << (now >> 20) << " MB after "
                << i + 1 << " decodes";
        }
    }
}

}  // namespace
}  // namespace Tessellix::Test
