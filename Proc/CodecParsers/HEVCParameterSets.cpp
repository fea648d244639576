/*
 * Reads the leading fields of the first VPS and SPS in Annex B extradata and builds an hvcC record
 * from them. HEVC_Extradata_AnnexBtohvcC drives the work: ParseHevcVps supplies profile, tier,
 * level and sub-layer count, ParseHevcSps supplies chroma format and bit depths, and a further
 * pass over the same bytes sorts the units into the arrays that WriteHvccNaluArray emits. Both
 * parsers read through an RbspReader, while the units stored in the record are taken straight from
 * the extradata. Bit depths are checked before the writer is opened; unit counts and sizes are
 * checked per array, ahead of that array's first bit.
 */
#include "Proc/CodecParsers/HEVCParameterSets.h"

#include <string>
#include <utility>
#include <vector>

#include "Host/BitIO.h"
#include "Proc/CodecParsers/BlobCopy.h"
#include "Proc/CodecParsers/ExpGolomb.h"
#include "Proc/CodecParsers/FixedLengthFields.h"
#include "Proc/CodecParsers/HEVCCodecParser.h"
#include "Proc/CodecParsers/RbspReader.h"
#include "Proc/Errors/Exceptions.h"

namespace Quillo::Proc::CodecParsers {

namespace {

// The NAL unit header is still in front of the payload when a parser gets its bit reader, so both
// parsers step over these bits first.
constexpr unsigned int kNaluHeaderBits = 16;
// H.265 clause 7.4.3.1: vps_max_sub_layers_minus1 lies in 0..6.
constexpr unsigned int kMaxSubLayersMinus1 = 6;
// The field that carries maxNumSubLayersMinus1 has 3 bits.
constexpr unsigned int kMaxProfileSubLayersMinus1 = 7;
constexpr uint32_t kMaxChromaFormatIdc = 3;
constexpr uint32_t kMaxBitDepthMinus8 = 8;
// The record's bitDepthLumaMinus8 and bitDepthChromaMinus8 have 3 bits: 16-bit video has no place.
constexpr uint32_t kMaxRecordBitDepth = 15;
// ISO/IEC 14496-15 clause 8.3.3.1: numNalus and nalUnitLength are 16-bit fields.
constexpr std::size_t kMaxRecordField = 0xFFFF;
// The unit arrays of the record, in the order they are written.
constexpr HEVC_NALU_Types kRecordArrayTypes[] = {VPS_NUT, SPS_NUT, PPS_NUT, PREFIX_SEI_NUT, SUFFIX_SEI_NUT};

// The first unit of `type` in Annex B extradata, any unit whose two-byte header is whole; an hvcC
// record is refused rather than searched. (The H.264 lookup also reads avcC records, and passes over a
// unit of its header byte alone.)
NaluList::value_type GetFirstNaluOfType(const unsigned char* data, std::size_t size, HEVC_NALU_Types type) {
    // A record separates its units by 16-bit lengths, not start codes, so the Annex B scan below
    // does not apply to it. Empty data does not reach the scan either, because IsHvcCHeader throws
    // for it.
    if (IsHvcCHeader(data, size)) {
        QUILLO_THROW(Exception, "Finding HEVC NALUs in hvcC is not implemented yet");
    }
    NaluList nalus;
    FindAnnexBNalus(data, size, nalus);
    for (const auto& unit : nalus) {
        if (GetHevcNaluType(unit.first, unit.second) == type) {
            return unit;
        }
    }
    QUILLO_THROW(Exception, "Can't find nalu of type " + std::to_string(static_cast<int>(type)));
}

// Returns the real depth: a coded 2 gives 10, and the largest accepted value, 8, gives 16. Testing
// before adding keeps a huge Exp-Golomb value from wrapping around in the sum.
uint32_t ReadBitDepth(Core::DataBitInput& reader, const char* element) {
    const uint32_t minus8 = ReadUe(reader);
    if (minus8 > kMaxBitDepthMinus8) {
        QUILLO_THROW(Exception, std::string("HEVC SPS: ") + element + " " + std::to_string(minus8) +
                                    " is above " + std::to_string(kMaxBitDepthMinus8));
    }
    return minus8 + 8;
}

// Five reserved one bits sit above the 3-bit depth, so 10-bit video gives 0xF8 | 2 = 0xFA. Without
// the check a depth of 16 would give 0xF8 | 8 = 0xF8, the byte for 8-bit video. bitDepth must be
// at least 8, which ReadBitDepth ensures, or the subtraction wraps.
unsigned char RecordBitDepthByte(uint32_t bitDepth, const char* field) {
    if (bitDepth > kMaxRecordBitDepth) {
        QUILLO_THROW(Exception, std::string("hvcC record: a bit depth of ") + std::to_string(bitDepth) +
                                    " does not fit the 3-bit " + field + " field");
    }
    return static_cast<unsigned char>(0xF8 | (bitDepth - 8));
}

}  // namespace

// The general part takes 96 bits, 88 of profile data and 8 of level. The reader ends just behind
// the sub-layer parts, which lets an SPS parser go on with the fields that follow. Because out is
// reset and then filled in place, a read that throws midway leaves it partly filled.
void ParseProfileTierLevel(Core::DataBitInput& reader, uint8_t maxNumSubLayersMinus1,
                           HevcProfileTierLevel& out) {
    if (maxNumSubLayersMinus1 > kMaxProfileSubLayersMinus1) {
        QUILLO_THROW(Exception, "profile_tier_level: maxNumSubLayersMinus1 " +
                                    std::to_string(maxNumSubLayersMinus1) + " is above 7");
    }
    out = HevcProfileTierLevel();
    out.general_profile_space = ReadField<uint8_t>(reader, 2);
    out.general_tier_flag = ReadField<uint8_t>(reader, 1);
    out.general_profile_idc = ReadField<uint8_t>(reader, 5);
    for (uint8_t& byte : out.general_profile_compatibility_flags) {
        byte = ReadField<uint8_t>(reader, 8);
    }
    for (uint8_t& byte : out.general_constraint_indicator_flags) {
        byte = ReadField<uint8_t>(reader, 8);
    }
    out.general_level_idc = ReadField<uint8_t>(reader, 8);
    // With a single sub-layer neither presence flags nor padding are coded; skipping 16 bits here
    // would misplace the fields that follow.
    if (maxNumSubLayersMinus1 == 0) {
        return;
    }
    // The flags of all sub-layers come before any sub-layer data, so they are kept for the second
    // loop. For a value of 2 the first loop reads 4 flag bits and the padding skips 12; flags and
    // padding make 16 bits for any non-zero value.
    bool profilePresent[kMaxProfileSubLayersMinus1] = {};
    bool levelPresent[kMaxProfileSubLayersMinus1] = {};
    for (unsigned int i = 0; i < maxNumSubLayersMinus1; ++i) {
        profilePresent[i] = ReadFlag(reader);
        levelPresent[i] = ReadFlag(reader);
    }
    // reserved_zero_2bits pad the flag pairs to eight sub-layers.
    reader.SkipBits(16 - 2 * std::size_t{maxNumSubLayersMinus1});
    for (unsigned int i = 0; i < maxNumSubLayersMinus1; ++i) {
        if (profilePresent[i]) {
            // A sub-layer profile is laid out like the general one: 2 + 1 + 5 + 32 + 48 = 88 bits.
            reader.SkipBits(88);
        }
        if (levelPresent[i]) {
            reader.SkipBits(8);
        }
    }
}

void ParseHevcVps(const unsigned char* data, std::size_t size, HevcVpsInfo& out) {
    RbspReader vps(GetFirstNaluOfType(data, size, VPS_NUT));
    // The reader belongs to vps, so vps has to live as long as the reader is used.
    Core::DataBitInput& reader = vps.Bits();
    out = HevcVpsInfo();
    reader.SkipBits(kNaluHeaderBits);
    out.vps_video_parameter_set_id = ReadField<uint8_t>(reader, 4);
    reader.SkipBits(8);  // vps_base_layer_internal_flag, vps_base_layer_available_flag, vps_max_layers_minus1
    const unsigned int maxSubLayersMinus1 = ReadField<unsigned int>(reader, 3);
    // Refusing 7 keeps maxSubLayers within 1 to 7, which fits the record's 3-bit field; 7 + 1 = 8
    // would not.
    if (maxSubLayersMinus1 > kMaxSubLayersMinus1) {
        QUILLO_THROW(Exception, "HEVC VPS: vps_max_sub_layers_minus1 " + std::to_string(maxSubLayersMinus1) +
                                    " is above 6");
    }
    out.maxSubLayers = static_cast<uint8_t>(maxSubLayersMinus1 + 1);
    out.vps_temporal_id_nesting_flag = ReadField<uint8_t>(reader, 1);
    reader.SkipBits(16);  // vps_reserved_0xffff_16bits
    ParseProfileTierLevel(reader, static_cast<uint8_t>(maxSubLayersMinus1), out.profileTierLevel);
}

void ParseHevcSps(const unsigned char* data, std::size_t size, HevcSpsInfo& out) {
    RbspReader sps(GetFirstNaluOfType(data, size, SPS_NUT));
    Core::DataBitInput& reader = sps.Bits();
    out = HevcSpsInfo();
    reader.SkipBits(kNaluHeaderBits);
    reader.SkipBits(4);  // sps_video_parameter_set_id
    const uint8_t maxSubLayersMinus1 = ReadField<uint8_t>(reader, 3);
    out.sps_temporal_id_nesting_flag = ReadField<uint8_t>(reader, 1);
    // The record takes its profile and level from the VPS. This copy is parsed just to bring the
    // reader to sps_seq_parameter_set_id, since its length depends on the sub-layer flags.
    HevcProfileTierLevel scratch;
    ParseProfileTierLevel(reader, maxSubLayersMinus1, scratch);
    out.sps_seq_parameter_set_id = ReadUe(reader);
    out.chroma_format_idc = ReadUe(reader);
    // The record holds this value in 2 bits, ORed with 0xFC. A 4 would vanish there and read back
    // as 0.
    if (out.chroma_format_idc > kMaxChromaFormatIdc) {
        QUILLO_THROW(Exception,
                     "HEVC SPS: chroma_format_idc " + std::to_string(out.chroma_format_idc) + " is above 3");
    }
    // The flag is coded for 4:4:4 video only; reading past it wrongly would shift the picture size
    // and all later fields by one bit.
    if (out.chroma_format_idc == 3) {
        reader.SkipBits(1);  // separate_colour_plane_flag
    }
    out.pic_width_in_luma_samples = ReadUe(reader);
    out.pic_height_in_luma_samples = ReadUe(reader);
    out.conformance_window_flag = ReadField<uint8_t>(reader, 1);
    if (out.conformance_window_flag != 0) {
        out.conf_win_left_offset = ReadUe(reader);
        out.conf_win_right_offset = ReadUe(reader);
        out.conf_win_top_offset = ReadUe(reader);
        out.conf_win_bottom_offset = ReadUe(reader);
    }
    out.bitDepthLuma = ReadBitDepth(reader, "bit_depth_luma_minus8");
    out.bitDepthChroma = ReadBitDepth(reader, "bit_depth_chroma_minus8");
}

void WriteHvccNaluArray(Core::DataBitOutput& writer, uint8_t type, const NaluList& units) {
    if (units.empty()) {
        return;
    }
    if (units.size() > kMaxRecordField) {
        QUILLO_THROW(Exception, "hvcC record: " + std::to_string(units.size()) + " NAL units of type " +
                                    std::to_string(type) + " do not fit the 16-bit numNalus field");
    }
    for (const auto& unit : units) {
        if (unit.second > kMaxRecordField) {
            QUILLO_THROW(Exception, "hvcC record: a NAL unit of type " + std::to_string(type) + " of " +
                                        std::to_string(unit.second) +
                                        " bytes does not fit the 16-bit nalUnitLength field");
        }
    }
    // Two SPS units (type 33) give the bytes 21 00 02, followed by each unit as a 2-byte
    // big-endian length and its data.
    writer.WriteBits(0, 2);  // array_completeness, reserved
    writer.WriteBits(type, 6);
    writer.WriteBits(static_cast<unsigned char>(units.size() >> 8), 8);
    writer.WriteBits(static_cast<unsigned char>(units.size()), 8);
    for (const auto& unit : units) {
        writer.WriteBits(static_cast<unsigned char>(unit.second >> 8), 8);
        writer.WriteBits(static_cast<unsigned char>(unit.second), 8);
        writer.WriteData(unit.first, unit.second);
    }
}

boost::intrusive_ptr<const IBlob> HEVC_Extradata_AnnexBtohvcC(
    const boost::intrusive_ptr<const IBlob>& extradata) {
    if (!extradata) {
        QUILLO_THROW(Exception, "Can't convert null HEVC extradata");
    }
    const unsigned char* data = extradata->GetBytes();
    const std::size_t size = extradata->GetSize();
    // Extradata without a VPS or an SPS fails in these two calls. A missing PPS or SEI just leaves
    // its array empty.
    HevcVpsInfo vps;
    ParseHevcVps(data, size, vps);
    HevcSpsInfo sps;
    ParseHevcSps(data, size, sps);

    NaluList nalus;
    FindAnnexBNalus(data, size, nalus);
    // One list per record array keeps units of a type in stream order, however the extradata mixes
    // the types. Repeated units are all kept.
    std::vector<NaluList> arrays(std::size(kRecordArrayTypes));
    for (const auto& unit : nalus) {
        const HEVC_NALU_Types type = GetHevcNaluType(unit.first, unit.second);
        for (std::size_t index = 0; index < arrays.size(); ++index) {
            if (type == kRecordArrayTypes[index]) {
                arrays[index].push_back(unit);
            }
        }
    }
    // Empty lists are not counted because WriteHvccNaluArray writes nothing for them; a count that
    // disagrees with the arrays would send a reader of the record past its end.
    unsigned char arrayCount = 0;
    for (const NaluList& array : arrays) {
        arrayCount = static_cast<unsigned char>(arrayCount + (array.empty() ? 0 : 1));
    }

    const unsigned char bitDepthLumaByte = RecordBitDepthByte(sps.bitDepthLuma, "bitDepthLumaMinus8");
    const unsigned char bitDepthChromaByte = RecordBitDepthByte(sps.bitDepthChroma, "bitDepthChromaMinus8");
    const HevcProfileTierLevel& ptl = vps.profileTierLevel;
    std::string record;
    {
        // The writer puts its output into record, so it is flushed and destroyed by the end of
        // this block, before CopyToBlob reads the string.
        Core::DataBitOutput writer(Core::DataOutputString::Create(&record));
        writer.WriteBits(1, 8);  // configurationVersion
        writer.WriteBits(ptl.general_profile_space, 2);
        writer.WriteBits(ptl.general_tier_flag, 1);
        writer.WriteBits(ptl.general_profile_idc, 5);
        writer.WriteData(ptl.general_profile_compatibility_flags,
                         sizeof(ptl.general_profile_compatibility_flags));
        writer.WriteData(ptl.general_constraint_indicator_flags,
                         sizeof(ptl.general_constraint_indicator_flags));
        writer.WriteBits(ptl.general_level_idc, 8);
        writer.WriteBits(0xF0, 8);  // reserved, min_spatial_segmentation_idc 0
        writer.WriteBits(0x00, 8);
        writer.WriteBits(0xFC, 8);  // reserved, parallelismType 0
        // The upper six bits are reserved ones: 4:2:0 video, with chroma_format_idc 1, gives 0xFD.
        writer.WriteBits(static_cast<unsigned char>(0xFC | sps.chroma_format_idc), 8);
        writer.WriteBits(bitDepthLumaByte, 8);
        writer.WriteBits(bitDepthChromaByte, 8);
        writer.WriteBits(0, 8);  // avgFrameRate
        writer.WriteBits(0, 8);
        // Four fields share this byte: one sub-layer with nesting set gives 00 001 1 11, or 0x0F.
        // The length size announced here is that of the stream's packets; lengths inside the
        // record's arrays stay at 2 bytes.
        writer.WriteBits(0, 2);  // constantFrameRate
        writer.WriteBits(vps.maxSubLayers, 3);
        writer.WriteBits(vps.vps_temporal_id_nesting_flag, 1);
        writer.WriteBits(3, 2);  // lengthSizeMinusOne: 4-byte lengths
        writer.WriteBits(arrayCount, 8);
        for (std::size_t index = 0; index < arrays.size(); ++index) {
            WriteHvccNaluArray(writer, static_cast<uint8_t>(kRecordArrayTypes[index]), arrays[index]);
        }
        writer.Flush();
    }
    return CopyToBlob(record);
}

}  // namespace Quillo::Proc::CodecParsers
