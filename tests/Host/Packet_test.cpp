/*
 * Covers the path of compressed bytes from a raw FFmpeg packet into a reference-counted one, and
 * the integer time arithmetic used beside it. CreatePacket allocates the AVPacket, the test fills
 * its data, and DataPacketFF::Create takes it over, so the raw pointer must not be freed by the
 * caller afterwards. The blob obtained from a packet is a view of the same bytes, not a copy.
 * AvRescale and TimeAfter are checked on their own from tables, with NO_TIME standing for an
 * unknown time.
 */
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "Host/Exception.h"
#include "Host/FFmpegOwners.h"
#include "Host/Media.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace Quillo {
namespace {

using Proc::DataPacketFF;
using Proc::IDataPacket;

// A size of 0 must still yield a real buffer, because the padding needs memory even when there is
// no payload. FFmpeg's bitstream readers may read past the end of the data, so the bytes right
// after the payload have to exist and be zero.
TEST(CreatePacketTest, HoldsExactlyTheSizeWithZeroedPadding) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1000}}) {
        const AVPacketPtr packet(CreatePacket(size));
        ASSERT_NE(packet, nullptr);
        EXPECT_EQ(packet->size, static_cast<int>(size));
        ASSERT_NE(packet->buf, nullptr);
        const unsigned char* padding = packet->data + size;
        EXPECT_TRUE(std::all_of(padding, padding + AV_INPUT_BUFFER_PADDING_SIZE,
                                [](unsigned char b) { return b == 0; }));
    }
}

// AVPacket::size is an int and the padding comes on top of the payload, so INT_MAX itself is
// already too large. The second call would be cut down to a small or negative number if the size
// were cast to int before being checked.
TEST(CreatePacketTest, SizeBeyondFFmpegsIntGivesNull) {
    EXPECT_EQ(CreatePacket(static_cast<std::size_t>(INT_MAX)), nullptr);
    EXPECT_EQ(CreatePacket(std::numeric_limits<std::size_t>::max()), nullptr);
}

TEST(DataPacketFFTest, CarriesTimesKeyFlagAndAPayloadView) {
    AVPacket* raw = CreatePacket(4);
    ASSERT_NE(raw, nullptr);
    std::memcpy(raw->data, "\x00\x00\x01\x26", 4);
    raw->flags |= AV_PKT_FLAG_KEY;
    raw->pts = 90000;  // the creator's own time base stays untouched
    const boost::intrusive_ptr<IDataPacket> packet =
        DataPacketFF::Create(raw, Proc::MEDIA_TYPE_VIDEO, 40000, 20000, 33000);
    EXPECT_EQ(packet->GetTime(), 40000);
    EXPECT_EQ(packet->GetSecondTimestamp(), 20000);
    EXPECT_EQ(packet->GetDuration(), 33000);
    EXPECT_EQ(packet->GetMediaType(), Proc::MEDIA_TYPE_VIDEO);
    EXPECT_TRUE(packet->IsKeyFrame());
    EXPECT_EQ(packet->GetPayloadSize(), 4);
    // The time of 40000 given to Create is held apart from the AVPacket, whose pts keeps the 90000
    // set above.
    EXPECT_EQ(packet->GetAVPacket()->pts, 90000);

    const boost::intrusive_ptr<IBlob> blob = packet->GetBlob();
    ASSERT_EQ(blob->GetSize(), 4u);
    // Equal pointers prove that the blob is a view, which is what lets the write below show up in
    // the packet.
    EXPECT_EQ(blob->GetBytes(), packet->GetAVPacket()->data);
    blob->GetWritableBytes()[3] = 0x28;  // conversions rewrite packets in place
    EXPECT_EQ(packet->GetAVPacket()->data[3], 0x28);

    // Times stay changeable after creation, and NO_TIME is accepted as a value like any other.
    packet->SetTime(NO_TIME);
    packet->SetDuration(0);
    EXPECT_EQ(packet->GetTime(), NO_TIME);
    EXPECT_EQ(packet->GetDuration(), 0);
}

TEST(DataPacketFFTest, BlobOutlivesThePacket) {
    boost::intrusive_ptr<IBlob> blob;
    {
        AVPacket* raw = CreatePacket(3);
        ASSERT_NE(raw, nullptr);
        std::memcpy(raw->data, "abc", 3);
        // The packet is a temporary that dies at the end of this statement, so from here on the
        // blob alone must keep the bytes alive.
        blob = DataPacketFF::Create(raw, Proc::MEDIA_TYPE_VIDEO, 0, 0, 0)->GetBlob();
    }
    EXPECT_EQ(0, std::memcmp(blob->GetBytes(), "abc", 3));
}

