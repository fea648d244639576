// NAL unit framing: length-prefixed splitting (every prefix width), Annex B splitting, the cut into
// framed pictures, emulation-prevention removal, prefix-to-start-code rewriting, and the packet conversions
// both ways. The first byte picks the prefix width and the codec; the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
}

#include "Host/Format.h"
#include "Host/Media.h"
#include "Proc/CodecParsers/H264_HEVC_Common.h"
#include "Proc/CodecParsers/HEVCCodecParser.h"
#include "Proc/CodecParsers/HevcPictureSlices.h"
#include "fuzz/FuzzSupport.h"

namespace {

namespace CP = Quillo::Proc::CodecParsers;
using Tessellix::Fuzz::ExpectCleanFailure;

boost::intrusive_ptr<Quillo::Proc::IDataPacket> MakePacket(const uint8_t* data, std::size_t size, bool key) {
    AVPacket* packet = Quillo::CreatePacket(size);
    if (packet == nullptr) {
        return nullptr;
    }
    std::copy(data, data + size, packet->data);
    if (key) {
        packet->flags |= AV_PKT_FLAG_KEY;
    }
    return Quillo::Proc::DataPacketFF::Create(packet, Quillo::Proc::MEDIA_TYPE_VIDEO, 0, 0, 40000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::size_t prefixSize = data[0] & 7u;  // 5 to 7 are refused, and must be refused cleanly
    const bool hevc = (data[0] & 8u) != 0;
    const bool key = (data[0] & 16u) != 0;
    const uint8_t* stream = data + 1;
    const std::size_t streamSize = size - 1;

    ExpectCleanFailure([&] {
        CP::NaluList units;
        CP::FindMP4Nalus(stream, streamSize, units, prefixSize);
        for (const auto& unit : units) {
            CP::NaluToRbsp(unit.first, unit.second);
            CP::GetHevcNaluType(unit.first, unit.second);
        }
    });
    ExpectCleanFailure([&] {
        CP::NaluList units;
        CP::FindAnnexBNalus(stream, streamSize, units);
        for (const auto& unit : units) {
            CP::NaluToRbsp(unit.first, unit.second);
        }
        CP::NalusToAnnexB(units);
    });
    ExpectCleanFailure([&] {
        // Each picture's units with their framing (prefix width 0: start codes) are copied out, so
        // that a span reaching outside the stream shows.
        for (const CP::NaluList& picture : CP::FramedPictures(stream, streamSize, prefixSize)) {
            std::vector<unsigned char> tile(CP::NalusSize(picture));
            CP::CopyNalus(picture, tile.data());
        }
    });
    ExpectCleanFailure([&] {
        std::vector<unsigned char> copy(stream, stream + streamSize);
        CP::ReplaceNaluLengthPrefixes(copy.data(), copy.size(), prefixSize);
    });
    const std::string codec = hevc ? Quillo::Conf::IFormatCodecVideo::CODEC_ID_HEVC
                                   : Quillo::Conf::IFormatCodecVideo::CODEC_ID_H264;
    ExpectCleanFailure([&] { CP::AnnexBtoMp4(MakePacket(stream, streamSize, key), prefixSize); });
    ExpectCleanFailure([&] {
        // Key frames take the parameter sets from the extradata: here the stream's own first bytes.
        const boost::intrusive_ptr<const Quillo::IBlob> extradata =
            Quillo::BlobFF::Create(stream, std::min<std::size_t>(streamSize, 64));
        CP::Mp4toAnnexB(MakePacket(stream, streamSize, key), prefixSize, extradata, codec);
    });
    ExpectCleanFailure([&] { CP::Mp4toAnnexBInPlace(MakePacket(stream, streamSize, key), prefixSize); });
    return 0;
}
