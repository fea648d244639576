// HEVC parameter sets (ITU-T H.265 clause 7.3.2), read as far as an hvcC record needs them, and
// the building of an hvcC record (ISO/IEC 14496-15 clause 8.3.3) from Annex B extradata.
//
// The readers take the first unit of their type from Annex B data, remove its emulation-prevention
// bytes and read the leading syntax elements; a unit that ends before them fails with the bit
// reader's Quillo::Exception. Values that H.265 bounds and that the record stores in narrow fields
// are range-checked and refused with Quillo::Exception: vps_max_sub_layers_minus1 above 6 (the
// record's numTemporalLayers has 3 bits, and 7 is reserved by H.265 clause 7.4.3.1),
// chroma_format_idc above 3, bit_depth_*_minus8 above 8.
#pragma once

#include <cstddef>
#include <cstdint>

#include <boost/intrusive_ptr.hpp>

#include "Host/Blob.h"
#include "Proc/CodecParsers/CodecParsersExport.h"
#include "Proc/CodecParsers/H264_HEVC_Common.h"

namespace Quillo::Core {
class DataBitInput;
class DataBitOutput;
}  // namespace Quillo::Core

namespace Quillo::Proc::CodecParsers {

// The general part of profile_tier_level( 1, maxNumSubLayersMinus1 ), clause 7.3.3.
struct HevcProfileTierLevel {
    uint8_t general_profile_space = 0;
    uint8_t general_tier_flag = 0;
    uint8_t general_profile_idc = 0;
    // The 32 flags as they stand in the stream, eight to a byte.
    uint8_t general_profile_compatibility_flags[4] = {};
    // The 48 bits from general_progressive_source_flag up to general_level_idc, as in the stream.
    uint8_t general_constraint_indicator_flags[6] = {};
    uint8_t general_level_idc = 0;
};

// Clause 7.3.2.1, up to and including profile_tier_level.
struct HevcVpsInfo {
    uint8_t vps_video_parameter_set_id = 0;
    uint8_t maxSubLayers = 0;  // vps_max_sub_layers_minus1 + 1
    uint8_t vps_temporal_id_nesting_flag = 0;
    HevcProfileTierLevel profileTierLevel;
};

// Clause 7.3.2.2, up to and including bit_depth_chroma_minus8.
struct HevcSpsInfo {
    uint32_t sps_seq_parameter_set_id = 0;
    uint32_t chroma_format_idc = 0;
    uint32_t bitDepthLuma = 0;    // bit_depth_luma_minus8 + 8
    uint32_t bitDepthChroma = 0;  // bit_depth_chroma_minus8 + 8
    uint8_t sps_temporal_id_nesting_flag = 0;
    // The coded picture size and its cropping, for the tools that describe a stream. The offsets are
    // in chroma sample units, as coded; they are 0 when conformance_window_flag is 0.
    uint32_t pic_width_in_luma_samples = 0;
    uint32_t pic_height_in_luma_samples = 0;
    uint8_t conformance_window_flag = 0;
    uint32_t conf_win_left_offset = 0;
    uint32_t conf_win_right_offset = 0;
    uint32_t conf_win_top_offset = 0;
    uint32_t conf_win_bottom_offset = 0;
};

// Reads the general profile, tier and level and skips the sub-layer parts. maxNumSubLayersMinus1
// comes from a 3-bit field; a value above 7 is refused with Quillo::Exception.
QUILLO_CODECPARSERS_API void ParseProfileTierLevel(Core::DataBitInput& reader, uint8_t maxNumSubLayersMinus1,
                                                   HevcProfileTierLevel& out);
// The first VPS (SPS) of Annex B data. Fails with Quillo::Exception "Can't find nalu of type 32"
// ("... 33") when there is none, and "Finding HEVC NALUs in hvcC is not implemented yet" for a record.
QUILLO_CODECPARSERS_API void ParseHevcVps(const unsigned char* data, std::size_t size, HevcVpsInfo& out);
QUILLO_CODECPARSERS_API void ParseHevcSps(const unsigned char* data, std::size_t size, HevcSpsInfo& out);

// One NAL unit array of an hvcC record (array_completeness 0); nothing for an empty list. More than
// 65535 units, or a unit of more than 65535 bytes, does not fit the record's 16-bit fields and is
// refused with Quillo::Exception before anything is written.
QUILLO_CODECPARSERS_API void WriteHvccNaluArray(Core::DataBitOutput& writer, uint8_t type,
                                                const NaluList& units);

// An hvcC record (lengthSizeMinusOne 3) for Annex B extradata: profile, tier and level from the
// first VPS, chroma format and bit depths from the first SPS, and the arrays of VPS, SPS, PPS,
// prefix and suffix SEI units, in their order; other units are left out. min_spatial_segmentation_idc,
// parallelismType, avgFrameRate and constantFrameRate are written as 0. A bit depth of 16 does not
// fit the record's 3-bit fields and is refused with Quillo::Exception.
QUILLO_CODECPARSERS_API boost::intrusive_ptr<const IBlob> HEVC_Extradata_AnnexBtohvcC(
    const boost::intrusive_ptr<const IBlob>& extradata);

}  // namespace Quillo::Proc::CodecParsers
