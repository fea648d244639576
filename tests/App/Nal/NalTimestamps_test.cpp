/*
 * Checks how GetMuxingTimes makes up decode times for packets that carry none: the first packet
 * starts at 0 and each later one starts where the durations before it end. Streams are built in
 * memory from a list of durations, so no media file is needed. The second test walks the sum up to
 * the edge of the 64-bit range and one step past it.
 */
#include "App/Nal/NalTimestamps.h"

#include <limits>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

#include "App/Nal/NalError.h"

namespace Tessellix::Nal {
namespace {

// An HEVC stream (no presentation-time restoring) of empty packets without decode times.
NalStream StreamWithDurations(const std::vector<int64_t>& durations) {
    NalStream stream;
    stream.codec = NalCodec::HEVC;
    for (const int64_t duration : durations) {
        AVPacket* packet = Quillo::CreatePacket(0);
        packet->pts = AV_NOPTS_VALUE;
        packet->dts = AV_NOPTS_VALUE;
        packet->duration = duration;
        stream.packets.push_back(Quillo::Proc::DataPacketFF::Create(
            packet, Quillo::Proc::MEDIA_TYPE_VIDEO, Quillo::NO_TIME, Quillo::NO_TIME, Quillo::NO_TIME));
    }
    return stream;
}

std::vector<int64_t> DecodeTimes(const std::vector<PacketTimes>& times) {
    std::vector<int64_t> dts;
    for (const PacketTimes& entry : times) {
        dts.push_back(entry.dts);
    }
    return dts;
}

TEST(NalTimestampsTest, DecodeTimesRunOnByTheDurations) {
    const std::vector<PacketTimes> times = GetMuxingTimes(StreamWithDurations({10, 20, 30}));
    // The sums are 0, 0 + 10 and 10 + 20; the final duration, 30, is not used.
    EXPECT_EQ(DecodeTimes(times), (std::vector<int64_t>{0, 10, 30}));
    for (const PacketTimes& entry : times) {
        EXPECT_EQ(entry.pts, entry.dts);
    }
}

TEST(NalTimestampsTest, DurationsThatLeaveTheTimeRangeAreRefused) {
    // kHalf is 2^62, so kHalf + (kHalf - 1) is exactly the largest int64_t and still valid.
    constexpr int64_t kHalf = std::numeric_limits<int64_t>::max() / 2 + 1;
    // The last packet's duration is never added to anything: it may be as large as it likes.
    EXPECT_EQ(DecodeTimes(GetMuxingTimes(StreamWithDurations({kHalf, kHalf - 1, kHalf}))),
              (std::vector<int64_t>{0, kHalf, std::numeric_limits<int64_t>::max()}));
    try {
        // Here the first two durations add up to 2^63, one too many, so packet 2, counted from 0,
        // has no time that fits.
        GetMuxingTimes(StreamWithDurations({kHalf, kHalf, 1}));
        ADD_FAILURE() << "no NalError";
    } catch (const NalError& failure) {
        EXPECT_STREQ(failure.what(), "packet 2: the durations before it run past the 64-bit time range");
    }
}

}  // namespace
}  // namespace Tessellix::Nal
