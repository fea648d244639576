/*
 * Reads HEVC SPS, PPS and slice segment header units as far as the VUI timing, the extra slice
 * header bits and the picture order count LSB. Elements have variable lengths and follow one
 * another without markers, so even unwanted ones must be read or skipped to keep the position
 * right. HevcParameterSetStore links the parsers: AddUnit files parameter sets by id, and a slice
 * header finds its PPS and through it the SPS that sets the width of its fields. Parameter sets
 * must therefore be added before the slices that name them.
 */
#include "Proc/CodecParsers/HEVCSliceHeader.h"

#include <algorithm>
#include <functional>
#include <string>

#include "Proc/CodecParsers/H264_HEVC_Common.h"
#include "Proc/CodecParsers/HEVCCodecParser.h"
#include "Proc/CodecParsers/SyntaxElementReader.h"
#include "Proc/Errors/Exceptions.h"

namespace Quillo::Proc::CodecParsers {

namespace {

// Clause 7.4.3.2 ranges; the picture size uses the largest level's bound (Table A.8, level 6.2:
// sqrt(MaxLumaPs * 8) = 16888).
constexpr uint32_t kMaxSpsId = 15;
constexpr uint32_t kMaxPpsId = 63;
constexpr uint32_t kMaxPictureSide = 16888;
// Used as it stands for the coded "minus1" value, and plus 1, that is 16, as the limit on pictures
// in a reference set.
constexpr uint32_t kMaxDpbSizeMinus1 = 15;
constexpr uint32_t kMaxShortTermRefPicSets = 64;
constexpr uint32_t kMaxLongTermRefPicsSps = 32;
constexpr uint32_t kMaxDeltaPocMinus1 = 32767;
// The aspect ratio value that is followed by an explicit width and height of 16 bits each.
constexpr uint8_t kExtendedSar = 255;

// Clause 7.3.4.
void SkipScalingListData(SyntaxElementReader& reader) {
    for (int sizeId = 0; sizeId < 4; ++sizeId) {
        // The largest size has only matrices 0 and 3, hence the step of 3; the other sizes have
        // six.
        for (int matrixId = 0; matrixId < 6; matrixId += (sizeId == 3) ? 3 : 1) {
            if (!reader.Flag()) {  // scaling_list_pred_mode_flag
                // The delta points back to an earlier matrix of the same size, so it cannot exceed
                // the matrix's own position. For matrixId 3 of the largest size the bound is 3 / 3
                // = 1.
                reader.UeAtMost(static_cast<uint32_t>(sizeId == 3 ? matrixId / 3 : matrixId),
                                "scaling_list_pred_matrix_id_delta");
                continue;
            }
            // The count is 16 for sizeId 0 and 64 for sizeId 1; sizes 2 and 3 would give 256 and
            // 1024 but are coded as 64 coefficients, with the DC value sent separately.
            const int coefNum = std::min(64, 1 << (4 + (sizeId << 1)));
            if (sizeId > 1) {
                reader.SeWithin(-7, 247, "scaling_list_dc_coef_minus8");
            }
            for (int i = 0; i < coefNum; ++i) {
                reader.SeWithin(-128, 127, "scaling_list_delta_coef");
            }
        }
    }
}

// Clause 7.3.7 for the SPS's set stRpsIdx (inter prediction from the set before it), with the
// derivation of clause 7.4.8.
HevcShortTermRefPicSet ReadShortTermRefPicSet(SyntaxElementReader& reader, uint32_t stRpsIdx,
                                              const std::vector<HevcShortTermRefPicSet>& sets) {
    HevcShortTermRefPicSet set;
    // Set 0 has no set before it and the stream holds no flag for it, so the short circuit must
    // keep the reader from taking a bit.
    const bool interRefPicSetPredictionFlag = stRpsIdx != 0 && reader.Flag();
    if (interRefPicSetPredictionFlag) {
        const HevcShortTermRefPicSet& ref = sets[stRpsIdx - 1];
        const bool deltaRpsSign = reader.Flag();
        const int32_t absDeltaRps =
            static_cast<int32_t>(reader.UeAtMost(kMaxDeltaPocMinus1, "abs_delta_rps_minus1")) + 1;
        const int32_t deltaRps = deltaRpsSign ? -absDeltaRps : absDeltaRps;
        // The flags below are coded in this order: the negative deltas of the reference set, its
        // positive deltas, then the reference picture itself. Changing the order would pair flags
        // with the wrong pictures.
        std::vector<int32_t> refDeltas(ref.DeltaPocS0);
        refDeltas.insert(refDeltas.end(), ref.DeltaPocS1.begin(), ref.DeltaPocS1.end());
        refDeltas.push_back(0);  // the reference picture itself
        for (const int32_t refDelta : refDeltas) {
            const bool usedByCurrPicFlag = reader.Flag();
            // The second flag is in the stream only when the first is 0; otherwise it counts as 1.
            const bool useDeltaFlag = usedByCurrPicFlag || reader.Flag();
            // With reference deltas -1, -3, 2 and 0 and a deltaRps of -1, the candidates are -2,
            // -4, 1 and -1. If all are used, the sorted lists are -1, -2, -4 and 1.
            const int32_t dPoc = refDelta + deltaRps;
            // A delta of 0 would be the current picture, which cannot be its own reference. The
            // skip comes after both flags have been read, so the position stays right.
            if (!useDeltaFlag || dPoc == 0) {
                continue;
            }
            (dPoc < 0 ? set.DeltaPocS0 : set.DeltaPocS1).push_back(dPoc);
        }
        // Both lists run from the nearest picture outwards, the same order the explicit form below
        // produces.
        std::sort(set.DeltaPocS0.begin(), set.DeltaPocS0.end(), std::greater<int32_t>());
        std::sort(set.DeltaPocS1.begin(), set.DeltaPocS1.end());
    } else {
        const uint32_t numNegativePics = reader.UeAtMost(kMaxDpbSizeMinus1 + 1, "num_negative_pics");
        // The two counts share the limit of 16: after 10 negative pictures, at most 6 positive
        // ones are accepted.
        const uint32_t numPositivePics =
            reader.UeAtMost(kMaxDpbSizeMinus1 + 1 - numNegativePics, "num_positive_pics");
        int32_t poc = 0;
        for (uint32_t i = 0; i < numNegativePics; ++i) {
            // Deltas are coded from one picture to the next, so coded values 0 and 1 give -1 and
            // then -3. Sixteen steps of at most 32768 stay far inside int32_t.
            poc -= static_cast<int32_t>(reader.UeAtMost(kMaxDeltaPocMinus1, "delta_poc_s0_minus1")) + 1;
            reader.Flag();  // used_by_curr_pic_s0_flag
            set.DeltaPocS0.push_back(poc);
        }
        poc = 0;
        for (uint32_t i = 0; i < numPositivePics; ++i) {
            poc += static_cast<int32_t>(reader.UeAtMost(kMaxDeltaPocMinus1, "delta_poc_s1_minus1")) + 1;
            reader.Flag();  // used_by_curr_pic_s1_flag
            set.DeltaPocS1.push_back(poc);
        }
    }
    // Needed for the predicted form, where a full reference set of 16 plus the reference picture
    // itself gives 17 candidates. The explicit form is already bounded by its counts.
    if (set.DeltaPocS0.size() + set.DeltaPocS1.size() > kMaxDpbSizeMinus1 + 1) {
        reader.Refuse("short-term reference picture set " + std::to_string(stRpsIdx) +
                      " holds more than 16 pictures");
    }
    return set;
}

// Clause E.2.1 up to the timing.
void ReadVuiTiming(SyntaxElementReader& reader, HevcSeqParameterSet& out) {
    if (reader.Flag()) {  // aspect_ratio_info_present_flag
        // Only the extended value brings the 32 bits of explicit width and height; reading them
        // for another value would shift what follows.
        if (reader.Bits(8) == kExtendedSar) {
            reader.Skip(32);  // sar_width, sar_height
        }
    }
    if (reader.Flag()) {  // overscan_info_present_flag
        reader.Skip(1);
    }
    if (reader.Flag()) {      // video_signal_type_present_flag
        reader.Skip(4);       // video_format, video_full_range_flag
        if (reader.Flag()) {  // colour_description_present_flag
            // Colour primaries, transfer characteristics and matrix coefficients, eight bits each.
            reader.Skip(24);
        }
    }
    if (reader.Flag()) {  // chroma_loc_info_present_flag
        reader.UeAtMost(5, "chroma_sample_loc_type_top_field");
        reader.UeAtMost(5, "chroma_sample_loc_type_bottom_field");
    }
    reader.Skip(1);  // neutral_chroma_indication_flag
    out.field_seq_flag = reader.Flag();
    reader.Skip(1);       // frame_field_info_present_flag
    if (reader.Flag()) {  // default_display_window_flag
        // The four offsets of the default display window are read for their length alone.
        for (int i = 0; i < 4; ++i) {
            reader.Ue();
        }
    }
    out.vui_timing_info_present_flag = reader.Flag();
    // The timing fields keep the values from the reset in ParseHevcSeqParameterSet, and
    // GetHevcPictureRate checks this flag before using them.
    if (!out.vui_timing_info_present_flag) {
        return;
    }
    out.vui_num_units_in_tick = reader.Bits(32, "vui_num_units_in_tick");
    out.vui_time_scale = reader.Bits(32, "vui_time_scale");
    out.vui_poc_proportional_to_timing_flag = reader.Flag();
    if (out.vui_poc_proportional_to_timing_flag) {
        out.vui_num_ticks_poc_diff_one_minus1 =
            reader.UeAtMost(0xFFFFFFFEu, "vui_num_ticks_poc_diff_one_minus1");
    }
}

// Fills one entry per sub-layer in the three lists, whether or not the stream codes them all. The
// caller has already limited sps_max_sub_layers_minus1 to 6, so there are one to seven entries.
void ReadSubLayerOrderingInfo(SyntaxElementReader& reader, HevcSeqParameterSet& out) {
    const std::size_t layers = std::size_t{out.sps_max_sub_layers_minus1} + 1;
    out.sps_max_dec_pic_buffering_minus1.assign(layers, 0);
    out.sps_max_num_reorder_pics.assign(layers, 0);
    out.sps_max_latency_increase_plus1.assign(layers, 0);
    // Without the flag only the highest sub-layer is coded: with three layers, first is 2, and the
    // loop at the end copies entry 2 into entries 0 and 1.
    const std::size_t first = out.sps_sub_layer_ordering_info_present_flag ? 0 : layers - 1;
    for (std::size_t i = first; i < layers; ++i) {
        out.sps_max_dec_pic_buffering_minus1[i] =
            reader.UeAtMost(kMaxDpbSizeMinus1, "sps_max_dec_pic_buffering_minus1");
        // The reorder depth is bounded by the buffer size just read for the same sub-layer, so
        // these two reads cannot change places.
        out.sps_max_num_reorder_pics[i] =
            reader.UeAtMost(out.sps_max_dec_pic_buffering_minus1[i], "sps_max_num_reorder_pics");
        out.sps_max_latency_increase_plus1[i] =
            reader.UeAtMost(0xFFFFFFFEu, "sps_max_latency_increase_plus1");
    }
    for (std::size_t i = 0; i < first; ++i) {
        out.sps_max_dec_pic_buffering_minus1[i] = out.sps_max_dec_pic_buffering_minus1[first];
        out.sps_max_num_reorder_pics[i] = out.sps_max_num_reorder_pics[first];
        out.sps_max_latency_increase_plus1[i] = out.sps_max_latency_increase_plus1[first];
    }
}

void ReadCodingTools(SyntaxElementReader& reader, HevcSeqParameterSet& out) {
    // Block sizes are coded as base-2 logarithms: 0 here and 3 in the next element mean a smallest
    // coding block of 1 << 3 = 8 and a largest of 1 << 6 = 64 samples.
    out.log2_min_luma_coding_block_size_minus3 = reader.UeAtMost(3, "log2_min_luma_coding_block_size_minus3");
    out.log2_diff_max_min_luma_coding_block_size =
        reader.UeAtMost(3, "log2_diff_max_min_luma_coding_block_size");
    out.log2_min_luma_transform_block_size_minus2 =
        reader.UeAtMost(3, "log2_min_luma_transform_block_size_minus2");
    out.log2_diff_max_min_luma_transform_block_size =
        reader.UeAtMost(3, "log2_diff_max_min_luma_transform_block_size");
    out.max_transform_hierarchy_depth_inter = reader.UeAtMost(6, "max_transform_hierarchy_depth_inter");
    out.max_transform_hierarchy_depth_intra = reader.UeAtMost(6, "max_transform_hierarchy_depth_intra");
    out.scaling_list_enabled_flag = reader.Flag();
    if (out.scaling_list_enabled_flag) {
        // The second flag exists only when scaling lists are enabled. The lists themselves are not
        // kept, but they sit in front of the flags below and have to be walked through.
        out.sps_scaling_list_data_present_flag = reader.Flag();
        if (out.sps_scaling_list_data_present_flag) {
            SkipScalingListData(reader);
        }
    }
    out.amp_enabled_flag = reader.Flag();
    out.sample_adaptive_offset_enabled_flag = reader.Flag();
    out.pcm_enabled_flag = reader.Flag();
    if (out.pcm_enabled_flag) {
        reader.Skip(8);  // pcm_sample_bit_depth_luma_minus1, pcm_sample_bit_depth_chroma_minus1
        reader.UeAtMost(2, "log2_min_pcm_luma_coding_block_size_minus3");
        reader.UeAtMost(2, "log2_diff_max_min_pcm_luma_coding_block_size");
        reader.Skip(1);  // pcm_loop_filter_disabled_flag
    }
}

// Asks for the two-byte NAL unit header and at least one byte behind it; longer units can still
// end early, which is left to the reader to detect.
void RequireUnitFields(std::size_t size, const char* what) {
    if (size < 3) {
        QUILLO_THROW(Exception, std::string("HEVC ") + what + ": a unit of " + std::to_string(size) +
                                    " bytes is too short for its fields");
    }
}

}  // namespace

void ParseHevcSeqParameterSet(const unsigned char* unit, std::size_t size, HevcSeqParameterSet& out) {
    // Clears values left from an earlier parse, since conditional fields below are written only
    // when the stream holds them. If parsing throws, out is left partly filled.
    out = HevcSeqParameterSet{};
    RequireUnitFields(size, "SPS");
    SyntaxElementReader reader(unit, size, "HEVC SPS");
    reader.Skip(16);  // nal_unit_header( )
    out.sps_video_parameter_set_id = static_cast<uint8_t>(reader.Bits(4));
    out.sps_max_sub_layers_minus1 = static_cast<uint8_t>(reader.Bits(3));
    // The 3-bit field can hold 7, which H.265 reserves. The check comes before the value reaches
    // ParseProfileTierLevel and sizes the sub-layer lists.
    if (out.sps_max_sub_layers_minus1 > 6) {
        reader.Refuse("sps_max_sub_layers_minus1 7 is outside 0..6");
    }
    out.sps_temporal_id_nesting_flag = reader.Flag();
    try {
        // Works on the reader's own bit input, so the elements below continue where it stops. A
        // failure inside is turned into a refusal by this reader, like the other errors of the
        // SPS.
        ParseProfileTierLevel(reader.BitReader(), out.sps_max_sub_layers_minus1, out.profile_tier_level);
    } catch (const Exception&) {
        reader.Refuse("ends inside profile_tier_level");
    }
    out.sps_seq_parameter_set_id = reader.UeAtMost(kMaxSpsId, "sps_seq_parameter_set_id");
    out.chroma_format_idc = reader.UeAtMost(3, "chroma_format_idc");
    // The flag is coded only for chroma format 3 (4:4:4). It matters later, as it adds
    // colour_plane_id to slice headers.
    if (out.chroma_format_idc == 3) {
        out.separate_colour_plane_flag = reader.Flag();
    }
    out.pic_width_in_luma_samples = reader.UeAtMost(kMaxPictureSide, "pic_width_in_luma_samples");
    out.pic_height_in_luma_samples = reader.UeAtMost(kMaxPictureSide, "pic_height_in_luma_samples");
    if (out.pic_width_in_luma_samples == 0 || out.pic_height_in_luma_samples == 0) {
        reader.Refuse("the picture size is 0");
    }
    out.conformance_window_flag = reader.Flag();
    if (out.conformance_window_flag) {
        out.conf_win_left_offset = reader.UeAtMost(kMaxPictureSide, "conf_win_left_offset");
        out.conf_win_right_offset = reader.UeAtMost(kMaxPictureSide, "conf_win_right_offset");
        out.conf_win_top_offset = reader.UeAtMost(kMaxPictureSide, "conf_win_top_offset");
        out.conf_win_bottom_offset = reader.UeAtMost(kMaxPictureSide, "conf_win_bottom_offset");
    }
    out.bit_depth_luma_minus8 = reader.UeAtMost(8, "bit_depth_luma_minus8");
    out.bit_depth_chroma_minus8 = reader.UeAtMost(8, "bit_depth_chroma_minus8");
    // The bound of 12 limits the LSB field of slice headers to 12 + 4 = 16 bits.
    out.log2_max_pic_order_cnt_lsb_minus4 = reader.UeAtMost(12, "log2_max_pic_order_cnt_lsb_minus4");
    out.sps_sub_layer_ordering_info_present_flag = reader.Flag();
    ReadSubLayerOrderingInfo(reader, out);
    ReadCodingTools(reader, out);
    out.num_short_term_ref_pic_sets = reader.UeAtMost(kMaxShortTermRefPicSets, "num_short_term_ref_pic_sets");
    for (uint32_t i = 0; i < out.num_short_term_ref_pic_sets; ++i) {
        // Sets are appended in coded order because set i may be predicted from set i - 1, which
        // must already be in the list. The call finishes reading the list before push_back changes
        // it.
        out.short_term_ref_pic_sets.push_back(ReadShortTermRefPicSet(reader, i, out.short_term_ref_pic_sets));
    }
    out.long_term_ref_pics_present_flag = reader.Flag();
    if (out.long_term_ref_pics_present_flag) {
        out.num_long_term_ref_pics_sps =
            reader.UeAtMost(kMaxLongTermRefPicsSps, "num_long_term_ref_pics_sps");
        for (uint32_t i = 0; i < out.num_long_term_ref_pics_sps; ++i) {
            // The LSB has the same width as in slice headers: with a coded value of 4, that is 8
            // bits plus the flag, 9 in all.
            reader.Skip(out.log2_max_pic_order_cnt_lsb_minus4 + 4 + 1);  // lt_ref_pic_poc_lsb_sps, used flag
        }
    }
    out.sps_temporal_mvp_enabled_flag = reader.Flag();
    out.strong_intra_smoothing_enabled_flag = reader.Flag();
    out.vui_parameters_present_flag = reader.Flag();
    if (out.vui_parameters_present_flag) {
        ReadVuiTiming(reader, out);
    }
}

// Reads only the leading fields, which are what a slice header needs up to its picture order count
// LSB. The SPS id is not looked up here, so a PPS may arrive before its SPS.
void ParseHevcPicParameterSet(const unsigned char* unit, std::size_t size, HevcPicParameterSet& out) {
    out = HevcPicParameterSet{};
    RequireUnitFields(size, "PPS");
    SyntaxElementReader reader(unit, size, "HEVC PPS");
    reader.Skip(16);
    out.pps_pic_parameter_set_id = reader.UeAtMost(kMaxPpsId, "pps_pic_parameter_set_id");
    out.pps_seq_parameter_set_id = reader.UeAtMost(kMaxSpsId, "pps_seq_parameter_set_id");
    out.dependent_slice_segments_enabled_flag = reader.Flag();
    out.output_flag_present_flag = reader.Flag();
    out.num_extra_slice_header_bits = static_cast<uint8_t>(reader.Bits(3));
}

// Parses into a local first, so a unit that throws leaves the stored set with that id as it was. A
// later set with the same id replaces the earlier one, and other unit types are ignored.
void HevcParameterSetStore::AddUnit(const unsigned char* unit, std::size_t size) {
    const HEVC_NALU_Types type = GetHevcNaluType(unit, size);
    if (type == SPS_NUT) {
        HevcSeqParameterSet sps;
        ParseHevcSeqParameterSet(unit, size, sps);
        m_sps[sps.sps_seq_parameter_set_id] = sps;
    } else if (type == PPS_NUT) {
        HevcPicParameterSet pps;
        ParseHevcPicParameterSet(unit, size, pps);
        m_pps[pps.pps_pic_parameter_set_id] = pps;
    }
}

// Returns null for an unknown id. The pointer leads to the store's own entry, which a later
// AddUnit with the same id overwrites, so copy what has to outlast that.
const HevcSeqParameterSet* HevcParameterSetStore::FindSps(uint32_t id) const {
    const auto found = m_sps.find(id);
    return found == m_sps.end() ? nullptr : &found->second;
}

const HevcPicParameterSet* HevcParameterSetStore::FindPps(uint32_t id) const {
    const auto found = m_pps.find(id);
    return found == m_pps.end() ? nullptr : &found->second;
}

void ParseHevcSliceSegmentHeader(const unsigned char* unit, std::size_t size,
                                 const HevcParameterSetStore& sets, HevcSliceSegmentHeader& out,
                                 const HevcSeqParameterSet** spsOut) {
    out = HevcSliceSegmentHeader{};
    RequireUnitFields(size, "slice segment header");
    SyntaxElementReader reader(unit, size, "HEVC slice segment header");
    // The fields of the two header bytes are 1 + 6 + 6 + 3 bits. Bytes 26 01 give type 19
    // (IDR_W_RADL), layer 0 and nuh_temporal_id_plus1 1, hence TemporalId 0.
    reader.Skip(1);  // forbidden_zero_bit
    out.nal_unit_type = static_cast<uint8_t>(reader.Bits(6));
    out.nuh_layer_id = static_cast<uint8_t>(reader.Bits(6));
    const uint32_t temporalIdPlus1 = reader.Bits(3);
    // Zero must be refused before the subtraction, which would otherwise wrap to 255 in the 8-bit
    // field.
    if (temporalIdPlus1 == 0) {
        reader.Refuse("nuh_temporal_id_plus1 is 0");
    }
    out.TemporalId = static_cast<uint8_t>(temporalIdPlus1 - 1);
    out.first_slice_segment_in_pic_flag = reader.Flag("first_slice_segment_in_pic_flag");
    // These are the IRAP types 16 to 23; the last two are reserved and have no enumerator, hence
    // the plain number.
    if (out.nal_unit_type >= BLA_W_LP && out.nal_unit_type <= 23) {
        out.no_output_of_prior_pics_flag = reader.Flag();
    }
    out.slice_pic_parameter_set_id = reader.UeAtMost(kMaxPpsId, "slice_pic_parameter_set_id");
    // Later segments of a picture continue with elements that are not read here. They return with
    // the remaining fields at their reset values, need no parameter sets and leave spsOut
    // untouched.
    if (!out.first_slice_segment_in_pic_flag) {
        return;
    }
    const HevcPicParameterSet* pps = sets.FindPps(out.slice_pic_parameter_set_id);
    // The lookup result is dereferenced right below, so this check, like the one for the SPS,
    // relies on Refuse not returning.
    if (pps == nullptr) {
        reader.Refuse("slice_pic_parameter_set_id " + std::to_string(out.slice_pic_parameter_set_id) +
                      " names no picture parameter set seen so far");
    }
    const HevcSeqParameterSet* sps = sets.FindSps(pps->pps_seq_parameter_set_id);
    if (sps == nullptr) {
        reader.Refuse("its PPS names pps_seq_parameter_set_id " +
                      std::to_string(pps->pps_seq_parameter_set_id) +
                      ", which no sequence parameter set seen so far has");
    }
    // The number of these bits is known only from the PPS; a wrong count would misplace slice_type
    // and what follows.
    reader.Skip(pps->num_extra_slice_header_bits);  // slice_reserved_flag[ i ]
    out.slice_type = reader.UeAtMost(2, "slice_type");
    if (pps->output_flag_present_flag) {
        out.pic_output_flag = reader.Flag("pic_output_flag");
    }
    if (sps->separate_colour_plane_flag) {
        out.colour_plane_id = static_cast<uint8_t>(reader.Bits(2));
        // Two bits can hold 3, but there are only three colour planes.
        if (out.colour_plane_id > 2) {
            reader.Refuse("colour_plane_id 3 is outside 0..2");
        }
    }
    // IDR pictures carry no LSB in the stream, so reading one would consume bits of the next
    // element.
    if (out.nal_unit_type != IDR_W_RADL && out.nal_unit_type != IDR_N_LP) {
        // The width comes from the SPS: a coded value of 4 means 8 bits, and an SPS other than the
        // slice's own could give a wrong count.
        out.slice_pic_order_cnt_lsb =
            reader.Bits(sps->log2_max_pic_order_cnt_lsb_minus4 + 4, "slice_pic_order_cnt_lsb");
    }
    // Written only after a first segment has parsed completely; callers that do not need the SPS
    // pass null.
    if (spsOut != nullptr) {
        *spsOut = sps;
    }
}

// Gives the rate as time scale over units per tick, not reduced: 27000000 and 1080000 stand for 25
// ticks per second. Missing timing or a zero in either field gives no rate, so the divisor is
// never 0.
std::optional<HevcPictureRate> GetHevcPictureRate(const HevcSeqParameterSet& sps) {
    if (!sps.vui_timing_info_present_flag || sps.vui_num_units_in_tick == 0 || sps.vui_time_scale == 0) {
        return std::nullopt;
    }
    return HevcPictureRate{sps.vui_time_scale, sps.vui_num_units_in_tick};
}

}  // namespace Quillo::Proc::CodecParsers
