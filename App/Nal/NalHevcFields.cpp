/*
 * Turns the VPS and SPS of an HEVC Annex B blob into named fields. AddHevcParameterSets gives the
 * whole blob to the VPS parser and then to the SPS parser, puts the visible picture size at the
 * top level and the coded values in the groups "vps" and "sps". Parsing and the size check come
 * before the first field is added, so a stream that fails there leaves the fields as they were.
 */
#include "App/Nal/NalHevcFields.h"

#include "App/Nal/NalError.h"
#include "Proc/CodecParsers/HEVCParameterSets.h"

namespace Tessellix::Nal {

namespace {

namespace CP = Quillo::Proc::CodecParsers;

// Widens each byte to an int, so 0x60 is listed as 96. `count` must not exceed the array behind
// the pointer.
std::vector<int> Bytes(const uint8_t* bytes, std::size_t count) {
    return std::vector<int>(bytes, bytes + count);
}

void AddProfileTierLevel(NalFields& fields, const CP::HevcProfileTierLevel& ptl) {
    fields.Add("general_profile_space", ptl.general_profile_space)
        .Add("general_tier_flag", ptl.general_tier_flag)
        .Add("general_profile_idc", ptl.general_profile_idc)
        .AddList("general_profile_compatibility_flags", Bytes(ptl.general_profile_compatibility_flags, 4))
        .AddList("general_constraint_indicator_flags", Bytes(ptl.general_constraint_indicator_flags, 6))
        .Add("general_level_idc", ptl.general_level_idc);
}

// The conformance window of H.265 clause 7.4.3.2, in luma samples.
void AddCroppedSize(NalFields& fields, const CP::HevcSpsInfo& sps) {
    // The offsets count chroma samples and are scaled to luma: 4:2:0 (1) by 2 both ways, 4:2:2 (2)
    // by 2 across only, monochrome and 4:4:4 by 1.
    const uint64_t subWidthC = (sps.chroma_format_idc == 1 || sps.chroma_format_idc == 2) ? 2 : 1;
    const uint64_t subHeightC = sps.chroma_format_idc == 1 ? 2 : 1;
    // Summed in 64 bits, so that large 32-bit offsets cannot wrap and slip past the check below.
    const uint64_t cropX = subWidthC * (uint64_t{sps.conf_win_left_offset} + sps.conf_win_right_offset);
    const uint64_t cropY = subHeightC * (uint64_t{sps.conf_win_top_offset} + sps.conf_win_bottom_offset);
    // Equality is rejected too, since it would leave an empty picture. The check also keeps the
    // unsigned subtractions below from wrapping.
    if (cropX >= sps.pic_width_in_luma_samples || cropY >= sps.pic_height_in_luma_samples) {
        throw NalError("HEVC SPS: the conformance window leaves nothing of the " +
                       std::to_string(sps.pic_width_in_luma_samples) + "x" +
                       std::to_string(sps.pic_height_in_luma_samples) + " picture");
    }
    // A 1920x1088 picture in 4:2:0 with a bottom offset of 4 has cropY = 2 * 4 = 8, which gives
    // 1920x1080.
    fields.Add("width", static_cast<int64_t>(sps.pic_width_in_luma_samples - cropX))
        .Add("height", static_cast<int64_t>(sps.pic_height_in_luma_samples - cropY));
}

}  // namespace

// The blob is dereferenced unchecked, so it must not be null.
void AddHevcParameterSets(NalFields& fields, const boost::intrusive_ptr<const Quillo::IBlob>& parameterSets) {
    CP::HevcVpsInfo vps;
    CP::ParseHevcVps(parameterSets->GetBytes(), parameterSets->GetSize(), vps);
    CP::HevcSpsInfo sps;
    CP::ParseHevcSps(parameterSets->GetBytes(), parameterSets->GetSize(), sps);
    AddCroppedSize(fields, sps);
    NalFields& vpsFields = fields.AddGroup("vps");
    vpsFields.Add("vps_video_parameter_set_id", vps.vps_video_parameter_set_id)
        .Add("max_sub_layers", vps.maxSubLayers)
        .Add("vps_temporal_id_nesting_flag", vps.vps_temporal_id_nesting_flag);
    AddProfileTierLevel(vpsFields.AddGroup("profile_tier_level"), vps.profileTierLevel);
    fields.AddGroup("sps")
        .Add("sps_seq_parameter_set_id", sps.sps_seq_parameter_set_id)
        .Add("chroma_format_idc", sps.chroma_format_idc)
        .Add("bit_depth_luma", sps.bitDepthLuma)
        .Add("bit_depth_chroma", sps.bitDepthChroma)
        .Add("sps_temporal_id_nesting_flag", sps.sps_temporal_id_nesting_flag)
        .Add("pic_width_in_luma_samples", sps.pic_width_in_luma_samples)
        .Add("pic_height_in_luma_samples", sps.pic_height_in_luma_samples)
        .Add("conformance_window_flag", sps.conformance_window_flag)
        .Add("conf_win_left_offset", sps.conf_win_left_offset)
        .Add("conf_win_right_offset", sps.conf_win_right_offset)
        .Add("conf_win_top_offset", sps.conf_win_top_offset)
        .Add("conf_win_bottom_offset", sps.conf_win_bottom_offset);
}

}  // namespace Tessellix::Nal
