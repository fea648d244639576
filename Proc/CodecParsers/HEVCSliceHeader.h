// HEVC (ITU-T H.265) sequence and picture parameter sets read in full as far as the picture order
// count and the output timing need them, and the slice segment header up to slice_pic_order_cnt_lsb.
//
// Every element is checked against its clause 7.4 range; a unit that ends before its last field read,
// names a parameter set that has not been seen, or holds a value outside its range is refused with
// Quillo::Exception naming the element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "Proc/CodecParsers/CodecParsersExport.h"
#include "Proc/CodecParsers/HEVCParameterSets.h"

namespace Quillo::Proc::CodecParsers {

// Clause 7.3.7: the delta POCs of one short-term reference picture set, nearest first.
struct HevcShortTermRefPicSet {
    std::vector<int32_t> DeltaPocS0;  // negative, decreasing
    std::vector<int32_t> DeltaPocS1;  // positive, increasing
};

// Clause 7.3.2.2.1 up to the VUI timing (clause E.2.1, up to vui_num_ticks_poc_diff_one_minus1).
struct HevcSeqParameterSet {
    uint8_t sps_video_parameter_set_id = 0;
    uint8_t sps_max_sub_layers_minus1 = 0;
    bool sps_temporal_id_nesting_flag = false;
    HevcProfileTierLevel profile_tier_level;
    uint32_t sps_seq_parameter_set_id = 0;
    uint32_t chroma_format_idc = 0;
    bool separate_colour_plane_flag = false;
    uint32_t pic_width_in_luma_samples = 0;
    uint32_t pic_height_in_luma_samples = 0;
    bool conformance_window_flag = false;
    uint32_t conf_win_left_offset = 0;
    uint32_t conf_win_right_offset = 0;
    uint32_t conf_win_top_offset = 0;
    uint32_t conf_win_bottom_offset = 0;
    uint32_t bit_depth_luma_minus8 = 0;
    uint32_t bit_depth_chroma_minus8 = 0;
    uint32_t log2_max_pic_order_cnt_lsb_minus4 = 0;
    bool sps_sub_layer_ordering_info_present_flag = false;
    // One entry per sub-layer; entries that the stream leaves out take the highest sub-layer's value.
    std::vector<uint32_t> sps_max_dec_pic_buffering_minus1;
    std::vector<uint32_t> sps_max_num_reorder_pics;
    std::vector<uint32_t> sps_max_latency_increase_plus1;
    uint32_t log2_min_luma_coding_block_size_minus3 = 0;
    uint32_t log2_diff_max_min_luma_coding_block_size = 0;
    uint32_t log2_min_luma_transform_block_size_minus2 = 0;
    uint32_t log2_diff_max_min_luma_transform_block_size = 0;
    uint32_t max_transform_hierarchy_depth_inter = 0;
    uint32_t max_transform_hierarchy_depth_intra = 0;
    bool scaling_list_enabled_flag = false;
    bool sps_scaling_list_data_present_flag = false;
    bool amp_enabled_flag = false;
    bool sample_adaptive_offset_enabled_flag = false;
    bool pcm_enabled_flag = false;
    uint32_t num_short_term_ref_pic_sets = 0;
    std::vector<HevcShortTermRefPicSet> short_term_ref_pic_sets;
    bool long_term_ref_pics_present_flag = false;
    uint32_t num_long_term_ref_pics_sps = 0;
    bool sps_temporal_mvp_enabled_flag = false;
    bool strong_intra_smoothing_enabled_flag = false;
    bool vui_parameters_present_flag = false;
    // vui_parameters( ), the fields before the timing only as far as they are needed to reach it.
    bool field_seq_flag = false;
    bool vui_timing_info_present_flag = false;
    uint32_t vui_num_units_in_tick = 0;
    uint32_t vui_time_scale = 0;
    bool vui_poc_proportional_to_timing_flag = false;
    uint32_t vui_num_ticks_poc_diff_one_minus1 = 0;
};

// Clause 7.3.2.3.1 up to num_extra_slice_header_bits.
struct HevcPicParameterSet {
    uint32_t pps_pic_parameter_set_id = 0;
    uint32_t pps_seq_parameter_set_id = 0;
    bool dependent_slice_segments_enabled_flag = false;
    bool output_flag_present_flag = false;
    uint8_t num_extra_slice_header_bits = 0;
};

// Clause 7.3.6.1 up to slice_pic_order_cnt_lsb, with the NAL unit header (clause 7.3.1.2). The
// fields after slice_pic_parameter_set_id are read only for the first slice segment of a picture.
struct HevcSliceSegmentHeader {
    uint8_t nal_unit_type = 0;
    uint8_t nuh_layer_id = 0;
    uint8_t TemporalId = 0;  // nuh_temporal_id_plus1 - 1
    bool first_slice_segment_in_pic_flag = false;
    bool no_output_of_prior_pics_flag = false;
    uint32_t slice_pic_parameter_set_id = 0;
    uint32_t slice_type = 0;  // 0 B, 1 P, 2 I
    bool pic_output_flag = true;
    uint8_t colour_plane_id = 0;
    uint32_t slice_pic_order_cnt_lsb = 0;
};

// The parameter sets of a stream by id; a later set of an id replaces the earlier one.
class QUILLO_CODECPARSERS_API HevcParameterSetStore {
public:
    // One NAL unit with its two header bytes, as stored. SPS and PPS units are read; others ignored.
    void AddUnit(const unsigned char* unit, std::size_t size);
    const HevcSeqParameterSet* FindSps(uint32_t id) const;
    const HevcPicParameterSet* FindPps(uint32_t id) const;

private:
    std::map<uint32_t, HevcSeqParameterSet> m_sps;
    std::map<uint32_t, HevcPicParameterSet> m_pps;
};

// The rate of pictures that the VUI timing gives (clause E.3.1: each picture lasts one tick), as
// coded: vui_time_scale pictures per vui_num_units_in_tick seconds, not reduced. Nothing when the SPS
// gives no timing or a zero one. With field_seq_flag a picture is a field: frames come at half the rate.
struct HevcPictureRate {
    uint32_t vui_time_scale = 0;
    uint32_t vui_num_units_in_tick = 0;
};
QUILLO_CODECPARSERS_API std::optional<HevcPictureRate> GetHevcPictureRate(const HevcSeqParameterSet& sps);

// `unit`: one SPS (PPS) NAL unit with its header, emulation prevention as stored.
QUILLO_CODECPARSERS_API void ParseHevcSeqParameterSet(const unsigned char* unit, std::size_t size,
                                                      HevcSeqParameterSet& out);
QUILLO_CODECPARSERS_API void ParseHevcPicParameterSet(const unsigned char* unit, std::size_t size,
                                                      HevcPicParameterSet& out);
// `unit`: a VCL NAL unit (nal_unit_type 0 to 31). The SPS is returned through `sps` for a first slice
// segment.
QUILLO_CODECPARSERS_API void ParseHevcSliceSegmentHeader(const unsigned char* unit, std::size_t size,
                                                         const HevcParameterSetStore& sets,
                                                         HevcSliceSegmentHeader& out,
                                                         const HevcSeqParameterSet** sps = nullptr);

}  // namespace Quillo::Proc::CodecParsers
