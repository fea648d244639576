// Packets of real MP4 files converted to Annex B must decode to the very pictures of the file, and
// converting them back must restore the file's packets.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

#include "Host/FFmpegDecodeLoop.h"
#include "Host/FFmpegOwners.h"
#include "Host/Format.h"
#include "Proc/CodecParsers/H264CodecParser.h"
#include "Proc/CodecParsers/HEVCCodecParser.h"
#include "tests/Proc/CodecParsers/H264TestSupport.h"
#include "tests/Support/Mp4Reader.h"
#include "tests/Support/TestData.h"

namespace {

using namespace Quillo::Proc::CodecParsers;
using Quillo::Proc::IDataPacket;
using namespace Tessellix::Test;

// Decodes an Annex B stream (parameter sets in band, no extradata) and gives the md5 of each
// picture as FFmpeg's framemd5 muxer does: over the planes, row by row, without padding.
class FrameMd5Decoder {
public:
    // The stream's codec ID is used directly as the name of the FFmpeg decoder. An unknown name is
    // recorded as a test failure and leaves m_context empty.
    explicit FrameMd5Decoder(const std::string& codecId) {
        const AVCodec* codec = avcodec_find_decoder_by_name(codecId.c_str());
        if (codec == nullptr) {
            ADD_FAILURE() << "no decoder " << codecId;
            return;
        }
        m_context.reset(avcodec_alloc_context3(codec));
        // With one thread there is no frame-threading delay on top of the decoder's own reordering
        // delay.
        m_context->thread_count = 1;
        EXPECT_EQ(avcodec_open2(m_context.get(), codec, nullptr), 0);
    }

    // The ASSERT leaves only this method, so after a failed send the test goes on with its next
    // packet.
    void Decode(const Bytes& annexB) {
        const Quillo::AVPacketPtr packet(av_packet_alloc());
        // av_new_packet allocates zeroed padding behind the payload, which libavcodec's bitstream
        // readers need because they may read past the end.
        ASSERT_EQ(av_new_packet(packet.get(), static_cast<int>(annexB.size())), 0);
        std::copy(annexB.begin(), annexB.end(), packet->data);
        ASSERT_EQ(Quillo::SendPacket(*m_context, packet.get(), *m_frame, Hash()), 0);
        // AVERROR(EAGAIN) means that the decoder has handed out what it can and waits for input; 0
        // or another error here would mean that the stream ended early or broke.
        EXPECT_EQ(Quillo::ReceivePictures(*m_context, *m_frame, Hash()), AVERROR(EAGAIN));
    }

    // Call once, after the last packet. Draining brings out the pictures that the decoder still
    // holds back for reordering; without it the list would lack its tail for streams with
    // B-frames. The hashes stand in output order, not in packet order.
    std::vector<std::string> Finish() {
        EXPECT_EQ(Quillo::DrainPictures(*m_context, *m_frame, Hash()), 0);
        return m_md5s;
    }

private:
    // The sink captures this and appends to m_md5s, so it must not outlive the decoder object.
    Quillo::DecodedPictureSink Hash() {
        return [this](AVFrame& frame) {
            const auto format = static_cast<AVPixelFormat>(frame.format);
            // Alignment 1 means rows without padding, and the size follows the pixel format:
            // 1920x1080 in 8-bit 4:2:0 gives 3110400 bytes, and 10-bit samples take two bytes
            // each.
            const int size = av_image_get_buffer_size(format, frame.width, frame.height, 1);
            std::vector<unsigned char> planes(static_cast<std::size_t>(size));
            av_image_copy_to_buffer(planes.data(), size, frame.data, frame.linesize, format, frame.width,
                                    frame.height, 1);
            m_md5s.push_back(Md5Hex(planes.data(), planes.size()));
        };
    }

    Quillo::AVCodecContextPtr m_context;
    Quillo::AVFramePtr m_frame{av_frame_alloc()};
    std::vector<std::string> m_md5s;
};

// The hash column of a .framemd5 file.
std::vector<std::string> ReadFrameMd5Column(const std::string& path) {
    std::istringstream lines(ReadTextFile(path));
    std::vector<std::string> md5s;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // The hash is the last field, so the search runs from the end and doesn't depend on the
        // number of columns before it.
        const std::size_t comma = line.rfind(',');
        const std::size_t start = line.find_first_not_of(' ', comma + 1);
        // Trailing blanks and the \r of a CRLF file are cut off. In "0, 0, 0, 1, 96, abc\r" the
        // hash starts at 16 and its last character is at 18, so 18 + 1 - 16 = 3 characters are
        // taken.
        md5s.push_back(line.substr(start, line.find_last_not_of(" \r") + 1 - start));
    }
    return md5s;
}

