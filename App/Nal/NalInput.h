// Reading the video stream of a container file (MP4, MOV, MKV) or of a raw Annex B H.264/HEVC
// stream through libavformat: its packets in decode order with their times, and its extradata.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <boost/intrusive_ptr.hpp>

extern "C" {
#include <libavutil/rational.h>
}

#include "Host/Blob.h"
#include "Host/Media.h"

namespace Tessellix::Nal {

enum class NalCodec { H264, HEVC };

struct NalStream {
    std::string path;
    NalCodec codec = NalCodec::H264;
    // The container's extradata (avcC/hvcC record or Annex B parameter sets); null when absent.
    boost::intrusive_ptr<const Quillo::IBlob> extradata;
    // Width of the packets' length prefixes; 0 for Annex B packets.
    std::size_t lengthSize = 0;
    AVRational timeBase{1, 1};
    int width = 0;
    int height = 0;
    // Decode order. Times are microseconds (NO_TIME when the file gives none); each packet's
    // AVPacket keeps the file's own timestamps in `timeBase`.
    std::vector<boost::intrusive_ptr<Quillo::Proc::IDataPacket>> packets;

    bool IsLengthPrefixed() const { return lengthSize != 0; }
};

// Reads the whole first video stream; throws NalError when the file cannot be read or holds no
// H.264 or HEVC stream.
NalStream ReadNalStream(const std::string& path);

// Annex B parameter sets of the stream: its extradata converted to Annex B, or, when it has none
// (raw streams), the parameter-set units of the first packet that carries them.
boost::intrusive_ptr<const Quillo::IBlob> GetAnnexBParameterSets(const NalStream& stream);

std::string CodecName(NalCodec codec);

}  // namespace Tessellix::Nal
