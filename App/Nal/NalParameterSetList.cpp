/*
 * Gathers a stream's parameter sets, first from the extradata and then from every packet, drops
 * byte-for-byte repeats, sorts them by type and parses each into a list item of named fields.
 * Units are kept without a start code; the H.264 and VPS readers get one put back in front, while
 * the HEVC SPS and PPS readers take the bare unit. HevcFrameRate stands apart from this path: it
 * looks at one SPS in the blob it is given, and shares only the wording of the rate with the
 * listing.
 */
#include "App/Nal/NalParameterSetList.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "App/Nal/NalH264Fields.h"
#include "App/Nal/NalText.h"
#include "App/Nal/NalUnits.h"
#include "Proc/CodecParsers/H264CodecParser.h"
#include "Proc/CodecParsers/H264ParameterSets.h"
#include "Proc/CodecParsers/HEVCCodecParser.h"
#include "Proc/CodecParsers/HEVCParameterSets.h"
#include "Proc/CodecParsers/HEVCSliceHeader.h"

namespace Tessellix::Nal {

namespace {

namespace CP = Quillo::Proc::CodecParsers;

// One distinct unit, starting at its NAL header byte, with the place where it was first seen. The
// bytes are a copy because the converted extradata they may come from is released when
// CollectParameterSets returns.
struct SourcedUnit {
    std::vector<unsigned char> bytes;
    std::string source;
};

// The readers of whole parameter sets take Annex B data.
std::vector<unsigned char> AsAnnexB(const std::vector<unsigned char>& unit) {
    std::vector<unsigned char> bytes(CP::LongStartCode.begin(), CP::LongStartCode.end());
    bytes.insert(bytes.end(), unit.begin(), unit.end());
    return bytes;
}

std::vector<SourcedUnit> CollectParameterSets(const NalStream& stream) {
    std::vector<SourcedUnit> units;
    // Compared by content and not by parameter-set id, so an SPS that changes in mid-stream under
    // the same id is listed in both forms.
    std::set<std::vector<unsigned char>> seen;
    const auto add = [&](const NalUnit& unit, const std::string& source) {
        if (!IsParameterSetUnit(stream.codec, unit)) {
            return;
        }
        // trailing_zero_8bits belong to the byte stream, not to the unit.
        std::size_t size = unit.second;
        // A unit's payload ends in a stop bit, so its last byte is not zero and trimming removes
        // padding only: 68 CE 3C 80 00 00 becomes 68 CE 3C 80. Without this, the same set with and
        // without padding would count as two. The loop leaves at least one byte, the header from
        // which the type is read.
        while (size > 1 && unit.first[size - 1] == 0) {
            --size;
        }
        std::vector<unsigned char> bytes(unit.first, unit.first + size);
        // The first place wins: a set in the extradata that is repeated in packet 0 keeps the
        // source "extradata".
        if (seen.insert(bytes).second) {
            units.push_back(SourcedUnit{std::move(bytes), source});
        }
    };
    // Without this check GetAnnexBParameterSets would fall back on the packets, and their sets
    // would be listed as coming from the extradata.
    if (stream.extradata && stream.extradata->GetSize() > 0) {
        const auto annexB = GetAnnexBParameterSets(stream);
        // These units point into `annexB`, which has to stay alive until the loop has copied them.
        CP::NaluList extradataUnits;
        CP::FindAnnexBNalus(annexB->GetBytes(), annexB->GetSize(), extradataUnits);
        for (const NalUnit& unit : extradataUnits) {
            add(unit, "extradata");
        }
    }
    // Every packet is searched, not just the first, since a stream may bring new parameter sets
    // later on.
    for (std::size_t index = 0; index < stream.packets.size(); ++index) {
        for (const NalUnit& unit :
             ForPacket(index, [&] { return SplitPacket(stream, *stream.packets[index]); })) {
            add(unit, "packet " + std::to_string(index));
        }
    }
    return units;
}

std::string FrameRateText(int64_t num, int64_t den) {
    // A zero on either side means that no usable rate is given. The fraction is not reduced: 50
    // and 2 give "50/2".
    return den == 0 || num == 0 ? "unknown" : std::to_string(num) + "/" + std::to_string(den);
}

// Frames a second: a field-coded stream's pictures are fields, two to a frame.
std::string HevcFrameRateText(const CP::HevcSeqParameterSet& sps) {
    // For field-coded video the tick count is doubled: a time scale of 50 with 1 unit per tick is
    // 50 fields a second and prints as "50/2", 25 frames. The product is formed in 64 bits because
    // doubling a large 32-bit tick count would overflow.
    const std::optional<CP::HevcPictureRate> rate = CP::GetHevcPictureRate(sps);
    return rate ? FrameRateText(rate->vui_time_scale,
                                int64_t{rate->vui_num_units_in_tick} * (sps.field_seq_flag ? 2 : 1))
                : "unknown";
}

void AddH264Unit(NalFields& fields, const SourcedUnit& unit) {
    const std::vector<unsigned char> bytes = AsAnnexB(unit.bytes);
    // Whatever is not an SPS is read as a PPS, which relies on CollectParameterSets letting only
    // parameter sets through.
    if (CP::H264NalUnitType(unit.bytes[0]) == CP::NALU_TYPE_SPS) {
        CP::H264Sps sps;
        // Parsed before the list item is added, so that a unit that cannot be read leaves no
        // half-filled item behind. The other branches and AddHevcUnit keep the same order.
        CP::ParseH264Sps(bytes.data(), bytes.size(), sps);
        NalFields& item = fields.AddListItem("sps_units");
        const auto rate = CP::GetH264FrameRate(sps);
        item.AddText("source", unit.source)
            .AddText("frame_rate", rate ? FrameRateText(rate->numerator(), rate->denominator()) : "unknown");
        AddH264SpsFields(item, sps);
    } else {
        CP::H264Pps pps;
        CP::ParseH264Pps(bytes.data(), bytes.size(), pps);
        NalFields& item = fields.AddListItem("pps_units");
        item.AddText("source", unit.source);
        AddH264PpsFields(item, pps);
    }
}

void AddHevcSps(NalFields& item, const CP::HevcSeqParameterSet& sps) {
    item.AddText("frame_rate", HevcFrameRateText(sps))
        .Add("sps_video_parameter_set_id", sps.sps_video_parameter_set_id)
        .Add("sps_max_sub_layers_minus1", sps.sps_max_sub_layers_minus1)
        .AddBool("sps_temporal_id_nesting_flag", sps.sps_temporal_id_nesting_flag)
        .Add("general_profile_idc", sps.profile_tier_level.general_profile_idc)
        .Add("general_level_idc", sps.profile_tier_level.general_level_idc)
        .Add("sps_seq_parameter_set_id", sps.sps_seq_parameter_set_id)
        .Add("chroma_format_idc", sps.chroma_format_idc)
        .AddBool("separate_colour_plane_flag", sps.separate_colour_plane_flag)
        .Add("pic_width_in_luma_samples", sps.pic_width_in_luma_samples)
        .Add("pic_height_in_luma_samples", sps.pic_height_in_luma_samples)
        .AddBool("conformance_window_flag", sps.conformance_window_flag)
        .Add("conf_win_left_offset", sps.conf_win_left_offset)
        .Add("conf_win_right_offset", sps.conf_win_right_offset)
        .Add("conf_win_top_offset", sps.conf_win_top_offset)
        .Add("conf_win_bottom_offset", sps.conf_win_bottom_offset)
        .Add("bit_depth_luma_minus8", sps.bit_depth_luma_minus8)
        .Add("bit_depth_chroma_minus8", sps.bit_depth_chroma_minus8)
        .Add("log2_max_pic_order_cnt_lsb_minus4", sps.log2_max_pic_order_cnt_lsb_minus4)
        .AddBool("sps_sub_layer_ordering_info_present_flag", sps.sps_sub_layer_ordering_info_present_flag)
        .AddList("sps_max_dec_pic_buffering_minus1", sps.sps_max_dec_pic_buffering_minus1)
        .AddList("sps_max_num_reorder_pics", sps.sps_max_num_reorder_pics)
        .AddList("sps_max_latency_increase_plus1", sps.sps_max_latency_increase_plus1)
        .Add("num_short_term_ref_pic_sets", sps.num_short_term_ref_pic_sets)
        .AddBool("long_term_ref_pics_present_flag", sps.long_term_ref_pics_present_flag)
        .AddBool("sps_temporal_mvp_enabled_flag", sps.sps_temporal_mvp_enabled_flag)
        .AddBool("vui_parameters_present_flag", sps.vui_parameters_present_flag)
        .AddBool("field_seq_flag", sps.field_seq_flag)
        .AddBool("vui_timing_info_present_flag", sps.vui_timing_info_present_flag)
        .Add("vui_num_units_in_tick", sps.vui_num_units_in_tick)
        .Add("vui_time_scale", sps.vui_time_scale);
}

void AddHevcUnit(NalFields& fields, const SourcedUnit& unit) {
    const CP::HEVC_NALU_Types type = CP::GetHevcNaluType(unit.bytes.data(), unit.bytes.size());
    if (type == CP::VPS_NUT) {
        const std::vector<unsigned char> bytes = AsAnnexB(unit.bytes);
        CP::HevcVpsInfo vps;
        CP::ParseHevcVps(bytes.data(), bytes.size(), vps);
        // The parser gives the number of sub-layers, so one is taken off to print the coded value:
        // a single layer prints as 0.
        fields.AddListItem("vps_units")
            .AddText("source", unit.source)
            .Add("vps_video_parameter_set_id", vps.vps_video_parameter_set_id)
            .Add("vps_max_sub_layers_minus1", vps.maxSubLayers - 1)
            .Add("vps_temporal_id_nesting_flag", vps.vps_temporal_id_nesting_flag)
            .Add("general_profile_idc", vps.profileTierLevel.general_profile_idc)
            .Add("general_level_idc", vps.profileTierLevel.general_level_idc);
    } else if (type == CP::SPS_NUT) {
        CP::HevcSeqParameterSet sps;
        // Unlike ParseHevcVps above, this reader and the PPS one are given the unit without a
        // start code.
        CP::ParseHevcSeqParameterSet(unit.bytes.data(), unit.bytes.size(), sps);
        NalFields& item = fields.AddListItem("sps_units");
        item.AddText("source", unit.source);
        AddHevcSps(item, sps);
    } else {
        CP::HevcPicParameterSet pps;
        CP::ParseHevcPicParameterSet(unit.bytes.data(), unit.bytes.size(), pps);
        fields.AddListItem("pps_units")
            .AddText("source", unit.source)
            .Add("pps_pic_parameter_set_id", pps.pps_pic_parameter_set_id)
            .Add("pps_seq_parameter_set_id", pps.pps_seq_parameter_set_id)
            .AddBool("dependent_slice_segments_enabled_flag", pps.dependent_slice_segments_enabled_flag)
            .AddBool("output_flag_present_flag", pps.output_flag_present_flag)
            .Add("num_extra_slice_header_bits", pps.num_extra_slice_header_bits);
    }
}

}  // namespace

// The first SPS decides, even if it gives no rate; later ones are not consulted. `parameterSets`
// must not be null, and a parse failure reaches the caller without the source text that
// AddEveryParameterSet adds.
std::string HevcFrameRate(const boost::intrusive_ptr<const Quillo::IBlob>& parameterSets) {
    CP::NaluList units;
    CP::FindAnnexBNalus(parameterSets->GetBytes(), parameterSets->GetSize(), units);
    for (const NalUnit& unit : units) {
        if (CP::GetHevcNaluType(unit.first, unit.second) == CP::SPS_NUT) {
            CP::HevcSeqParameterSet sps;
            CP::ParseHevcSeqParameterSet(unit.first, unit.second, sps);
            return HevcFrameRateText(sps);
        }
    }
    return "unknown";
}

void AddEveryParameterSet(NalFields& fields, const NalStream& stream) {
    std::vector<SourcedUnit> units = CollectParameterSets(stream);
    // Each list in one run: VPS, then SPS, then PPS, each in stream order.
    const auto rank = [&](const SourcedUnit& unit) {
        // H.264 types already sort as wanted, SPS 7 before PPS 8. HEVC's 32, 33 and 34 for VPS,
        // SPS and PPS become 0, 1 and 2.
        const int type = NalUnitType(stream.codec, NalUnit{unit.bytes.data(), unit.bytes.size()});
        return stream.codec == NalCodec::H264 ? type : type - CP::VPS_NUT;
    };
    // NalFields needs the items of one list added without a break, and a stream can mix the types:
    // SPS, PPS and a later SPS become SPS, SPS, PPS. The sort must be stable to keep the two SPS
    // in the order they were found.
    std::stable_sort(units.begin(), units.end(),
                     [&](const SourcedUnit& a, const SourcedUnit& b) { return rank(a) < rank(b); });
    for (const SourcedUnit& unit : units) {
        // The first unit that fails ends the listing. The error is rethrown with the unit's
        // source, such as "packet 12", because the parsers see only bytes and cannot tell where
        // they came from.
        try {
            if (stream.codec == NalCodec::H264) {
                AddH264Unit(fields, unit);
            } else {
                AddHevcUnit(fields, unit);
            }
        } catch (const std::exception& failure) {
            throw NalError("the parameter set from " + unit.source + ": " + FirstLine(failure));
        }
    }
}

}  // namespace Tessellix::Nal
