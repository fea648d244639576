// What the picture order count gives for one coded packet (access unit), for either codec, and the
// per-codec readers that work it out from the slice headers and parameter sets in decode order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Proc/CodecParsers/CodecParsersExport.h"

namespace Quillo::Proc::CodecParsers {

// Adds one warning to the warnings of a packet, which are joined by "; ".
inline void AppendWarning(std::string& warnings, const std::string& warning) {
    warnings += (warnings.empty() ? "" : "; ") + warning;
}

struct PacketPictureOrder {
    // False for a packet without a (primary) picture: parameter sets only, SEI, end of stream.
    bool hasPicture = false;
    // The picture order count of the frame (the smaller of its fields'), counted within its coded
    // video sequence.
    int64_t poc = 0;
    // The picture starts a new output period: an IDR picture, an HEVC IRAP picture with
    // NoRaslOutputFlag 1, or an H.264 picture after memory_management_control_operation 5. Every
    // picture before it is output before any picture from it on.
    bool startsSequence = false;
    // The picture is decoded but never output: a RASL picture of a CRA that starts the stream,
    // an HEVC picture with pic_output_flag 0.
    bool skipped = false;
    // The packet holds only the second field of a field pair whose first field was the previous
    // packet: the pair is one frame.
    bool secondField = false;
    // Slice type of the first slice (0 P, 1 B, 2 I, 3 SP, 4 SI for H.264; 0 B, 1 P, 2 I for HEVC),
    // -1 without a picture.
    int32_t sliceType = -1;
    // HEVC TemporalId (nuh_temporal_id_plus1 - 1); 0 for H.264.
    int32_t temporalId = 0;
    // A remark on something in the stream that a decoder would have to guess around (a stream that
    // starts without a random-access picture, a reference picture missing, a count that repeats);
    // empty when all is as it should be.
    std::string warning;
};

// The reorder limit and frame rate that the sequence parameter set gives.
struct SequenceTiming {
    // max_num_reorder_frames (H.264 VUI, or its inferred value) / sps_max_num_reorder_pics (HEVC, of
    // the highest sub-layer).
    uint32_t maxNumReorder = 0;
    // The rate of coded pictures that the VUI timing gives, as num / den per second (for HEVC with
    // field_seq_flag, fields); 0/0 when absent.
    int64_t frameRateNum = 0;
    int64_t frameRateDen = 0;
};

// Reads one packet after another in decode order. Parameter sets may come in the extradata given to
// the constructor or in the packets themselves. A slice header or parameter set too short for the
// fields read, or holding a value outside its range, is refused with Quillo::Exception.
class IPictureOrderReader {
public:
    virtual ~IPictureOrderReader() = default;
    // `data`, `size`: the packet's payload in the stream's framing.
    virtual PacketPictureOrder ReadPacket(const unsigned char* data, std::size_t size) = 0;
    // From the SPS of the last picture read (or the first SPS of the extradata before any).
    virtual SequenceTiming GetSequenceTiming() const = 0;
};

enum class PictureOrderCodec { H264, HEVC };

// `extradata`: an avcC/hvcC record or Annex B parameter sets; may be null. `lengthSize` 0 means
// Annex B packets.
QUILLO_CODECPARSERS_API std::unique_ptr<IPictureOrderReader> CreatePictureOrderReader(
    PictureOrderCodec codec, const unsigned char* extradata, std::size_t extradataSize,
    std::size_t lengthSize);

}  // namespace Quillo::Proc::CodecParsers
