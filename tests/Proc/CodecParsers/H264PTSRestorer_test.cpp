#include "Proc/CodecParsers/H264PTSRestorer.h"

#include <gtest/gtest.h>

#include "App/Nal/NalInput.h"
#include "tests/Proc/CodecParsers/H264TestSupport.h"
#include "tests/Support/TestData.h"

namespace Quillo::Proc::CodecParsers {
namespace {

using namespace Tessellix::Test;
using PacketHandle = boost::intrusive_ptr<IDataPacket>;

constexpr int64_t kFrame = 40000;

// A one-slice Annex B packet of slice type 0 (P), 1 (B) or 2 (I).
PacketHandle SlicePacket(int sliceType, int64_t dts, int64_t duration = kFrame) {
    const unsigned char header = sliceType == 2 ? 0x65 : 0x41;
    // The slice starts with two Exp-Golomb values, the first macroblock and the slice type: 0 is
    // the bit 1, and type 2 is 011. The restorer needs nothing beyond them to tell the types
    // apart.
    const Bytes unit = AnnexBUnit(header, RbspWriter().Ue(0).Ue(static_cast<uint32_t>(sliceType)).Finish());
    return MakePacket(unit, sliceType == 2, dts, duration);
}

struct Restored {
    PacketHandle packet;
    int64_t pts;
    int64_t dts;
};

// A null packet marks the end of what is ready now, not of the stream. The times cannot serve as
// the mark, since 0 is a valid time.
std::vector<Restored> Drain(IPTSRestorer& restorer) {
    std::vector<Restored> out;
    for (TimedPacket timed = restorer.GetPacket(); timed.packet; timed = restorer.GetPacket()) {
        out.push_back({timed.packet, timed.pts, timed.dts});
    }
    return out;
}

// I0 P3 B1 B2 P6 B4 B5 in decode order.
const std::vector<int> kDecodeOrderTypes = {2, 0, 1, 1, 0, 1, 1};

TEST(H264PTSRestorerTest, RestoresPresentationTimesOfAGroupWhenTheNextOneOpens) {
    for (const bool bDecodeTimesMissing : {false, true}) {
        SCOPED_TRACE(bDecodeTimesMissing ? "B1 and B2 without decode times" : "all decode times known");
        H264PTSRestorer restorer(false, 0);
        std::vector<PacketHandle> packets;
        for (std::size_t index = 0; index < kDecodeOrderTypes.size(); ++index) {
            // Without times of their own, B1 and B2 count back from P6, which closes their group
            // at 160000: B2 gets 120000 and B1 gets 80000, the same as in the complete run.
            const bool missing = bDecodeTimesMissing && (index == 2 || index == 3);
            packets.push_back(
                SlicePacket(kDecodeOrderTypes[index], missing ? NO_TIME : kFrame * int64_t(index)));
        }
        std::vector<std::vector<Restored>> releases;
        for (const PacketHandle& packet : packets) {
            restorer.AddPacket(packet);
            releases.push_back(Drain(restorer));
        }
        restorer.AddPacket(nullptr);
        releases.push_back(Drain(restorer));

        // P3 releases I0; P6 releases P3, B1 and B2; the final null releases P6, B4 and B5.
        const std::vector<std::size_t> releasedCounts = {0, 1, 0, 0, 3, 0, 0, 3};
        std::vector<Restored> all;
        for (std::size_t step = 0; step < releases.size(); ++step) {
            EXPECT_EQ(releases[step].size(), releasedCounts[step]) << "after step " << step;
            all.insert(all.end(), releases[step].begin(), releases[step].end());
        }
        // P3 is shown at 160000 - 40000 = 120000, counted from P6's decode time. P6 has no
        // successor, so its group closes at 240000 + 40000 = 280000 and it is shown at 240000. B1,
        // decoded at 80000, is shown at 40000.
        const std::vector<int64_t> expectedPts = {0, 120000, 40000, 80000, 240000, 160000, 200000};
        ASSERT_EQ(all.size(), packets.size());
        for (std::size_t index = 0; index < all.size(); ++index) {
            EXPECT_EQ(all[index].packet, packets[index]) << index;
            EXPECT_EQ(all[index].pts, expectedPts[index]) << index;
            EXPECT_EQ(all[index].dts, kFrame * int64_t(index)) << index;
        }
    }
}

TEST(H264PTSRestorerTest, ExtrapolatesTheClosingTimeFromTheFirstKnownEntry) {
    H264PTSRestorer restorer(false, 0);
    restorer.AddPacket(SlicePacket(0, 1000000));
    restorer.AddPacket(SlicePacket(1, NO_TIME));
    restorer.AddPacket(SlicePacket(1, NO_TIME));
    restorer.AddPacket(nullptr);
    const std::vector<Restored> out = Drain(restorer);
    ASSERT_EQ(out.size(), 3u);
    // T = 1000000 + 3 frames; the missing decode times count back from it.
    EXPECT_EQ(out[0].pts, 1000000 + 2 * kFrame);
    EXPECT_EQ(out[1].dts, 1000000 + kFrame);
    EXPECT_EQ(out[1].pts, 1000000);
    EXPECT_EQ(out[2].dts, 1000000 + 2 * kFrame);
    EXPECT_EQ(out[2].pts, 1000000 + kFrame);
}

TEST(H264PTSRestorerTest, AGroupOpenedByBSlicesShowsEachOneFrameBeforeItsDecodeTime) {
    H264PTSRestorer restorer(false, 0);
    restorer.AddPacket(SlicePacket(1, 0));
    restorer.AddPacket(SlicePacket(1, kFrame));
    restorer.AddPacket(SlicePacket(2, 2 * kFrame));
    const std::vector<Restored> out = Drain(restorer);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].pts, -kFrame);
    EXPECT_EQ(out[1].pts, 0);
}

