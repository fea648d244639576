#include "Proc/CodecParsers/POCPTSRestorer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Nal/NalInput.h"
#include "tests/Support/TestData.h"

namespace Quillo::Proc::CodecParsers {
namespace {

std::string StreamPath(const std::string& name) {
    return Tessellix::Test::SourcePath("tests/App/Nal/streams/" + name);
}

std::vector<TimedPacket> RestoreAll(IPTSRestorer& restorer, const Tessellix::Nal::NalStream& stream) {
    std::vector<TimedPacket> out;
    const auto drain = [&] {
        for (TimedPacket timed = restorer.GetPacket(); timed.packet; timed = restorer.GetPacket()) {
            out.push_back(timed);
        }
    };
    for (const auto& packet : stream.packets) {
        restorer.AddPacket(packet);
        drain();
    }
    restorer.AddPacket(nullptr);
    drain();
    return out;
}

// Packets come back in decode order, each once, with the container's own presentation time; the
// first ones as soon as the reorder delay lets them go.
TEST(POCPTSRestorerTest, GivesTheContainersTimesInDecodeOrder) {
    for (const char* name : {"h264_pyramid.mp4", "hevc_opengop.mp4", "h264_mbaff.mp4"}) {
        const Tessellix::Nal::NalStream stream = Tessellix::Nal::ReadNalStream(StreamPath(name));
        const bool h264 = stream.codec == Tessellix::Nal::NalCodec::H264;
        POCPTSRestorer restorer(h264 ? PictureOrderCodec::H264 : PictureOrderCodec::HEVC, stream.extradata,
                                true, stream.lengthSize);
        restorer.AddPacket(stream.packets[0]);
        EXPECT_FALSE(restorer.GetPacket().packet) << name << ": nothing is known after one packet";
        restorer.Clear();
        const std::vector<TimedPacket> out = RestoreAll(restorer, stream);
        ASSERT_EQ(out.size(), stream.packets.size()) << name;
        for (std::size_t index = 0; index < out.size(); ++index) {
            EXPECT_EQ(out[index].packet, stream.packets[index]) << name << " packet " << index;
            EXPECT_EQ(out[index].pts, stream.packets[index]->GetTime()) << name << " packet " << index;
            EXPECT_EQ(out[index].dts, stream.packets[index]->GetSecondTimestamp())
                << name << " packet " << index;
        }
    }
}

// Without decode times (raw Annex B) the times run from the VUI's frame rate, the first picture at 0.
TEST(POCPTSRestorerTest, RawStreamStartsAtZero) {
    const Tessellix::Nal::NalStream raw = Tessellix::Nal::ReadNalStream(StreamPath("hevc_pyramid.hevc"));
    const Tessellix::Nal::NalStream container = Tessellix::Nal::ReadNalStream(StreamPath("hevc_pyramid.mp4"));
    // The raw demuxer's packets carry no decode time, so the restorer extrapolates all of them.
    POCPTSRestorer restorer(PictureOrderCodec::HEVC, nullptr, false, 0);
    const std::vector<TimedPacket> out = RestoreAll(restorer, raw);
    ASSERT_EQ(out.size(), container.packets.size());
    for (std::size_t index = 0; index < out.size(); ++index) {
        EXPECT_EQ(out[index].pts, container.packets[index]->GetTime()) << "packet " << index;
    }
}

TEST(POCPTSRestorerTest, EmptyRestorerGivesANullPacket) {
    POCPTSRestorer restorer(PictureOrderCodec::H264, nullptr, false, 0);
    const TimedPacket none = restorer.GetPacket();
    EXPECT_FALSE(none.packet);
    EXPECT_EQ(none.pts, 0);
    EXPECT_EQ(none.dts, 0);
    restorer.AddPacket(nullptr);
    EXPECT_FALSE(restorer.GetPacket().packet);
}

}  // namespace
}  // namespace Quillo::Proc::CodecParsers