// The key flag comes from the AVPacket's flags, which stay clear here. Create throws for a null
// packet and for one without a reference-counted buffer.
TEST(DataPacketFFTest, NonKeyFrameAndRefusedPackets) {
    const boost::intrusive_ptr<IDataPacket> packet =
        DataPacketFF::Create(CreatePacket(1), Proc::MEDIA_TYPE_AUDIO, NO_TIME, NO_TIME, 0);
    EXPECT_FALSE(packet->IsKeyFrame());
    EXPECT_EQ(packet->GetMediaType(), Proc::MEDIA_TYPE_AUDIO);

    EXPECT_THROW(DataPacketFF::Create(nullptr, Proc::MEDIA_TYPE_VIDEO, 0, 0, 0), Exception);
    AVPacket* unreferenced = av_packet_alloc();  // no data buffer; freed by the refusing Create
    EXPECT_THROW(DataPacketFF::Create(unreferenced, Proc::MEDIA_TYPE_VIDEO, 0, 0, 0), Exception);
}

TEST(AvRescaleTest, RoundsToNearestWithoutOverflow) {
    struct Case {
        int64_t value, multiplier, divisor, expected;
    };
    // Multiplying this by 3 overflows 64 bits, so that row passes only with a wider intermediate
    // product: the exact quotient ends in .25 and rounds down to 6917529027641081855.
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    const Case cases[] = {
        {3, 1, 2, 2},    // halfway rounds away from zero
        {-3, 1, 2, -2},  // and so on the negative side
        {5, 1, 3, 2},
        {-5, 1, 3, -2},
        {90000, 1000000, 90000, 1000000},
        {kMax / 2, 1000000, 1000000, kMax / 2},  // product far beyond 64 bits
        {kMax, 3, 4, 6917529027641081855},
        {1234567, 1, -1, -1234567},
        {1234567, -1000, 1000, -1234567},
        {0, kMax, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " * " + std::to_string(c.multiplier) + " / " +
                     std::to_string(c.divisor));
        EXPECT_EQ(AvRescale(c.value, c.multiplier, c.divisor), c.expected);
    }
}

// NO_TIME doubles as the error result: for a zero divisor, even with a zero value, for an unknown
// input time, and for a quotient that leaves the 64-bit range on either side.
TEST(AvRescaleTest, DivisorZeroUnknownTimeAndOverflowGiveNoTime) {
    EXPECT_EQ(AvRescale(1, 1, 0), NO_TIME);
    EXPECT_EQ(AvRescale(0, 0, 0), NO_TIME);
    EXPECT_EQ(AvRescale(NO_TIME, 1, 1), NO_TIME);
    EXPECT_EQ(AvRescale(std::numeric_limits<int64_t>::max(), 2, 1), NO_TIME);
    EXPECT_EQ(AvRescale(std::numeric_limits<int64_t>::min() + 1, 2, 1), NO_TIME);
}

// A sum past the top sticks at the largest value. One that would reach NO_TIME or go below it
// stops at NO_TIME + 1, so a known time never turns into the unknown one: -40000 plus NO_TIME +
// 40000 is exactly NO_TIME and gives NO_TIME + 1. An unknown time stays unknown, while an unknown
// duration counts as zero.
TEST(TimeAfterTest, SaturatesInsteadOfWrapping) {
    constexpr int64_t kLatest = std::numeric_limits<int64_t>::max();
    struct Case {
        int64_t time;
        int64_t duration;
        int64_t expected;
    };
    const Case cases[] = {
        {1000, 40000, 41000},
        {1000, -500, 500},
        {kLatest - 1000, 40000, kLatest},
        {kLatest, kLatest, kLatest},
        {NO_TIME + 1, -40000, NO_TIME + 1},
        {-40000, NO_TIME + 40000, NO_TIME + 1},
        {NO_TIME, 40000, NO_TIME},
        {5000, NO_TIME, 5000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TimeAfter(c.time, c.duration), c.expected) << c.time << " + " << c.duration;
    }
}

}  // namespace
}  // namespace Quillo
