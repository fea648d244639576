/*
 * Copies parsed H.264 parameter sets into a NalFields tree, with entries named after the syntax
 * elements. The SPS function descends into the scaling matrices and the VUI, and the VUI into its
 * HRD groups, each behind its presence flag; the PPS function is flat. Values are shown as coded,
 * so a "_minus1" element is one less than the quantity it describes. The order of the calls is the
 * order of the output.
 */
#include "App/Nal/NalH264Fields.h"

namespace Tessellix::Nal {

namespace {

using Quillo::Proc::CodecParsers::H264Hrd;
using Quillo::Proc::CodecParsers::H264Pps;
using Quillo::Proc::CodecParsers::H264Sps;
using Quillo::Proc::CodecParsers::H264Vui;

// Serves the NAL and the VCL parameters alike, as both have the same structure; the caller
// supplies the group that keeps them apart. Rates stay in coded form: a bit_rate_value_minus1 of
// 15624 with a bit_rate_scale of 0 stands for 15625 * 64 = 1000000 bits per second.
void AddHrdFields(NalFields& fields, const H264Hrd& hrd) {
    fields.Add("cpb_cnt_minus1", hrd.cpb_cnt_minus1)
        .Add("bit_rate_scale", hrd.bit_rate_scale)
        .Add("cpb_size_scale", hrd.cpb_size_scale)
        .AddList("bit_rate_value_minus1", hrd.bit_rate_value_minus1)
        .AddList("cpb_size_value_minus1", hrd.cpb_size_value_minus1)
        .AddList("cbr_flag", hrd.cbr_flag)
        .Add("initial_cpb_removal_delay_length_minus1", hrd.initial_cpb_removal_delay_length_minus1)
        .Add("cpb_removal_delay_length_minus1", hrd.cpb_removal_delay_length_minus1)
        .Add("dpb_output_delay_length_minus1", hrd.dpb_output_delay_length_minus1)
        .Add("time_offset_length", hrd.time_offset_length);
}

// Elements that depend on a flag are added even when it is false, so the flag has to be read
// before the value: sar_width, for example, says nothing without aspect ratio information. The two
// HRD structures are the exception and appear only when present. The timing is shown raw; a
// time_scale of 50 with num_units_in_tick of 1 means 50 / (2 * 1) = 25 frames per second.
void AddVuiFields(NalFields& fields, const H264Vui& vui) {
    fields.AddBool("aspect_ratio_info_present_flag", vui.aspect_ratio_info_present_flag)
        .Add("aspect_ratio_idc", vui.aspect_ratio_idc)
        .Add("sar_width", vui.sar_width)
        .Add("sar_height", vui.sar_height)
        .AddBool("overscan_info_present_flag", vui.overscan_info_present_flag)
        .AddBool("overscan_appropriate_flag", vui.overscan_appropriate_flag)
        .AddBool("video_signal_type_present_flag", vui.video_signal_type_present_flag)
        .Add("video_format", vui.video_format)
        .AddBool("video_full_range_flag", vui.video_full_range_flag)
        .AddBool("colour_description_present_flag", vui.colour_description_present_flag)
        .Add("colour_primaries", vui.colour_primaries)
        .Add("transfer_characteristics", vui.transfer_characteristics)
        .Add("matrix_coefficients", vui.matrix_coefficients)
        .AddBool("chroma_loc_info_present_flag", vui.chroma_loc_info_present_flag)
        .Add("chroma_sample_loc_type_top_field", vui.chroma_sample_loc_type_top_field)
        .Add("chroma_sample_loc_type_bottom_field", vui.chroma_sample_loc_type_bottom_field)
        .AddBool("timing_info_present_flag", vui.timing_info_present_flag)
        .Add("num_units_in_tick", vui.num_units_in_tick)
        .Add("time_scale", vui.time_scale)
        .AddBool("fixed_frame_rate_flag", vui.fixed_frame_rate_flag)
        .AddBool("nal_hrd_parameters_present_flag", vui.nal_hrd_parameters_present_flag);
    // The chain is broken here so that the group follows directly after its flag. The reference
    // from AddGroup is used up within the call, before the next Add on `fields` could invalidate
    // it.
    if (vui.nal_hrd_parameters_present_flag) {
        AddHrdFields(fields.AddGroup("nal_hrd"), vui.nal_hrd);
    }
    fields.AddBool("vcl_hrd_parameters_present_flag", vui.vcl_hrd_parameters_present_flag);
    // Independent of the NAL parameters: a stream may carry either set, both or neither.
    if (vui.vcl_hrd_parameters_present_flag) {
        AddHrdFields(fields.AddGroup("vcl_hrd"), vui.vcl_hrd);
    }
    fields.AddBool("low_delay_hrd_flag", vui.low_delay_hrd_flag)
        .AddBool("pic_struct_present_flag", vui.pic_struct_present_flag)
        .AddBool("bitstream_restriction_flag", vui.bitstream_restriction_flag)
        .AddBool("motion_vectors_over_pic_boundaries_flag", vui.motion_vectors_over_pic_boundaries_flag)
        .Add("max_bytes_per_pic_denom", vui.max_bytes_per_pic_denom)
        .Add("max_bits_per_mb_denom", vui.max_bits_per_mb_denom)
        .Add("log2_max_mv_length_horizontal", vui.log2_max_mv_length_horizontal)
        .Add("log2_max_mv_length_vertical", vui.log2_max_mv_length_vertical)
        .Add("max_num_reorder_frames", vui.max_num_reorder_frames)
        .Add("max_dec_frame_buffering", vui.max_dec_frame_buffering);
}

// Writes the presence and default flags first, since they tell whether a list was coded in the
// stream or stands for a default. AddList turns its values into integers, so these flags print as
// 1 and 0, unlike the true and false of AddBool.
void AddScalingMatrixFields(NalFields& fields, const H264Sps& sps) {
    fields.AddList("seq_scaling_list_present_flag", sps.seq_scaling_list_present_flag)
        .AddList("use_default_scaling_matrix_flag", sps.use_default_scaling_matrix_flag);
    // Each matrix gets a numbered name of its own, from scaling_list_4x4_0 on, because AddList
    // holds a flat list of numbers and cannot nest.
    for (std::size_t index = 0; index < sps.scaling_list_4x4.size(); ++index) {
        fields.AddList("scaling_list_4x4_" + std::to_string(index), sps.scaling_list_4x4[index]);
    }
    // Numbering starts again at 0, and the size in the name keeps the two kinds apart. The loop
    // follows the container's size, so it needs no change if the number of lists differs.
    for (std::size_t index = 0; index < sps.scaling_list_8x8.size(); ++index) {
        fields.AddList("scaling_list_8x8_" + std::to_string(index), sps.scaling_list_8x8[index]);
    }
}

}  // namespace

// Adds the fields straight to the object it is given, so the caller decides whether they stand at
// the top or inside a group. Bit depths are offsets from 8: a bit_depth_luma_minus8 of 2 means
// 10-bit luma.
void AddH264SpsFields(NalFields& fields, const H264Sps& sps) {
    fields.Add("profile_idc", sps.profile_idc)
        .AddBool("constraint_set0_flag", sps.constraint_set0_flag)
        .AddBool("constraint_set1_flag", sps.constraint_set1_flag)
        .AddBool("constraint_set2_flag", sps.constraint_set2_flag)
        .AddBool("constraint_set3_flag", sps.constraint_set3_flag)
        .Add("level_idc", sps.level_idc)
        .Add("seq_parameter_set_id", sps.seq_parameter_set_id)
        .Add("chroma_format_idc", sps.chroma_format_idc)
        .AddBool("separate_colour_plane_flag", sps.separate_colour_plane_flag)
        .Add("bit_depth_luma_minus8", sps.bit_depth_luma_minus8)
        .Add("bit_depth_chroma_minus8", sps.bit_depth_chroma_minus8)
        .AddBool("qpprime_y_zero_transform_bypass_flag", sps.qpprime_y_zero_transform_bypass_flag)
        .AddBool("seq_scaling_matrix_present_flag", sps.seq_scaling_matrix_present_flag);
    // Left out when the flag is false, which keeps long coefficient lists away from the common
    // case.
    if (sps.seq_scaling_matrix_present_flag) {
        AddScalingMatrixFields(fields, sps);
    }
    // The size is given in coded units, before cropping. A width of 119 means (119 + 1) * 16 =
    // 1920 samples; a height of 67 with frame_mbs_only_flag set means 68 * 16 = 1088 lines, from
    // which a bottom crop of 4 takes 8 in 4:2:0, leaving 1080.
    fields.Add("log2_max_frame_num_minus4", sps.log2_max_frame_num_minus4)
        .Add("pic_order_cnt_type", sps.pic_order_cnt_type)
        .Add("log2_max_pic_order_cnt_lsb_minus4", sps.log2_max_pic_order_cnt_lsb_minus4)
        .AddBool("delta_pic_order_always_zero_flag", sps.delta_pic_order_always_zero_flag)
        .Add("offset_for_non_ref_pic", sps.offset_for_non_ref_pic)
        .Add("offset_for_top_to_bottom_field", sps.offset_for_top_to_bottom_field)
        .Add("num_ref_frames_in_pic_order_cnt_cycle", sps.num_ref_frames_in_pic_order_cnt_cycle)
        .AddList("offset_for_ref_frame", sps.offset_for_ref_frame)
        .Add("max_num_ref_frames", sps.max_num_ref_frames)
        .AddBool("gaps_in_frame_num_value_allowed_flag", sps.gaps_in_frame_num_value_allowed_flag)
        .Add("pic_width_in_mbs_minus1", sps.pic_width_in_mbs_minus1)
        .Add("pic_height_in_map_units_minus1", sps.pic_height_in_map_units_minus1)
        .AddBool("frame_mbs_only_flag", sps.frame_mbs_only_flag)
        .AddBool("mb_adaptive_frame_field_flag", sps.mb_adaptive_frame_field_flag)
        .AddBool("direct_8x8_inference_flag", sps.direct_8x8_inference_flag)
        .AddBool("frame_cropping_flag", sps.frame_cropping_flag)
        .Add("frame_crop_left_offset", sps.frame_crop_left_offset)
        .Add("frame_crop_right_offset", sps.frame_crop_right_offset)
        .Add("frame_crop_top_offset", sps.frame_crop_top_offset)
        .Add("frame_crop_bottom_offset", sps.frame_crop_bottom_offset)
        .AddBool("vui_parameters_present_flag", sps.vui_parameters_present_flag);
    // A group of its own, so that the many VUI names stay apart from those of the SPS; without a
    // VUI the key is missing altogether.
    if (sps.vui_parameters_present_flag) {
        AddVuiFields(fields.AddGroup("vui"), sps.vui);
    }
}

// Lists the elements without conditions, so slice group entries appear even when
// num_slice_groups_minus1 is 0 and they have no meaning; a list without values prints as []. The
// seq_parameter_set_id names the SPS that this set refers to. Quantiser offsets are signed: a
// pic_init_qp_minus26 of -3 means a starting value of 23.
void AddH264PpsFields(NalFields& fields, const H264Pps& pps) {
    fields.Add("pic_parameter_set_id", pps.pic_parameter_set_id)
        .Add("seq_parameter_set_id", pps.seq_parameter_set_id)
        .AddBool("entropy_coding_mode_flag", pps.entropy_coding_mode_flag)
        .AddBool("bottom_field_pic_order_in_frame_present_flag",
                 pps.bottom_field_pic_order_in_frame_present_flag)
        .Add("num_slice_groups_minus1", pps.num_slice_groups_minus1)
        .Add("slice_group_map_type", pps.slice_group_map_type)
        .AddList("run_length_minus1", pps.run_length_minus1)
        .AddList("top_left", pps.top_left)
        .AddList("bottom_right", pps.bottom_right)
        .AddBool("slice_group_change_direction_flag", pps.slice_group_change_direction_flag)
        .Add("slice_group_change_rate_minus1", pps.slice_group_change_rate_minus1)
        .Add("pic_size_in_map_units_minus1", pps.pic_size_in_map_units_minus1)
        .AddList("slice_group_id", pps.slice_group_id)
        .Add("num_ref_idx_l0_default_active_minus1", pps.num_ref_idx_l0_default_active_minus1)
        .Add("num_ref_idx_l1_default_active_minus1", pps.num_ref_idx_l1_default_active_minus1)
        .AddBool("weighted_pred_flag", pps.weighted_pred_flag)
        .Add("weighted_bipred_idc", pps.weighted_bipred_idc)
        .Add("pic_init_qp_minus26", pps.pic_init_qp_minus26)
        .Add("pic_init_qs_minus26", pps.pic_init_qs_minus26)
        .Add("chroma_qp_index_offset", pps.chroma_qp_index_offset)
        .AddBool("deblocking_filter_control_present_flag", pps.deblocking_filter_control_present_flag)
        .AddBool("constrained_intra_pred_flag", pps.constrained_intra_pred_flag)
        .AddBool("redundant_pic_cnt_present_flag", pps.redundant_pic_cnt_present_flag);
}

}  // namespace Tessellix::Nal
