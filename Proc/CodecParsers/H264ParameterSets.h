// H.264 (ITU-T H.264 | ISO/IEC 14496-10) parameter sets and slice headers: records named after
// the syntax elements, filled as coded (minus-one forms included), and a few values derived from
// them kept apart from the syntax.
//
// Every size, id and value that sizes a loop or an allocation or steers the rest of the parse is
// checked against its H.264 range before it is used; a value outside is refused with
// Quillo::Exception naming the element. Every other value is kept as read, even outside its range,
// as decoders take it.
// The bounds that H.264 ties to the level use the largest level's limits (Table A-1, level 6.2:
// MaxFS 139264 macroblocks).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <boost/intrusive_ptr.hpp>
#include <boost/rational.hpp>

#include "Host/Blob.h"
#include "Host/Media.h"
#include "Proc/CodecParsers/CodecParsersExport.h"

namespace Quillo::Core {
class DataBitInput;
}  // namespace Quillo::Core

namespace Quillo::Proc::CodecParsers {

// Clause E.1.2.
struct H264Hrd {
    uint32_t cpb_cnt_minus1 = 0;
    uint8_t bit_rate_scale = 0;
    uint8_t cpb_size_scale = 0;
    std::vector<uint32_t> bit_rate_value_minus1;
    std::vector<uint32_t> cpb_size_value_minus1;
    std::vector<uint8_t> cbr_flag;
    uint8_t initial_cpb_removal_delay_length_minus1 = 0;
    uint8_t cpb_removal_delay_length_minus1 = 0;
    uint8_t dpb_output_delay_length_minus1 = 0;
    uint8_t time_offset_length = 0;
};

// Clause E.1.1.
struct H264Vui {
    bool aspect_ratio_info_present_flag = false;
    uint8_t aspect_ratio_idc = 0;
    uint16_t sar_width = 0;
    uint16_t sar_height = 0;
    bool overscan_info_present_flag = false;
    bool overscan_appropriate_flag = false;
    bool video_signal_type_present_flag = false;
    uint8_t video_format = 0;
    bool video_full_range_flag = false;
    bool colour_description_present_flag = false;
    uint8_t colour_primaries = 0;
    uint8_t transfer_characteristics = 0;
    uint8_t matrix_coefficients = 0;
    bool chroma_loc_info_present_flag = false;
    uint32_t chroma_sample_loc_type_top_field = 0;
    uint32_t chroma_sample_loc_type_bottom_field = 0;
    bool timing_info_present_flag = false;
    uint32_t num_units_in_tick = 0;
    uint32_t time_scale = 0;
    bool fixed_frame_rate_flag = false;
    bool nal_hrd_parameters_present_flag = false;
    H264Hrd nal_hrd;
    bool vcl_hrd_parameters_present_flag = false;
    H264Hrd vcl_hrd;
    bool low_delay_hrd_flag = false;
    bool pic_struct_present_flag = false;
    bool bitstream_restriction_flag = false;
    bool motion_vectors_over_pic_boundaries_flag = false;
    uint32_t max_bytes_per_pic_denom = 0;
    uint32_t max_bits_per_mb_denom = 0;
    uint32_t log2_max_mv_length_horizontal = 0;
    uint32_t log2_max_mv_length_vertical = 0;
    uint32_t max_num_reorder_frames = 0;
    uint32_t max_dec_frame_buffering = 0;
};

// Clause 7.3.2.1.1. The block that the high profiles insert after seq_parameter_set_id is read
// for the profile_idc values that carry it; without it chroma_format_idc is 1 (4:2:0).
// Scaling lists hold the values as coded (delta-decoded, zigzag order); a list whose present flag is
// not set, or whose use_default_scaling_matrix_flag is set, holds zeros: the fall-back rules of
// Table 7-2 are the decoder's business.
struct H264Sps {
    uint8_t profile_idc = 0;
    bool constraint_set0_flag = false;
    bool constraint_set1_flag = false;
    bool constraint_set2_flag = false;
    bool constraint_set3_flag = false;
    uint8_t level_idc = 0;
    uint32_t seq_parameter_set_id = 0;
    uint32_t chroma_format_idc = 1;
    bool separate_colour_plane_flag = false;
    uint32_t bit_depth_luma_minus8 = 0;
    uint32_t bit_depth_chroma_minus8 = 0;
    bool qpprime_y_zero_transform_bypass_flag = false;
    bool seq_scaling_matrix_present_flag = false;
    std::array<bool, 12> seq_scaling_list_present_flag{};
    std::array<bool, 12> use_default_scaling_matrix_flag{};
    std::array<std::array<int32_t, 16>, 6> scaling_list_4x4{};
    std::array<std::array<int32_t, 64>, 6> scaling_list_8x8{};
    uint32_t log2_max_frame_num_minus4 = 0;
    uint32_t pic_order_cnt_type = 0;
    uint32_t log2_max_pic_order_cnt_lsb_minus4 = 0;
    bool delta_pic_order_always_zero_flag = false;
    int32_t offset_for_non_ref_pic = 0;
    int32_t offset_for_top_to_bottom_field = 0;
    uint32_t num_ref_frames_in_pic_order_cnt_cycle = 0;
    std::vector<int32_t> offset_for_ref_frame;
    uint32_t max_num_ref_frames = 0;
    bool gaps_in_frame_num_value_allowed_flag = false;
    uint32_t pic_width_in_mbs_minus1 = 0;
    uint32_t pic_height_in_map_units_minus1 = 0;
    bool frame_mbs_only_flag = false;
    bool mb_adaptive_frame_field_flag = false;
    bool direct_8x8_inference_flag = false;
    bool frame_cropping_flag = false;
    uint32_t frame_crop_left_offset = 0;
    uint32_t frame_crop_right_offset = 0;
    uint32_t frame_crop_top_offset = 0;
    uint32_t frame_crop_bottom_offset = 0;
    bool vui_parameters_present_flag = false;
    H264Vui vui;
};

// Clause 7.3.2.2, up to redundant_pic_cnt_present_flag (the optional tail is not read).
struct H264Pps {
    uint32_t pic_parameter_set_id = 0;
    uint32_t seq_parameter_set_id = 0;
    bool entropy_coding_mode_flag = false;
    bool bottom_field_pic_order_in_frame_present_flag = false;
    uint32_t num_slice_groups_minus1 = 0;
    uint32_t slice_group_map_type = 0;
    std::vector<uint32_t> run_length_minus1;
    std::vector<uint32_t> top_left;
    std::vector<uint32_t> bottom_right;
    bool slice_group_change_direction_flag = false;
    uint32_t slice_group_change_rate_minus1 = 0;
    uint32_t pic_size_in_map_units_minus1 = 0;
    std::vector<uint32_t> slice_group_id;
    uint32_t num_ref_idx_l0_default_active_minus1 = 0;
    uint32_t num_ref_idx_l1_default_active_minus1 = 0;
    bool weighted_pred_flag = false;
    uint8_t weighted_bipred_idc = 0;
    int32_t pic_init_qp_minus26 = 0;
    int32_t pic_init_qs_minus26 = 0;
    int32_t chroma_qp_index_offset = 0;
    bool deblocking_filter_control_present_flag = false;
    bool constrained_intra_pred_flag = false;
    bool redundant_pic_cnt_present_flag = false;
};

// The nal_unit_type of a packet's first slice unit and its slice_type folded to 0 P, 1 B, 2 I,
// 3 SP, 4 SI; (0, -1) when the packet holds no slice.
struct SliceInfo {
    int32_t nalType = 0;
    int32_t sliceType = -1;
};

// data/size hold an avcC record or Annex B units; the first SPS (PPS) found is read.
QUILLO_CODECPARSERS_API void ParseH264Sps(const unsigned char* data, std::size_t size, H264Sps& out);
QUILLO_CODECPARSERS_API void ParseH264Pps(const unsigned char* data, std::size_t size, H264Pps& out);
// One SPS (PPS) unit, header byte included, read as the two above read the unit they find.
QUILLO_CODECPARSERS_API void ParseH264SpsUnit(const unsigned char* unit, std::size_t size, H264Sps& out);
QUILLO_CODECPARSERS_API void ParseH264PpsUnit(const unsigned char* unit, std::size_t size, H264Pps& out);
QUILLO_CODECPARSERS_API void ReadH264Vui(Core::DataBitInput& reader, H264Vui& out);
QUILLO_CODECPARSERS_API void ReadH264Hrd(Core::DataBitInput& reader, H264Hrd& out);

// The largest seq_parameter_set_id / pic_parameter_set_id of the extradata's parameter sets, plus 1
// (1 when it holds none). Ids are read from the units as stored.
QUILLO_CODECPARSERS_API std::size_t GetParameterSetIdCount(
    const boost::intrusive_ptr<const IBlob>& extradata);

// Reads the first slice unit (types 1, 2, 5) of the packet as stored.
QUILLO_CODECPARSERS_API SliceInfo GetSliceInfo(const boost::intrusive_ptr<IDataPacket>& packet,
                                               bool lengthPrefixed, std::size_t lengthSize);
QUILLO_CODECPARSERS_API SliceInfo GetSliceInfo(const unsigned char* data, std::size_t size,
                                               bool lengthPrefixed, std::size_t lengthSize);

// Values derived from an SPS (clause 7.4.2.1.1).
struct H264PictureSize {
    uint32_t width = 0;
    uint32_t height = 0;
};
// The cropped frame size in luma samples; refuses a cropping window larger than the frame.
QUILLO_CODECPARSERS_API H264PictureSize GetH264PictureSize(const H264Sps& sps);
// time_scale / (2 * num_units_in_tick) (clause E.2.1, one frame per two field ticks); none when the
// VUI gives no timing or a zero value.
QUILLO_CODECPARSERS_API std::optional<boost::rational<int64_t>> GetH264FrameRate(const H264Sps& sps);

}  // namespace Quillo::Proc::CodecParsers
