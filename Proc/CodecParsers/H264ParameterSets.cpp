/*
 * Reads H.264 parameter sets and the start of slice headers bit by bit, in coded order, so a field
 * read or skipped wrongly shifts everything after it. ParseH264Sps and ParseH264Pps pick one unit
 * and pass it to the matching unit parser, which resets the record and fills it through the block
 * readers of the unnamed namespace. GetParameterSetIdCount and GetSliceInfo walk a list of units
 * instead and read just the leading fields they need. The picture size and frame rate are computed
 * from a filled SPS without touching the bitstream.
 */
#include "Proc/CodecParsers/H264ParameterSets.h"

#include <string>

#include "Host/BitIO.h"
#include "Proc/CodecParsers/ExpGolomb.h"
#include "Proc/CodecParsers/FixedLengthFields.h"
#include "Proc/CodecParsers/H264CodecParser.h"
#include "Proc/CodecParsers/RbspReader.h"
#include "Proc/Errors/Exceptions.h"

namespace Quillo::Proc::CodecParsers {

namespace {

using Core::DataBitInput;

// Ranges of clause 7.4.2 and Annex E; the level-bound ones use level 6.2 (Table
//
constexpr uint32_t kMaxSpsId = 31;
constexpr uint32_t kMaxPpsId = 255;
constexpr uint32_t kMaxLog2Minus4 = 12;
constexpr uint32_t kMaxPicOrderCntType = 2;
constexpr uint32_t kMaxRefFramesInPicOrderCntCycle = 255;
constexpr uint32_t kMaxChromaFormatIdc = 3;
constexpr uint32_t kMaxFrameSizeInMbs = 139264;
constexpr uint32_t kMaxDpbFrames = 16;
constexpr uint32_t kMaxCpbCntMinus1 = 31;
constexpr uint32_t kMaxSliceGroupsMinus1 = 7;
constexpr uint32_t kMaxSliceGroupMapType = 6;
constexpr uint32_t kMaxRefIdxActiveMinus1 = 31;
constexpr uint8_t kExtendedSar = 255;

// Thrown with the location of the range check, not of this helper.
[[noreturn]] void ThrowOutOfRange(const char* element, int64_t value, int64_t low, int64_t high,
                                  const boost::source_location& where) {
    ThrowTagged<Exception>(std::string("H.264 ") + element + " " + std::to_string(value) + " is outside " +
                               std::to_string(low) + ".." + std::to_string(high),
                           where);
}

// Checks the value before handing it back, so callers may use the result directly as a loop bound,
// a vector size or a switch selector.
uint32_t ReadUeAtMost(DataBitInput& reader, uint32_t maximum, const char* element) {
    const uint32_t value = ReadUe(reader);
    if (value > maximum) {
        ThrowOutOfRange(element, value, 0, maximum, BOOST_CURRENT_LOCATION);
    }
    return value;
}

// Tells whether the SPS carries the extra chroma, bit-depth and scaling block. A wrong answer
// would make the parser take the block's bits for log2_max_frame_num_minus4, or the other way
// round. Profile 100 has the block, profile 66 does not.
bool HasHighProfileBlock(uint8_t profileIdc) {
    switch (profileIdc) {
        case 100:
        case 110:
        case 122:
        case 244:
        case 44:
        case 83:
        case 86:
        case 118:
        case 128:
        case 138:
        case 139:
        case 134:
        case 135:
            return true;
        default:
            return false;
    }
}

// Clause 7.3.2.1.1.1; `list` is left all zero when the default matrix is
// signalled.
template <std::size_t N>
void ReadScalingList(DataBitInput& reader, std::array<int32_t, N>& list, bool& useDefault) {
    // The first delta is relative to 8, so a first delta of 8 gives the value 16.
    int32_t lastScale = 8;
    int32_t nextScale = 8;
    for (std::size_t j = 0; j < N; ++j) {
        if (nextScale != 0) {
            // A delta outside -128..127 only wraps the scale further; it steers nothing.
            const int64_t delta = ReadSe(reader);
            // The % operator keeps the sign of its left operand, so 256 is added and the remainder
            // taken again to land in 0..255. With lastScale 8 and delta -10 the steps are -2, 254,
            // 254. The 64-bit delta keeps the sum from overflowing.
            nextScale = static_cast<int32_t>(((lastScale + delta) % 256 + 256) % 256);
            // Zero at the very first entry, a delta of -8, selects the default matrix. Returning
            // before anything is stored is what leaves the list all zero.
            useDefault = (j == 0 && nextScale == 0);
            if (useDefault) {
                return;
            }
        }
        // A zero after the first entry ends the coded deltas, and the last value fills the rest.
        // If entry 4 is 16 and the next delta is -16, entries 5 onwards all become 16 and no more
        // bits are read.
        list[j] = (nextScale == 0) ? lastScale : nextScale;
        lastScale = list[j];
    }
}

void ReadHighProfileBlock(DataBitInput& reader, H264Sps& out) {
    out.chroma_format_idc = ReadUeAtMost(reader, kMaxChromaFormatIdc, "chroma_format_idc");
    // The flag is coded for 4:4:4 alone; for the other formats it keeps its default of false.
    if (out.chroma_format_idc == 3) {
        out.separate_colour_plane_flag = ReadFlag(reader);
    }
    // The bit depths are kept unchecked because no later read depends on them.
    out.bit_depth_luma_minus8 = ReadUe(reader);
    out.bit_depth_chroma_minus8 = ReadUe(reader);
    out.qpprime_y_zero_transform_bypass_flag = ReadFlag(reader);
    out.seq_scaling_matrix_present_flag = ReadFlag(reader);
    if (!out.seq_scaling_matrix_present_flag) {
        return;
    }
    // Six 4x4 lists come first, followed by two 8x8 lists, or by six of them for 4:4:4. Both flag
    // arrays use the running index, while the 8x8 storage starts again at 0, so list 7 goes to
    // scaling_list_8x8[1].
    const std::size_t listCount = (out.chroma_format_idc != 3) ? 8 : 12;
    for (std::size_t i = 0; i < listCount; ++i) {
        out.seq_scaling_list_present_flag[i] = ReadFlag(reader);
        if (!out.seq_scaling_list_present_flag[i]) {
            continue;
        }
        if (i < 6) {
            ReadScalingList(reader, out.scaling_list_4x4[i], out.use_default_scaling_matrix_flag[i]);
        } else {
            ReadScalingList(reader, out.scaling_list_8x8[i - 6], out.use_default_scaling_matrix_flag[i]);
        }
    }
}

// Type 0 codes the size of the order count's low bits, type 1 a cycle of offsets, and type 2
// nothing more. The fields of the types not chosen keep their defaults.
void ReadPicOrderCountFields(DataBitInput& reader, H264Sps& out) {
    out.pic_order_cnt_type = ReadUeAtMost(reader, kMaxPicOrderCntType, "pic_order_cnt_type");
    if (out.pic_order_cnt_type == 0) {
        out.log2_max_pic_order_cnt_lsb_minus4 =
            ReadUeAtMost(reader, kMaxLog2Minus4, "log2_max_pic_order_cnt_lsb_minus4");
    } else if (out.pic_order_cnt_type == 1) {
        out.delta_pic_order_always_zero_flag = ReadFlag(reader);
        out.offset_for_non_ref_pic = ReadSe(reader);
        out.offset_for_top_to_bottom_field = ReadSe(reader);
        out.num_ref_frames_in_pic_order_cnt_cycle =
            ReadUeAtMost(reader, kMaxRefFramesInPicOrderCntCycle, "num_ref_frames_in_pic_order_cnt_cycle");
        // The count has already been limited to 255, which bounds both this allocation and the
        // number of reads below.
        out.offset_for_ref_frame.resize(out.num_ref_frames_in_pic_order_cnt_cycle);
        for (int32_t& offset : out.offset_for_ref_frame) {
            offset = ReadSe(reader);
        }
    }
}

void ReadFrameFields(DataBitInput& reader, H264Sps& out) {
    out.max_num_ref_frames = ReadUeAtMost(reader, kMaxDpbFrames, "max_num_ref_frames");
    out.gaps_in_frame_num_value_allowed_flag = ReadFlag(reader);
    // The field holds the size minus one, so the limit is lowered by one as well: 139264
    // macroblocks are coded as 139263.
    out.pic_width_in_mbs_minus1 = ReadUeAtMost(reader, kMaxFrameSizeInMbs - 1, "pic_width_in_mbs_minus1");
    out.pic_height_in_map_units_minus1 =
        ReadUeAtMost(reader, kMaxFrameSizeInMbs - 1, "pic_height_in_map_units_minus1");
    out.frame_mbs_only_flag = ReadFlag(reader);
    // Adaptive frame/field coding is possible only when field macroblocks are allowed, so the flag
    // is absent from a frame-only stream.
    if (!out.frame_mbs_only_flag) {
        out.mb_adaptive_frame_field_flag = ReadFlag(reader);
    }
    out.direct_8x8_inference_flag = ReadFlag(reader);
    out.frame_cropping_flag = ReadFlag(reader);
    // The offsets are stored without a check here; GetH264PictureSize compares them with the frame
    // size when it applies them.
    if (out.frame_cropping_flag) {
        out.frame_crop_left_offset = ReadUe(reader);
        out.frame_crop_right_offset = ReadUe(reader);
        out.frame_crop_top_offset = ReadUe(reader);
        out.frame_crop_bottom_offset = ReadUe(reader);
    }
}

// Clause 7.3.2.2: the slice-group map of FMO (Baseline and Extended profiles).
void ReadSliceGroupMap(DataBitInput& reader, H264Pps& out) {
    out.slice_group_map_type = ReadUeAtMost(reader, kMaxSliceGroupMapType, "slice_group_map_type");
    // The caller comes here only for a non-zero minus-one value of at most 7, so this is 2 to 8.
    const uint32_t groups = out.num_slice_groups_minus1 + 1;
    switch (out.slice_group_map_type) {
        case 0:
            out.run_length_minus1.resize(groups);
            for (uint32_t& run : out.run_length_minus1) {
                run = ReadUe(reader);
            }
            break;
        case 2:
            // One rectangle fewer than there are groups: the last group takes whatever the
            // rectangles leave uncovered.
            for (uint32_t group = 0; group < out.num_slice_groups_minus1; ++group) {
                out.top_left.push_back(ReadUe(reader));
                out.bottom_right.push_back(ReadUe(reader));
            }
            break;
        case 3:
        case 4:
        case 5:
            out.slice_group_change_direction_flag = ReadFlag(reader);
            out.slice_group_change_rate_minus1 = ReadUe(reader);
            break;
        case 6: {
            out.pic_size_in_map_units_minus1 =
                ReadUeAtMost(reader, kMaxFrameSizeInMbs - 1, "pic_size_in_map_units_minus1");
            // Finds the smallest width that can hold every group number, the base-2 logarithm
            // rounded up. For 5 groups the powers 1, 2 and 4 are too small and 8 is enough, giving
            // 3 bits; for 4 groups it gives 2.
            unsigned int bits = 0;
            while ((1u << bits) < groups) {
                ++bits;
            }
            // The earlier range check limits this to 139264 entries. The loop then reads one id
            // for each map unit.
            out.slice_group_id.resize(std::size_t{out.pic_size_in_map_units_minus1} + 1);
            for (uint32_t& id : out.slice_group_id) {
                id = ReadField<uint32_t>(reader, bits);
            }
            break;
        }
        // Type 1, the dispersed map, follows from the group count alone and has no fields of its
        // own.
        default:
            break;
    }
}

}  // namespace

// Appends to the three vectors without clearing them, so they must be empty on entry. The SPS
// parser ensures this by resetting the whole record first.
void ReadH264Hrd(DataBitInput& reader, H264Hrd& out) {
    out.cpb_cnt_minus1 = ReadUeAtMost(reader, kMaxCpbCntMinus1, "cpb_cnt_minus1");
    out.bit_rate_scale = ReadField<uint8_t>(reader, 4);
    out.cpb_size_scale = ReadField<uint8_t>(reader, 4);
    // The bound is inclusive because the count is stored minus one: 0 reads one entry and the
    // maximum of 31 reads 32.
    for (uint32_t index = 0; index <= out.cpb_cnt_minus1; ++index) {
        out.bit_rate_value_minus1.push_back(ReadUe(reader));
        out.cpb_size_value_minus1.push_back(ReadUe(reader));
        out.cbr_flag.push_back(ReadField<uint8_t>(reader, 1));
    }
    out.initial_cpb_removal_delay_length_minus1 = ReadField<uint8_t>(reader, 5);
    out.cpb_removal_delay_length_minus1 = ReadField<uint8_t>(reader, 5);
    out.dpb_output_delay_length_minus1 = ReadField<uint8_t>(reader, 5);
    out.time_offset_length = ReadField<uint8_t>(reader, 5);
}

// Writes a field only if the flags before it say it is present; otherwise the field keeps what the
// caller's record held. Pass a fresh record if absent fields should show their defaults.
void ReadH264Vui(DataBitInput& reader, H264Vui& out) {
    out.aspect_ratio_info_present_flag = ReadFlag(reader);
    if (out.aspect_ratio_info_present_flag) {
        out.aspect_ratio_idc = ReadField<uint8_t>(reader, 8);
        // This value means the sample aspect ratio is written out as two 16-bit numbers. For any
        // other value both stay as they were, and the ratio has to be looked up from the index.
        if (out.aspect_ratio_idc == kExtendedSar) {
            out.sar_width = ReadField<uint16_t>(reader, 16);
            out.sar_height = ReadField<uint16_t>(reader, 16);
        }
    }
    out.overscan_info_present_flag = ReadFlag(reader);
    if (out.overscan_info_present_flag) {
        out.overscan_appropriate_flag = ReadFlag(reader);
    }
    out.video_signal_type_present_flag = ReadFlag(reader);
    if (out.video_signal_type_present_flag) {
        out.video_format = ReadField<uint8_t>(reader, 3);
        out.video_full_range_flag = ReadFlag(reader);
        out.colour_description_present_flag = ReadFlag(reader);
        if (out.colour_description_present_flag) {
            out.colour_primaries = ReadField<uint8_t>(reader, 8);
            out.transfer_characteristics = ReadField<uint8_t>(reader, 8);
            out.matrix_coefficients = ReadField<uint8_t>(reader, 8);
        }
    }
    out.chroma_loc_info_present_flag = ReadFlag(reader);
    if (out.chroma_loc_info_present_flag) {
        out.chroma_sample_loc_type_top_field = ReadUe(reader);
        out.chroma_sample_loc_type_bottom_field = ReadUe(reader);
    }
    out.timing_info_present_flag = ReadFlag(reader);
    if (out.timing_info_present_flag) {
        // Both timing values are plain 32-bit fields, not Exp-Golomb codes. Zero is stored as
        // read, and GetH264FrameRate treats it as no timing.
        out.num_units_in_tick = ReadField<uint32_t>(reader, 32);
        out.time_scale = ReadField<uint32_t>(reader, 32);
        out.fixed_frame_rate_flag = ReadFlag(reader);
    }
    out.nal_hrd_parameters_present_flag = ReadFlag(reader);
    if (out.nal_hrd_parameters_present_flag) {
        ReadH264Hrd(reader, out.nal_hrd);
    }
    out.vcl_hrd_parameters_present_flag = ReadFlag(reader);
    if (out.vcl_hrd_parameters_present_flag) {
        ReadH264Hrd(reader, out.vcl_hrd);
    }
    // The flag is coded once for both HRD blocks and only if at least one was present. Reading it
    // without that test would shift pic_struct_present_flag and all that follows by a bit.
    if (out.nal_hrd_parameters_present_flag || out.vcl_hrd_parameters_present_flag) {
        out.low_delay_hrd_flag = ReadFlag(reader);
    }
    out.pic_struct_present_flag = ReadFlag(reader);
    out.bitstream_restriction_flag = ReadFlag(reader);
    if (out.bitstream_restriction_flag) {
        out.motion_vectors_over_pic_boundaries_flag = ReadFlag(reader);
        out.max_bytes_per_pic_denom = ReadUe(reader);
        out.max_bits_per_mb_denom = ReadUe(reader);
        out.log2_max_mv_length_horizontal = ReadUe(reader);
        out.log2_max_mv_length_vertical = ReadUe(reader);
        out.max_num_reorder_frames = ReadUe(reader);
        out.max_dec_frame_buffering = ReadUe(reader);
    }
}

void ParseH264SpsUnit(const unsigned char* unit, std::size_t size, H264Sps& out) {
    RbspReader rbsp(unit, size);
    DataBitInput& reader = rbsp.Bits();
    // Steps over the one-byte NAL unit header; the unit's type is not checked here.
    reader.SkipBits(8);
    // Clears values left from an earlier parse, which optional fields would otherwise keep, and
    // empties the vectors that the HRD reader appends to. If a later read throws, the record holds
    // the fields read so far.
    out = H264Sps{};
    out.profile_idc = ReadField<uint8_t>(reader, 8);
    out.constraint_set0_flag = ReadFlag(reader);
    out.constraint_set1_flag = ReadFlag(reader);
    out.constraint_set2_flag = ReadFlag(reader);
    out.constraint_set3_flag = ReadFlag(reader);
    // Together with the four flags above this completes one byte, so level_idc is the fourth byte
    // of the unit.
    reader.SkipBits(4);
    out.level_idc = ReadField<uint8_t>(reader, 8);
    out.seq_parameter_set_id = ReadUeAtMost(reader, kMaxSpsId, "seq_parameter_set_id");
    if (HasHighProfileBlock(out.profile_idc)) {
        ReadHighProfileBlock(reader, out);
    }
    out.log2_max_frame_num_minus4 = ReadUeAtMost(reader, kMaxLog2Minus4, "log2_max_frame_num_minus4");
    ReadPicOrderCountFields(reader, out);
    ReadFrameFields(reader, out);
    out.vui_parameters_present_flag = ReadFlag(reader);
    if (out.vui_parameters_present_flag) {
        ReadH264Vui(reader, out.vui);
    }
}

void ParseH264Sps(const unsigned char* data, std::size_t size, H264Sps& out) {
    const auto unit = FirstH264NaluWithPayload(data, size, NALU_TYPE_SPS);
    ParseH264SpsUnit(unit.first, unit.second, out);
}

// Parses without looking at the SPS that seq_parameter_set_id refers to; the caller has to match
// the two.
void ParseH264PpsUnit(const unsigned char* unit, std::size_t size, H264Pps& out) {
    RbspReader rbsp(unit, size);
    DataBitInput& reader = rbsp.Bits();
    reader.SkipBits(8);
    out = H264Pps{};
    out.pic_parameter_set_id = ReadUeAtMost(reader, kMaxPpsId, "pic_parameter_set_id");
    out.seq_parameter_set_id = ReadUeAtMost(reader, kMaxSpsId, "seq_parameter_set_id");
    out.entropy_coding_mode_flag = ReadFlag(reader);
    out.bottom_field_pic_order_in_frame_present_flag = ReadFlag(reader);
    out.num_slice_groups_minus1 = ReadUeAtMost(reader, kMaxSliceGroupsMinus1, "num_slice_groups_minus1");
    // A single slice group covers the whole picture, so no map is coded and the map fields stay at
    // their defaults.
    if (out.num_slice_groups_minus1 > 0) {
        ReadSliceGroupMap(reader, out);
    }
    out.num_ref_idx_l0_default_active_minus1 =
        ReadUeAtMost(reader, kMaxRefIdxActiveMinus1, "num_ref_idx_l0_default_active_minus1");
    out.num_ref_idx_l1_default_active_minus1 =
        ReadUeAtMost(reader, kMaxRefIdxActiveMinus1, "num_ref_idx_l1_default_active_minus1");
    out.weighted_pred_flag = ReadFlag(reader);
    out.weighted_bipred_idc = ReadField<uint8_t>(reader, 2);
    out.pic_init_qp_minus26 = ReadSe(reader);
    out.pic_init_qs_minus26 = ReadSe(reader);
    out.chroma_qp_index_offset = ReadSe(reader);
    out.deblocking_filter_control_present_flag = ReadFlag(reader);
    out.constrained_intra_pred_flag = ReadFlag(reader);
    out.redundant_pic_cnt_present_flag = ReadFlag(reader);
}

void ParseH264Pps(const unsigned char* data, std::size_t size, H264Pps& out) {
    const auto unit = FirstH264NaluWithPayload(data, size, NALU_TYPE_PPS);
    ParseH264PpsUnit(unit.first, unit.second, out);
}

// Takes one maximum over both kinds of parameter set, so the result can size a table indexed by
// either id. An SPS with id 0 and a PPS with id 3 give 4.
std::size_t GetParameterSetIdCount(const boost::intrusive_ptr<const IBlob>& extradata) {
    const auto [data, size] = BlobView(extradata);
    NaluList nalus;
    if (size == 0) {
        return 1;
    }
    FindH264ExtradataNalus(data, size, nalus);
    uint32_t largestId = 0;
    for (const auto& unit : nalus) {
        // An empty unit has no header byte to take a type from.
        if (unit.second == 0) {
            continue;
        }
        const int type = static_cast<int>(H264NalUnitType(unit.first[0]));
        if (type != NALU_TYPE_SPS && type != NALU_TYPE_PPS) {
            continue;
        }
        DataBitInput reader(Core::DataInputMemory::Create(unit.first, unit.second));
        uint32_t id = 0;
        if (type == NALU_TYPE_SPS) {
            // Skips the header byte, profile_idc, the byte of constraint flags and level_idc, four
            // bytes in all. In a PPS the id follows the header byte directly.
            reader.SkipBits(32);
            id = ReadUeAtMost(reader, kMaxSpsId, "seq_parameter_set_id");
        } else {
            reader.SkipBits(8);
            id = ReadUeAtMost(reader, kMaxPpsId, "pic_parameter_set_id");
        }
        largestId = std::max(largestId, id);
    }
    return std::size_t{largestId} + 1;
}

SliceInfo GetSliceInfo(const unsigned char* data, std::size_t size, bool lengthPrefixed,
                       std::size_t lengthSize) {
    NaluList nalus;
    // lengthSize matters only for length-prefixed data; start codes separate the units otherwise.
    if (lengthPrefixed) {
        FindMP4Nalus(data, size, nalus, lengthSize);
    } else {
        FindAnnexBNalus(data, size, nalus);
    }
    for (const auto& unit : nalus) {
        if (unit.second == 0) {
            continue;
        }
        const int type = static_cast<int>(H264NalUnitType(unit.first[0]));
        // Of a data-partitioned slice, partition A alone begins with the slice header, so
        // partitions B and C are passed over along with the other unit types.
        if (type != NALU_TYPE_SLICE && type != NALU_TYPE_DPA && type != NALU_TYPE_IDR) {
            continue;
        }
        DataBitInput reader(Core::DataInputMemory::Create(unit.first, unit.second));
        reader.SkipBits(8);
        // first_mb_in_slice is of no interest here but has to be read to reach slice_type, since
        // its length varies.
        ReadUe(reader);
        int32_t sliceType = static_cast<int32_t>(ReadUe(reader));
        if (sliceType > 4) {
            sliceType -= 5;
        }
        return SliceInfo{type, sliceType};
    }
    return SliceInfo{};
}

SliceInfo GetSliceInfo(const boost::intrusive_ptr<IDataPacket>& packet, bool lengthPrefixed,
                       std::size_t lengthSize) {
    // The packet must not be null, as it is dereferenced without a test.
    const auto payload = GetPacketPayload(*packet);
    return GetSliceInfo(payload.first, payload.second, lengthPrefixed, lengthSize);
}

H264PictureSize GetH264PictureSize(const H264Sps& sps) {
    // Clause 6.2, Table 6-1 and the cropping equations (7-19) to (7-22).
    const uint32_t chromaArrayType = sps.separate_colour_plane_flag ? 0 : sps.chroma_format_idc;
    const uint32_t subWidthC = (chromaArrayType == 1 || chromaArrayType == 2) ? 2 : 1;
    const uint32_t subHeightC = (chromaArrayType == 1) ? 2 : 1;
    const uint64_t cropUnitX = (chromaArrayType == 0) ? 1 : subWidthC;
    // An interlaced-capable stream crops in pairs of lines, which doubles the vertical unit. For
    // 4:2:0 it is 2 luma lines with frame_mbs_only_flag set and 4 without.
    const uint64_t cropUnitY = ((chromaArrayType == 0) ? 1 : subHeightC) * (sps.frame_mbs_only_flag ? 1 : 2);
    // Widening to 64 bits before the additions and products keeps large coded values from
    // wrapping. For 1920x1080 in 4:2:0 with frame macroblocks only, the coded 119 and 67 give
    // 1920x1088, and a bottom offset of 4 removes 4 * 2 = 8 lines.
    const uint64_t frameWidth = (uint64_t{sps.pic_width_in_mbs_minus1} + 1) * 16;
    const uint64_t frameHeight =
        (uint64_t{sps.pic_height_in_map_units_minus1} + 1) * (sps.frame_mbs_only_flag ? 1 : 2) * 16;
    const uint64_t cropX = cropUnitX * (uint64_t{sps.frame_crop_left_offset} + sps.frame_crop_right_offset);
    const uint64_t cropY = cropUnitY * (uint64_t{sps.frame_crop_top_offset} + sps.frame_crop_bottom_offset);
    // Equality is refused too, so the subtractions below cannot go under zero and both results are
    // at least 1.
    if (cropX >= frameWidth || cropY >= frameHeight) {
        QUILLO_THROW(Exception, "H.264 SPS: cropping window of " + std::to_string(cropX) + "x" +
                                    std::to_string(cropY) + " samples leaves nothing of the " +
                                    std::to_string(frameWidth) + "x" + std::to_string(frameHeight) +
                                    " frame");
    }
    return H264PictureSize{static_cast<uint32_t>(frameWidth - cropX),
                           static_cast<uint32_t>(frameHeight - cropY)};
}

std::optional<boost::rational<int64_t>> GetH264FrameRate(const H264Sps& sps) {
    const H264Vui& vui = sps.vui;
    // A zero num_units_in_tick would become a zero denominator, for which boost::rational throws,
    // and a zero time_scale would give a rate of 0.
    if (!sps.vui_parameters_present_flag || !vui.timing_info_present_flag || vui.num_units_in_tick == 0 ||
        vui.time_scale == 0) {
        return std::nullopt;
    }
    // The 64-bit 2 keeps the doubling from wrapping at 32 bits. boost::rational reduces the
    // fraction: 60000 over 2 * 1001 becomes 30000/1001, and 50 over 2 * 1 becomes 25.
    return boost::rational<int64_t>(vui.time_scale, int64_t{2} * vui.num_units_in_tick);
}

}  // namespace Quillo::Proc::CodecParsers