// The record's units, each behind a prefix of lengthSize bytes: what a key packet's header turns
// into when it goes back to length-prefixed form.
Bytes LengthPrefixedHeader(const Bytes& annexBHeader, std::size_t lengthSize) {
    NaluList nalus;
    FindAnnexBNalus(annexBHeader.data(), annexBHeader.size(), nalus);
    Bytes prefixed;
    for (const auto& unit : nalus) {
        // Writes the size big-endian. The test comes before the decrement, so the unsigned counter
        // runs from lengthSize - 1 down to 0 and stops: a unit of 300 bytes with lengthSize 4 gets
        // 00 00 01 2C.
        for (std::size_t byte = lengthSize; byte-- > 0;) {
            prefixed.push_back(static_cast<unsigned char>(unit.second >> (8 * byte)));
        }
        prefixed.insert(prefixed.end(), unit.first, unit.first + unit.second);
    }
    return prefixed;
}

// The parameter is a file name under video/; the file's expected hashes lie beside it under the
// same name plus .framemd5.
class PacketConversionRealDataTest : public ::testing::TestWithParam<const char*> {};

TEST_P(PacketConversionRealDataTest, AnnexBDecodesToTheFilesPicturesAndConvertsBack) {
    const std::string path = SamplePath(std::string("video/") + GetParam());
    const ContainerVideoStream stream = ReadContainerVideoStream(path);
    ASSERT_FALSE(stream.packets.empty());
    const auto extradata = MakeBlob(stream.extradata);
    // Any codec other than H.264 is taken for HEVC below, so a file of a third codec needs a
    // branch of its own.
    const bool h264 = stream.codecId == Quillo::Conf::IFormatCodecVideo::CODEC_ID_H264;
    const std::size_t lengthSize = h264 ? GetAvccNALULengthSize(extradata->GetBytes(), extradata->GetSize())
                                        : GetHvccNALULengthSize(extradata->GetBytes(), extradata->GetSize());
    // A size of 0 would make LengthPrefixedHeader write units without prefixes, so the test stops
    // here.
    ASSERT_GE(lengthSize, 1u);
    const Bytes header =
        BlobBytes(h264 ? H264_Extradata_Mp4toAnnexB(extradata) : HEVC_Extradata_hvcCtoAnnexB(extradata));
    const Bytes prefixedHeader = LengthPrefixedHeader(header, lengthSize);

    FrameMd5Decoder decoder(stream.codecId);
    for (std::size_t index = 0; index < stream.packets.size(); ++index) {
        const auto& original = stream.packets[index];
        const boost::intrusive_ptr<IDataPacket> annexB =
            Mp4toAnnexB(ToDataPacket(original), lengthSize, extradata, stream.codecId);
        EXPECT_EQ(annexB->GetTime(), original.pts) << index;
        EXPECT_EQ(annexB->GetSecondTimestamp(), original.dts) << index;
        EXPECT_EQ(annexB->IsKeyFrame(), original.key) << index;
        const Bytes annexBBytes = PacketBytes(annexB);
        // The decoder got no extradata, so the pictures come out only if the conversion put the
        // parameter sets into the stream.
        decoder.Decode(annexBBytes);

        const Bytes back = PacketBytes(AnnexBtoMp4(annexB, lengthSize));
        // The way back is not a plain inverse for key packets: the header added in front of them
        // stays, now length-prefixed, while other packets must return byte for byte.
        const Bytes expected = original.key ? Concat({prefixedHeader, original.bytes}) : original.bytes;
        EXPECT_EQ(back, expected) << "packet " << index;
    }
    const std::vector<std::string> expectedMd5s = ReadFrameMd5Column(path + ".framemd5");
    // Keeps the comparison below from passing on two empty or very short lists.
    EXPECT_GE(expectedMd5s.size(), 24u);
    // Comparing whole lists checks the number and order of the pictures as well as their content.
    EXPECT_EQ(decoder.Finish(), expectedMd5s);
}

INSTANTIATE_TEST_SUITE_P(Files, PacketConversionRealDataTest,
                         ::testing::Values("hevc_bframes.mp4", "hevc_main10.mp4", "h264_baseline.mp4",
                                           "h264_main_bframes.mp4", "h264_high_pyramid.mp4"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the extension goes: "hevc_main10.mp4" becomes
                             // "hevc_main10". Two files that differ only after the first dot would
                             // clash.
                             std::string name = param.param;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
