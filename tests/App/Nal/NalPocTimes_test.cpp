#include "App/Nal/NalPocTimes.h"

#include <algorithm>
#include <random>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

#include "App/Nal/NalError.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Nal {
namespace {

using ::testing::HasSubstr;

// This project's own reordered streams (tests/App/Nal/streams/make_streams.sh), each as MP4 and as
// the same coded stream in Annex B, and the shared ones.
std::string StreamPath(const std::string& name) {
    return std::string(TESSELLIX_SOURCE_DIR) + "/tests/App/Nal/streams/" + name;
}

struct StreamCase {
    const char* container;  // an MP4 file: its times are the reference
    const char* raw;        // the same stream in Annex B, or null
    bool shared;            // in video/ of the real files (or its fixtures) rather than tests/App/Nal/streams
};

void PrintTo(const StreamCase& entry, std::ostream* out) {
    *out << entry.container;
}

std::string CasePath(const StreamCase& entry, const char* name) {
    return entry.shared ? Tessellix::Test::SamplePath(std::string("video/") + name) : StreamPath(name);
}

class PocTimesTest : public ::testing::TestWithParam<StreamCase> {};

// Every packet's restored presentation time is the container's own, tick for tick.
TEST_P(PocTimesTest, RestoredTimesAreTheContainers) {
    const NalStream stream = ReadNalStream(CasePath(GetParam(), GetParam().container));
    const PocTimes times = RestorePocTimes(stream, std::nullopt);
    ASSERT_EQ(times.pts.size(), stream.packets.size());
    for (std::size_t index = 0; index < stream.packets.size(); ++index) {
        EXPECT_EQ(times.pts[index], stream.packets[index]->GetAVPacket()->pts) << "packet " << index;
        EXPECT_EQ(times.warnings[index], "") << "packet " << index;
    }
}

// The raw stream, without any times, restores to the container's times (in microseconds: the
// time bases differ), its first picture shown at 0 as the container's is.
TEST_P(PocTimesTest, RawStreamRestoresToTheContainersTimes) {
    if (GetParam().raw == nullptr) {
        GTEST_SKIP() << "no Annex B twin";
    }
    const NalStream container = ReadNalStream(CasePath(GetParam(), GetParam().container));
    const NalStream raw = ReadNalStream(CasePath(GetParam(), GetParam().raw));
    ASSERT_EQ(raw.packets.size(), container.packets.size());
    const PocTimes times = RestorePocTimes(raw, std::nullopt);
    EXPECT_EQ(times.rateSource, "VUI");
    for (std::size_t index = 0; index < raw.packets.size(); ++index) {
        EXPECT_EQ(av_rescale_q(times.pts[index], raw.timeBase, AVRational{1, 1000000}),
                  container.packets[index]->GetTime())
            << "packet " << index;
        EXPECT_EQ(av_rescale_q(times.dts[index], raw.timeBase, AVRational{1, 1000000}),
                  container.packets[index]->GetSecondTimestamp())
            << "packet " << index;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, PocTimesTest,
                         ::testing::Values(
                             // H.264: B-pyramid of 3 (pic_order_cnt_type 0), no B-frames (type 2), 10-bit,
                             // 4:2:2, interlaced (MBAFF), 30000/1001 frames per second.
                             StreamCase{"h264_pyramid.mp4", "h264_pyramid.h264", false},
                             StreamCase{"h264_poc2.mp4", "h264_poc2.h264", false},
                             StreamCase{"h264_10bit.mp4", "h264_10bit.h264", false},
                             StreamCase{"h264_422.mp4", "h264_422.h264", false},
                             StreamCase{"h264_mbaff.mp4", "h264_mbaff.h264", false},
                             StreamCase{"h264_ntsc.mp4", "h264_ntsc.h264", false},
                             // pic_order_cnt_type 1: the type 0 original's container times.
                             StreamCase{"h264_cavlc.mp4", "h264_poc1.h264", false},
                             // HEVC: B-pyramid, open GOP (CRA with RASL pictures), 10-bit with two temporal
                             // layers, 4:2:2 10-bit.
                             StreamCase{"hevc_pyramid.mp4", "hevc_pyramid.hevc", false},
                             StreamCase{"hevc_opengop.mp4", "hevc_opengop.hevc", false},
                             StreamCase{"hevc_10bit.mp4", "hevc_10bit.hevc", false},
                             StreamCase{"hevc_422.mp4", "hevc_422.hevc", false},
                             // HEVC field coding (field_seq_flag): one packet per field.
                             StreamCase{"hevc_fields.mp4", "hevc_fields.hevc", false},
                             // The shared streams: B-frames with and without pyramid, none at all.
                             StreamCase{"h264_baseline.mp4", nullptr, true},
                             StreamCase{"h264_main_bframes.mp4", "h264_main_bframes.h264", true},
                             StreamCase{"h264_high_pyramid.mp4", nullptr, true},
                             StreamCase{"hevc_bframes.mp4", "hevc_bframes.hevc", true},
                             StreamCase{"hevc_main10.mp4", nullptr, true}),
                         [](const ::testing::TestParamInfo<StreamCase>& param) {
                             std::string name = param.param.container;
                             name.resize(name.find('.'));
                             return name;
                         });

TEST(PocTimesTest, RateOptionSetsTheRawStreamsFrameDuration) {
    const NalStream raw = ReadNalStream(StreamPath("h264_pyramid.h264"));
    const PocTimes times = RestorePocTimes(raw, AVRational{50, 1});
    EXPECT_EQ(times.rateSource, "--rate");
    const NalStream container = ReadNalStream(StreamPath("h264_pyramid.mp4"));
    for (std::size_t index = 0; index < raw.packets.size(); ++index) {
        // Twice the rate: every time halves.
        EXPECT_EQ(av_rescale_q(times.pts[index], raw.timeBase, AVRational{1, 1000000}) * 2,
                  container.packets[index]->GetTime())
            << "packet " << index;
    }
}

// The presentation times of the packets that are shown, in output order, strictly increase.
void ExpectIncreasingOutput(const PocTimes& times) {
    std::vector<int64_t> shown;
    for (const int64_t pts : times.pts) {
        if (pts != AV_NOPTS_VALUE) {
            shown.push_back(pts);
        }
    }
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end()) << "two pictures at one time";
}

std::string AllWarnings(const PocTimes& times) {
    std::string joined;
    for (std::size_t index = 0; index < times.warnings.size(); ++index) {
        if (!times.warnings[index].empty()) {
            joined += std::to_string(index) + ": " + times.warnings[index] + "\n";
        }
    }
    return joined;
}

TEST(PocTimesBadInputTest, StreamStartingOnANonRandomAccessPicture) {
    for (const char* name : {"h264_pyramid.mp4", "hevc_pyramid.mp4"}) {
        NalStream stream = ReadNalStream(StreamPath(name));
        stream.packets.erase(stream.packets.begin(), stream.packets.begin() + 3);
        const PocTimes times = RestorePocTimes(stream, std::nullopt);
        EXPECT_THAT(times.warnings[0], HasSubstr("the stream starts on a")) << name;
        ExpectIncreasingOutput(times);
    }
}

TEST(PocTimesBadInputTest, PictureLostInTheMiddle) {
    NalStream stream = ReadNalStream(StreamPath("h264_pyramid.mp4"));
    // Packet 5 is the P picture of the second mini-GOP: the next reference picture's frame_num jumps.
    stream.packets.erase(stream.packets.begin() + 5);
    const PocTimes times = RestorePocTimes(stream, std::nullopt);
    EXPECT_THAT(AllWarnings(times), HasSubstr("a reference picture is missing"));
    ExpectIncreasingOutput(times);
}

TEST(PocTimesBadInputTest, PictureOrderCountsThatJump) {
    NalStream stream = ReadNalStream(StreamPath("hevc_pyramid.mp4"));
    // Twelve pictures of the first GOP lost: the count jumps past them.
    stream.packets.erase(stream.packets.begin() + 4, stream.packets.begin() + 16);
    const PocTimes times = RestorePocTimes(stream, std::nullopt);
    EXPECT_THAT(AllWarnings(times), HasSubstr("picture order count jumps from "));
    ExpectIncreasingOutput(times);
}

TEST(PocTimesBadInputTest, RepeatedPictureOrderCount) {
    for (const char* name : {"h264_pyramid.mp4", "hevc_pyramid.mp4"}) {
        NalStream stream = ReadNalStream(StreamPath(name));
        stream.packets.insert(stream.packets.begin() + 6, stream.packets[5]);
        const PocTimes times = RestorePocTimes(stream, std::nullopt);
        EXPECT_THAT(times.warnings[6], HasSubstr("repeats that of packet 5")) << name << "\n"
                                                                              << AllWarnings(times);
        ExpectIncreasingOutput(times);
    }
}

TEST(PocTimesBadInputTest, StreamStartingOnACraSkipsItsRaslPictures) {
    NalStream stream = ReadNalStream(StreamPath("hevc_opengop.mp4"));
    std::size_t secondKey = 1;
    while (!stream.packets[secondKey]->IsKeyFrame()) {
        ++secondKey;
    }
    stream.packets.erase(stream.packets.begin(),
                         stream.packets.begin() + static_cast<std::ptrdiff_t>(secondKey));
    const PocTimes times = RestorePocTimes(stream, std::nullopt);
    std::size_t skipped = 0;
    for (std::size_t index = 0; index < times.orders.size(); ++index) {
        if (times.orders[index].skipped) {
            ++skipped;
            EXPECT_EQ(times.pts[index], AV_NOPTS_VALUE) << "packet " << index;
        }
    }
    // x265's open GOP puts the B-frames before each CRA after it in decode order.
    EXPECT_GT(skipped, 0u);
    EXPECT_EQ(AllWarnings(times), "");
    ExpectIncreasingOutput(times);
}

// A packet whose slice unit is cut off after its first bytes: the header cannot be read.
TEST(PocTimesBadInputTest, SliceHeaderTooShortIsRefused) {
    for (const char* name : {"h264_pyramid.h264", "hevc_pyramid.hevc"}) {
        NalStream stream = ReadNalStream(StreamPath(name));
        static const unsigned char kCut[][7] = {{0, 0, 0, 1, 0x41, 0x9A, 0}, {0, 0, 0, 1, 0x02, 0x01, 0xD0}};
        const unsigned char* bytes = kCut[std::string(name).find("h264") == 0 ? 0 : 1];
        AVPacket* packet = Quillo::CreatePacket(7);
        std::copy(bytes, bytes + 7, packet->data);
        stream.packets[4] = Quillo::Proc::DataPacketFF::Create(
            packet, Quillo::Proc::MEDIA_TYPE_VIDEO, Quillo::NO_TIME, Quillo::NO_TIME, Quillo::NO_TIME);
        try {
            RestorePocTimes(stream, std::nullopt);
            ADD_FAILURE() << name << ": no NalError";
        } catch (const NalError& failure) {
            EXPECT_THAT(failure.what(), HasSubstr("packet 4: ")) << name;
            EXPECT_THAT(failure.what(), HasSubstr("slice")) << name;
        }
    }
}

// Bytes of the slices and parameter sets damaged at random: every outcome is times or a NalError
// naming a packet, never a crash or a hang (the sanitizer build runs this too).
TEST(PocTimesBadInputTest, RandomDamageIsRefusedOrTimed) {
    std::mt19937 random(20261224);
    for (const char* name : {"h264_pyramid.h264", "hevc_opengop.hevc", "h264_mbaff.mp4", "hevc_10bit.mp4"}) {
        for (int round = 0; round < 60; ++round) {
            NalStream stream = ReadNalStream(StreamPath(name));
            for (int hit = 0; hit < 4; ++hit) {
                auto& slot = stream.packets[random() % stream.packets.size()];
                AVPacket* copy = av_packet_clone(slot->GetAVPacket());
                ASSERT_NE(copy, nullptr);
                ASSERT_EQ(av_packet_make_writable(copy), 0);
                if (copy->size > 0) {
                    copy->data[random() % static_cast<unsigned>(copy->size)] ^=
                        static_cast<uint8_t>(1u << (random() % 8));
                }
                slot =
                    Quillo::Proc::DataPacketFF::Create(copy, Quillo::Proc::MEDIA_TYPE_VIDEO, slot->GetTime(),
                                                       slot->GetSecondTimestamp(), slot->GetDuration());
            }
            try {
                const PocTimes times = RestorePocTimes(stream, std::nullopt);
                EXPECT_EQ(times.pts.size(), stream.packets.size()) << name;
            } catch (const NalError& failure) {
                EXPECT_THAT(failure.what(), ::testing::StartsWith("packet ")) << name;
            }
        }
    }
}

}  // namespace
}  // namespace Tessellix::Nal