TEST(H264PTSRestorerTest, APacketWithoutSlicesClosesTheGroup) {
    H264PTSRestorer restorer(false, 0);
    restorer.AddPacket(SlicePacket(2, 0));
    // An SEI has no slice type, yet its decode time closes the group: 40000 - 40000 = 0. The
    // packet itself is not released yet.
    restorer.AddPacket(MakePacket(AnnexBUnit(0x06, {0x05, 0x80}), false, kFrame, kFrame));
    const std::vector<Restored> out = Drain(restorer);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].pts, 0);
}

TEST(H264PTSRestorerTest, UnknowableTimesStayUnknown) {
    H264PTSRestorer restorer(false, 0);
    // Three packets have durations, but without a single decode time there is nothing to count
    // from. All four must still come out, with NO_TIME kept out of the arithmetic.
    restorer.AddPacket(SlicePacket(2, NO_TIME));
    restorer.AddPacket(SlicePacket(1, NO_TIME));
    restorer.AddPacket(SlicePacket(0, NO_TIME));
    restorer.AddPacket(SlicePacket(1, NO_TIME, NO_TIME));
    restorer.AddPacket(nullptr);
    const std::vector<Restored> out = Drain(restorer);
    ASSERT_EQ(out.size(), 4u);
    for (const Restored& entry : out) {
        EXPECT_EQ(entry.pts, NO_TIME);
        EXPECT_EQ(entry.dts, NO_TIME);
    }
}

TEST(H264PTSRestorerTest, EmptyRestorerGivesANullPacketAndClearForgetsEverything) {
    H264PTSRestorer restorer(false, 0);
    restorer.AddPacket(nullptr);
    const TimedPacket empty = restorer.GetPacket();
    EXPECT_FALSE(empty.packet);
    EXPECT_EQ(empty.pts, 0);
    EXPECT_EQ(empty.dts, 0);

    restorer.AddPacket(SlicePacket(2, 0));
    restorer.AddPacket(SlicePacket(0, kFrame));
    restorer.Clear();
    EXPECT_FALSE(restorer.GetPacket().packet);
    restorer.AddPacket(nullptr);
    EXPECT_FALSE(restorer.GetPacket().packet);
}

// Restored presentation time minus the file's, per packet in decode order.
std::vector<int64_t> RestoredMinusStored(const std::string& fixture) {
    const auto stream = Tessellix::Nal::ReadNalStream(SamplePath(fixture));
    // These units carry length prefixes, so the restorer is told their size; the (false, 0) used
    // above goes with start codes.
    H264PTSRestorer restorer(true, stream.lengthSize);
    std::vector<int64_t> differences;
    const auto take = [&] {
        for (const Restored& entry : Drain(restorer)) {
            differences.push_back(entry.pts - entry.packet->GetTime());
        }
    };
    for (const auto& packet : stream.packets) {
        restorer.AddPacket(packet);
        take();
    }
    restorer.AddPacket(nullptr);
    take();
    EXPECT_EQ(differences.size(), stream.packets.size());
    return differences;
}

class H264PTSRestorerFixtureTest : public ::testing::TestWithParam<const char*> {};

TEST_P(H264PTSRestorerFixtureTest, StreamsWithoutPyramidAreRestoredUpToOneConstant) {
    const std::vector<int64_t> differences = RestoredMinusStored(GetParam());
    // An empty list would skip the loop and pass without comparing anything. The differences must
    // agree but need not be zero, since a file may shift all its times by a fixed amount.
    ASSERT_FALSE(differences.empty());
    for (std::size_t index = 0; index < differences.size(); ++index) {
        EXPECT_EQ(differences[index], differences.front()) << "packet " << index;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, H264PTSRestorerFixtureTest,
                         ::testing::Values("video/h264_baseline.mp4", "video/h264_main_bframes.mp4"));

// With B-pyramid a B frame can be shown after a later-decoded B frame, which the restorer's model
// (every B frame shown one frame before its decode time) cannot express: the restored times of
// the referenced B frames land on times that other frames also get.
TEST(H264PTSRestorerTest, BPyramidIsBeyondTheModel) {
    const std::vector<int64_t> differences = RestoredMinusStored("video/h264_high_pyramid.mp4");
    ASSERT_FALSE(differences.empty());
    // For decode order I0 P4 B2 B1 B3 the model shows B2 at frame 1 and B1 at frame 2, each in the
    // other's place. The differences are then -1 and +1, and no single constant fits.
    bool allEqual = true;
    for (const int64_t difference : differences) {
        allEqual = allEqual && difference == differences.front();
    }
    EXPECT_FALSE(allEqual);
}

}  // namespace
}  // namespace Quillo::Proc::CodecParsers
