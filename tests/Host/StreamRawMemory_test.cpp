/*
 * Exercises a stream that plays back a fixed list of packets held in memory. One read position is
 * shared by GetDataPacket, GetData, GetPosition, Seek and Reset, and reading past the last packet
 * gives null rather than an error. Stop blocks reading until a Seek, which makes Seek more than a
 * repositioning call.
 */
#include "Host/StreamRawMemory.h"

#include <gtest/gtest.h>

#include "Host/Exception.h"

namespace Quillo::Proc {
namespace {

// Gives each test a fresh stream of three packets at 0, 40000 and 80000, of which only the first
// is a key frame. The second timestamp runs one packet behind the time, so it starts at -40000.
class StreamRawMemoryTest : public testing::Test {
protected:
    StreamRawMemoryTest() {
        const unsigned char payload[] = {0x26, 0x01, 0xAF};
        std::vector<boost::intrusive_ptr<IDataPacket>> packets;
        for (int64_t time : {0, 40000, 80000}) {
            packets.push_back(MakePacket(payload, sizeof payload, time, time - 40000, 40000, time == 0));
        }
        m_format = Conf::IFormatCodecVideo::Create();
        m_stream = StreamRawMemory::Create(MEDIA_TYPE_VIDEO, m_format, packets, 120000);
    }

    boost::intrusive_ptr<Conf::IFormatCodecVideo> m_format;
    boost::intrusive_ptr<StreamRawMemory> m_stream;
};

TEST_F(StreamRawMemoryTest, HandsOutPacketsInOrderThenNull) {
    EXPECT_EQ(m_stream->GetMediaType(), MEDIA_TYPE_VIDEO);
    EXPECT_EQ(m_stream->GetFormatCodec(), m_format);
    EXPECT_EQ(m_stream->GetFormatCodecBase(), m_format);
    EXPECT_EQ(m_stream->GetDuration(), 120000);
    EXPECT_TRUE(m_stream->Prebuffer());
    EXPECT_EQ(m_stream->GetPosition(), 0);
    const auto first = m_stream->GetDataPacket();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->IsKeyFrame());
    EXPECT_EQ(first->GetSecondTimestamp(), -40000);
    EXPECT_EQ(first->GetPayloadSize(), 3);
    EXPECT_EQ(first->GetBlob()->GetBytes()[2], 0xAF);
    // GetData advances the same position as GetDataPacket, so this takes the second packet and the
    // next call returns the third.
    EXPECT_EQ(m_stream->GetData()->GetTime(), 40000);
    EXPECT_FALSE(m_stream->GetDataPacket()->IsKeyFrame());
    // With no packet left there is no next time to report, so the position becomes unknown instead
    // of staying at 80000 or moving to the duration.
    EXPECT_EQ(m_stream->GetPosition(), NO_TIME);
    EXPECT_FALSE(m_stream->GetDataPacket());
    EXPECT_EQ(m_stream->GetStatistic().GetUInt64(), 3u);
    EXPECT_EQ(m_stream->GetStatistic().GetName(), "StreamRawMemory");
}

// Seeking rounds up: 40001 lands on 80000, while an exact 40000 stays there. A position after the
// last packet is no error but leaves nothing to read, and Reset then rewinds to the first packet.
TEST_F(StreamRawMemoryTest, SeekGoesToTheFirstPacketAtOrAfterThePosition) {
    m_stream->Seek(40001, nullptr);
    EXPECT_EQ(m_stream->GetDataPacket()->GetTime(), 80000);
    m_stream->Seek(40000, nullptr);
    EXPECT_EQ(m_stream->GetPosition(), 40000);
    m_stream->Seek(80001, nullptr);
    EXPECT_FALSE(m_stream->GetDataPacket());
    m_stream->Reset();
    EXPECT_EQ(m_stream->GetDataPacket()->GetTime(), 0);
}

TEST_F(StreamRawMemoryTest, StoppedUntilSeekEvenAfterReset) {
    m_stream->Stop();
    EXPECT_TRUE(m_stream->IsStopped());
    EXPECT_FALSE(m_stream->GetDataPacket());
    // Reset rewinds but does not lift the stop, so a reader that only resets keeps getting null.
    // Seek does both.
    m_stream->Reset();
    EXPECT_FALSE(m_stream->GetDataPacket());
    m_stream->Seek(0, nullptr);
    EXPECT_FALSE(m_stream->IsStopped());
    EXPECT_EQ(m_stream->GetDataPacket()->GetTime(), 0);
}

// The stream describes itself to the info visitor with its packet count but adds nothing for the
// frame type visitor. Its properties are an empty, unnamed node rather than an exception.
TEST_F(StreamRawMemoryTest, VisitorsAndProperties) {
    InfoCollector info;
    m_stream->Accept(&info);
    EXPECT_EQ(info.m_info, std::vector<std::string>{"StreamRawMemory: 3 packets"});
    FrameTypeCollector types;
    m_stream->Accept(&types);
    EXPECT_TRUE(types.m_frameTypes.empty());
    EXPECT_TRUE(m_stream->GetProperties().GetChildren().empty());
    EXPECT_EQ(m_stream->GetProperties().GetName(), "");
}

}  // namespace
}  // namespace Quillo::Proc
