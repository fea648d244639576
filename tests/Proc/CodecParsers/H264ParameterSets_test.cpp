/*
 * Builds H.264 parameter sets bit by bit, runs them through the parsers and compares the decoded
 * fields, derived picture size and frame rate with values worked out by hand. A hand-made unit
 * goes from RbspWriter through Finish and AnnexBUnit, which adds the start code, header byte and
 * emulation prevention, into ParseSps or ParsePps. Since the syntax has no field markers, the
 * order of the writer calls is the test data: one call too many or too few shifts every later
 * field. The later tests read sample streams instead, checking slice types against stored frame
 * types, and the parsers against truncated input.
 */
#include "Proc/CodecParsers/H264ParameterSets.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "App/Nal/NalInput.h"
#include "Proc/CodecParsers/H264CodecParser.h"
#include "tests/Proc/CodecParsers/H264TestSupport.h"
#include "tests/Support/TestData.h"

namespace Quillo::Proc::CodecParsers {
namespace {

using namespace Tessellix::Test;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The low five bits of the header byte are the NAL unit type: 0x67 & 0x1F = 7 for an SPS, 0x68 &
// 0x1F = 8 for a PPS.
constexpr unsigned char kSpsHeader = 0x67;
constexpr unsigned char kPpsHeader = 0x68;

// Lets an exception from the parser pass through, which the range test needs in order to read its
// message.
H264Sps ParseSps(const Bytes& unit) {
    H264Sps sps;
    ParseH264Sps(unit.data(), unit.size(), sps);
    return sps;
}

H264Pps ParsePps(const Bytes& unit) {
    H264Pps pps;
    ParseH264Pps(unit.data(), unit.size(), pps);
    return pps;
}

// profile_idc, the constraint byte and level_idc of a Baseline SPS.
RbspWriter BaselineStart() {
    // The writer's methods return an lvalue reference to the temporary, so std::move makes the
    // returned object take over its buffer instead of copying it. The byte 0xC0 sets the two top
    // bits, constraint_set0_flag and constraint_set1_flag.
    return std::move(RbspWriter().U(8, 66).U(8, 0xC0).U(8, 30));
}

TEST(H264ParameterSetsTest, ReadsPictureOrderCountCycle) {
    RbspWriter w = BaselineStart();
    // Set id 0, log2_max_frame_num_minus4 0, then order count type 1, the type that carries an
    // offset cycle. Signed values are mapped onto unsigned codes, so Se(-1) is written as Ue(2)
    // and Se(2) as Ue(3). Ue(3) announces the three cycle offsets that must follow it.
    w.Ue(0).Ue(0).Ue(1).Flag(false).Se(-1).Se(2).Ue(3).Se(1).Se(-2).Se(3);
    // One reference frame, no frame number gaps, 20 by 15 macroblocks, frame macroblocks only,
    // direct 8x8 inference, then no cropping and no VUI.
    w.Ue(1).Flag(false).Ue(19).Ue(14).Flag(true).Flag(true).Flag(false).Flag(false);
    const H264Sps sps = ParseSps(AnnexBUnit(kSpsHeader, w.Finish()));
    EXPECT_EQ(sps.profile_idc, 66);
    EXPECT_TRUE(sps.constraint_set0_flag);
    EXPECT_TRUE(sps.constraint_set1_flag);
    EXPECT_FALSE(sps.constraint_set2_flag);
    EXPECT_EQ(sps.level_idc, 30);
    // A Baseline SPS has no chroma_format_idc in its bits, so the 1 (4:2:0) is the inferred value.
    EXPECT_EQ(sps.chroma_format_idc, 1u);
    EXPECT_EQ(sps.pic_order_cnt_type, 1u);
    EXPECT_EQ(sps.offset_for_non_ref_pic, -1);
    EXPECT_EQ(sps.offset_for_top_to_bottom_field, 2);
    EXPECT_THAT(sps.offset_for_ref_frame, ElementsAre(1, -2, 3));
    EXPECT_EQ(sps.max_num_ref_frames, 1u);
    EXPECT_TRUE(sps.frame_mbs_only_flag);
    EXPECT_FALSE(sps.mb_adaptive_frame_field_flag);
    EXPECT_FALSE(sps.vui_parameters_present_flag);
    // Sizes are stored in macroblocks minus one: (19 + 1) * 16 = 320 and (14 + 1) * 16 = 240.
    EXPECT_EQ(GetH264PictureSize(sps).width, 320u);
    EXPECT_EQ(GetH264PictureSize(sps).height, 240u);
    // The frame rate comes from the VUI timing fields; without a VUI the result is empty rather
    // than zero.
    EXPECT_FALSE(GetH264FrameRate(sps).has_value());
}

TEST(H264ParameterSetsTest, ReadsFieldCodingCroppingVuiAndHrd) {
    RbspWriter w = std::move(RbspWriter().U(8, 77).U(8, 0x40).U(8, 31));
    // Order count type 2 adds no fields of its own, so the reference frame count comes right after
    // it. With frame_mbs_only_flag false, one more bit follows for mb_adaptive_frame_field_flag,
    // before the direct 8x8 flag.
    w.Ue(1).Ue(2).Ue(2).Ue(4).Flag(true).Ue(119).Ue(33).Flag(false).Flag(true).Flag(true);
    // Cropping offsets go left, right, top, bottom, so only the bottom one is set; the last flag
    // opens the VUI.
    w.Flag(true).Ue(0).Ue(0).Ue(0).Ue(2).Flag(true);
    // VUI: Extended_SAR 4:3, timing 1/50, NAL HRD with one schedule, bitstream restriction.
    w.Flag(true).U(8, 255).U(16, 4).U(16, 3).Flag(false).Flag(false).Flag(false);
    w.Flag(true).U(32, 1).U(32, 50).Flag(true);
    // Ue(0) is cpb_cnt_minus1, meaning one schedule, hence one set of bit rate, buffer size and
    // CBR flag. The four 5-bit lengths that follow have distinct values, so a swapped pair would
    // show in the two that are checked.
    w.Flag(true).Ue(0).U(4, 1).U(4, 2).Ue(999).Ue(1999).Flag(true).U(5, 23).U(5, 22).U(5, 21).U(5, 24);
    // No VCL HRD. The low-delay flag is present here because the NAL HRD is; without either HRD it
    // would be absent and the following bits would move up by one.
    w.Flag(false).Flag(true).Flag(false).Flag(true).Flag(true).Ue(2).Ue(1).Ue(16).Ue(15).Ue(2).Ue(4);
    const H264Sps sps = ParseSps(AnnexBUnit(kSpsHeader, w.Finish()));
    EXPECT_EQ(sps.seq_parameter_set_id, 1u);
    EXPECT_EQ(sps.log2_max_frame_num_minus4, 2u);
    EXPECT_EQ(sps.pic_order_cnt_type, 2u);
    // Order count type 2 carries neither an LSB length nor an offset cycle, so both keep their
    // initial state.
    EXPECT_EQ(sps.log2_max_pic_order_cnt_lsb_minus4, 0u);
    EXPECT_TRUE(sps.offset_for_ref_frame.empty());
    EXPECT_TRUE(sps.gaps_in_frame_num_value_allowed_flag);
    EXPECT_FALSE(sps.frame_mbs_only_flag);
    EXPECT_TRUE(sps.mb_adaptive_frame_field_flag);
    EXPECT_EQ(sps.frame_crop_bottom_offset, 2u);
    const H264Vui& vui = sps.vui;
    EXPECT_EQ(vui.aspect_ratio_idc, 255);
    EXPECT_EQ(vui.sar_width, 4);
    EXPECT_EQ(vui.sar_height, 3);
    EXPECT_EQ(vui.num_units_in_tick, 1u);
    EXPECT_EQ(vui.time_scale, 50u);
    EXPECT_TRUE(vui.fixed_frame_rate_flag);
    ASSERT_TRUE(vui.nal_hrd_parameters_present_flag);
    EXPECT_EQ(vui.nal_hrd.bit_rate_scale, 1);
    EXPECT_EQ(vui.nal_hrd.cpb_size_scale, 2);
    EXPECT_THAT(vui.nal_hrd.bit_rate_value_minus1, ElementsAre(999u));
    EXPECT_THAT(vui.nal_hrd.cpb_size_value_minus1, ElementsAre(1999u));
    EXPECT_THAT(vui.nal_hrd.cbr_flag, ElementsAre(1));
    EXPECT_EQ(vui.nal_hrd.cpb_removal_delay_length_minus1, 22);
    EXPECT_EQ(vui.nal_hrd.time_offset_length, 24);
    EXPECT_FALSE(vui.vcl_hrd_parameters_present_flag);
    EXPECT_TRUE(vui.low_delay_hrd_flag);
    EXPECT_TRUE(vui.bitstream_restriction_flag);
    EXPECT_EQ(vui.log2_max_mv_length_vertical, 15u);
    EXPECT_EQ(vui.max_num_reorder_frames, 2u);
    EXPECT_EQ(vui.max_dec_frame_buffering, 4u);
    // 1920x1088 coded as two fields of 34 map units; a crop unit of 4 rows per bottom offset.
    EXPECT_EQ(GetH264PictureSize(sps).width, 1920u);
    // 34 map units * 2 fields * 16 rows = 1088 rows, less 2 * 4 cropped rows = 1080.
    EXPECT_EQ(GetH264PictureSize(sps).height, 1080u);
    // A frame lasts two ticks, so the rate is 50 / (2 * 1) = 25, kept as an exact fraction.
    EXPECT_EQ(GetH264FrameRate(sps), boost::rational<int64_t>(25));
}

TEST(H264ParameterSetsTest, ReadsTheHighProfileBlockAndScalingLists) {
    // profile_idc 244 is one of the profiles whose SPS carries the chroma format, bit depth and
    // scaling list block.
    RbspWriter w = std::move(RbspWriter().U(8, 244).U(8, 0).U(8, 40));
    // chroma_format_idc 3 brings in the extra separate_colour_plane_flag, the false right after
    // it. The last flag announces the scaling lists, of which there are 12 for this chroma format.
    w.Ue(0).Ue(3).Flag(false).Ue(2).Ue(2).Flag(false).Flag(true);
    // List 0: 16 throughout; list 1: the default matrix; list 6: 10, then a zero delta repeats it.
    w.Flag(true).Se(8);
    // The scale starts from 8, so the delta of 8 gives 16, and the fifteen zero deltas repeat it
    // over the rest of the 4x4 list.
    for (int j = 1; j < 16; ++j) {
        w.Se(0);
    }
    // 8 - 8 = 0 as the very first scale selects the default matrix and ends the list, so no
    // further deltas are written.
    w.Flag(true).Se(-8);
    w.Flag(false).Flag(false).Flag(false).Flag(false);
    // 8 + 2 = 10 is the first entry; 10 - 10 = 0 at the second position ends the deltas, and the
    // remaining 62 entries repeat 10.
    w.Flag(true).Se(2).Se(-10);
    // Lists 7 to 11 are absent, completing the 12 presence flags.
    w.Flag(false).Flag(false).Flag(false).Flag(false).Flag(false);
    w.Ue(0).Ue(0).Ue(2).Ue(3).Flag(false).Ue(19).Ue(14).Flag(true).Flag(true).Flag(false).Flag(true);
    // VUI with aspect_ratio_idc 1: no SAR values follow.
    w.Flag(true).U(8, 1).Flag(false).Flag(false).Flag(false).Flag(true).U(32, 1000).U(32, 60000).Flag(true);
    // No NAL HRD, no VCL HRD, no pic_struct and no bitstream restriction. There is no low-delay
    // flag because both HRDs are absent.
    w.Flag(false).Flag(false).Flag(false).Flag(false);
    const H264Sps sps = ParseSps(AnnexBUnit(kSpsHeader, w.Finish()));
    EXPECT_EQ(sps.chroma_format_idc, 3u);
    EXPECT_EQ(sps.bit_depth_luma_minus8, 2u);
    EXPECT_EQ(sps.bit_depth_chroma_minus8, 2u);
    EXPECT_TRUE(sps.seq_scaling_matrix_present_flag);
    EXPECT_THAT(sps.scaling_list_4x4[0], Each(16));
    EXPECT_TRUE(sps.use_default_scaling_matrix_flag[1]);
    // The default matrix is reported through the flag; the list itself stays zero, so a reader has
    // to look at the flag before using the entries.
    EXPECT_THAT(sps.scaling_list_4x4[1], Each(0));
    EXPECT_FALSE(sps.seq_scaling_list_present_flag[2]);
    EXPECT_THAT(sps.scaling_list_8x8[0], Each(10));
    // A zero scale after the first position means repetition, not the default matrix, so the flag
    // must stay clear.
    EXPECT_FALSE(sps.use_default_scaling_matrix_flag[6]);
    EXPECT_EQ(sps.log2_max_pic_order_cnt_lsb_minus4, 2u);
    EXPECT_EQ(sps.max_num_ref_frames, 3u);
    EXPECT_EQ(sps.vui.aspect_ratio_idc, 1);
    EXPECT_EQ(sps.vui.sar_width, 0);
    EXPECT_EQ(sps.vui.time_scale, 60000u);
    EXPECT_EQ(GetH264PictureSize(sps).width, 320u);
    // 60000 / (2 * 1000) = 30.
    EXPECT_EQ(GetH264FrameRate(sps), boost::rational<int64_t>(30));
}

TEST(H264ParameterSetsTest, RefusesSizesAndIdsOutsideTheirRange) {
    // The element name is what the error message must contain, and the header byte also chooses
    // which parser runs. A writer is stored rather than finished bytes, so the trailing bits are
    // added in the loop.
    struct Case {
        const char* element;
        unsigned char header;
        RbspWriter writer;
    };
    std::vector<Case> cases;
    // Every case ends with the bad value, preceded by just the fields needed to reach it. For
    // example, ids run from 0 to 31, so 32 is the first one refused.
    cases.push_back({"seq_parameter_set_id", kSpsHeader, std::move(BaselineStart().Ue(32))});
    cases.push_back({"log2_max_frame_num_minus4", kSpsHeader, std::move(BaselineStart().Ue(0).Ue(13))});
    // Order count type 1 is needed to reach the cycle length, after one flag and two signed
    // offsets.
    cases.push_back({"num_ref_frames_in_pic_order_cnt_cycle", kSpsHeader,
                     std::move(BaselineStart().Ue(0).Ue(0).Ue(1).Flag(false).Se(0).Se(0).Ue(256))});
    cases.push_back({"pic_width_in_mbs_minus1", kSpsHeader,
                     std::move(BaselineStart().Ue(0).Ue(0).Ue(2).Ue(1).Flag(false).Ue(139264))});
    // Uses profile 100 in place of the Baseline start, because chroma_format_idc is read only for
    // profiles with the high-profile block.
    cases.push_back(
        {"chroma_format_idc", kSpsHeader, std::move(RbspWriter().U(8, 100).U(8, 0).U(8, 30).Ue(0).Ue(4))});
    // The longest route: a complete SPS, a VUI with its aspect ratio, overscan, video signal,
    // chroma location and timing parts absent, then a NAL HRD whose schedule count is 32 + 1.
    cases.push_back({"cpb_cnt_minus1", kSpsHeader,
                     std::move(BaselineStart()
                                   .Ue(0)
                                   .Ue(0)
                                   .Ue(2)
                                   .Ue(1)
                                   .Flag(false)
                                   .Ue(19)
                                   .Ue(14)
                                   .Flag(true)
                                   .Flag(true)
                                   .Flag(false)
                                   .Flag(true)
                                   .Flag(false)
                                   .Flag(false)
                                   .Flag(false)
                                   .Flag(false)
                                   .Flag(false)
                                   .Flag(true)
                                   .Ue(32))});
    cases.push_back({"pic_parameter_set_id", kPpsHeader, std::move(RbspWriter().Ue(256))});
    cases.push_back({"seq_parameter_set_id", kPpsHeader, std::move(RbspWriter().Ue(0).Ue(32))});
    cases.push_back({"num_slice_groups_minus1", kPpsHeader,
                     std::move(RbspWriter().Ue(0).Ue(0).Flag(false).Flag(false).Ue(8))});
    // Ue(1) makes two slice groups, which brings in the map type; type 6 is the one that lists a
    // group for each map unit and so carries a unit count.
    cases.push_back({"pic_size_in_map_units_minus1", kPpsHeader,
                     std::move(RbspWriter().Ue(0).Ue(0).Flag(false).Flag(false).Ue(1).Ue(6).Ue(139264))});
    // The reference is not const because Finish appends the stop bit and padding to the writer
    // itself.
    for (Case& c : cases) {
        const Bytes unit = AnnexBUnit(c.header, c.writer.Finish());
        const std::string message = ThrownMessage([&] {
            if (c.header == kSpsHeader) {
                ParseSps(unit);
            } else {
                ParsePps(unit);
            }
        });
        // If the value were accepted, ThrownMessage would return its own text for that, and both
        // checks would fail with the element's name.
        EXPECT_THAT(message, HasSubstr(c.element)) << c.element;
        EXPECT_THAT(message, HasSubstr("is outside")) << c.element;
    }
}

// Values outside their H.264 range that size nothing and steer nothing in the rest of the parse are
// kept as read, as decoders take them: bit depths, a scaling delta that wraps, the chroma sample
// locations, the reordering bounds of the VUI, weighted_bipred_idc 3 and a chroma QP offset beyond 12.
TEST(H264ParameterSetsTest, KeepsValuesThatSteerNothingAsRead) {
    RbspWriter w = std::move(RbspWriter().U(8, 100).U(8, 0).U(8, 40));
    w.Ue(0).Ue(1).Ue(8).Ue(7).Flag(false).Flag(true);
    // 8 + 200 = 208 is the scale modulo 256, the same entry that a delta of -56 would give.
    w.Flag(true).Se(200);
    for (int j = 1; j < 16; ++j) {
        w.Se(0);
    }
    // There are 8 lists when chroma_format_idc is not 3; list 0 is written above, so seven absent
    // ones remain.
    for (int list = 1; list < 8; ++list) {
        w.Flag(false);
    }
    w.Ue(0).Ue(0).Ue(2).Ue(3).Flag(false).Ue(19).Ue(14).Flag(true).Flag(true).Flag(false).Flag(true);
    // VUI: chroma locations 6 and 9, no timing or HRD, bitstream restrictions with reordering 20/24.
    w.Flag(false).Flag(false).Flag(false).Flag(true).Ue(6).Ue(9).Flag(false).Flag(false).Flag(false).Flag(
        false);
    // Bitstream restriction present: one flag, two size limits, two vector lengths of 16, then 20
    // reorder frames and a buffer of 24.
    w.Flag(true).Flag(true).Ue(2).Ue(1).Ue(16).Ue(16).Ue(20).Ue(24);
    const H264Sps sps = ParseSps(AnnexBUnit(kSpsHeader, w.Finish()));
    EXPECT_EQ(sps.bit_depth_luma_minus8, 8u);
    EXPECT_EQ(sps.bit_depth_chroma_minus8, 7u);
    EXPECT_THAT(sps.scaling_list_4x4[0], Each((8 + 200) % 256));
    EXPECT_EQ(sps.vui.chroma_sample_loc_type_top_field, 6u);
    EXPECT_EQ(sps.vui.chroma_sample_loc_type_bottom_field, 9u);
    EXPECT_EQ(sps.vui.max_num_reorder_frames, 20u);
    EXPECT_EQ(sps.vui.max_dec_frame_buffering, 24u);
    EXPECT_EQ(GetH264PictureSize(sps).width, 320u);

    RbspWriter ppsBits;
    // One slice group, so no map type follows. The final U(2, 3) is weighted_bipred_idc, a two-bit
    // field that can hold 3.
    ppsBits.Ue(0).Ue(0).Flag(true).Flag(false).Ue(0).Ue(2).Ue(0).Flag(true).U(2, 3);
    ppsBits.Se(-3).Se(0).Se(15).Flag(true).Flag(false).Flag(false);
    const H264Pps pps = ParsePps(AnnexBUnit(kPpsHeader, ppsBits.Finish()));
    EXPECT_EQ(pps.weighted_bipred_idc, 3);
    EXPECT_EQ(pps.chroma_qp_index_offset, 15);
    // This flag comes right after the chroma offset of 15, so reading it as true shows that the
    // parse went on in step.
    EXPECT_TRUE(pps.deblocking_filter_control_present_flag);
}

// Fills the structure directly, without a parse, so the untouched size fields describe a single
// 16x16 macroblock.
TEST(H264ParameterSetsTest, RefusesACroppingWindowLargerThanTheFrame) {
    H264Sps sps;
    sps.frame_mbs_only_flag = true;
    sps.frame_cropping_flag = true;
    sps.frame_crop_left_offset = 4;
    sps.frame_crop_right_offset = 4;
    // With 4:2:0 chroma a horizontal crop unit is 2 columns: (4 + 4) * 2 = 16 removes the whole
    // width, which counts as too large.
    EXPECT_THAT(ThrownMessage([&] { GetH264PictureSize(sps); }), HasSubstr("cropping window"));
    sps.chroma_format_idc = 3;
    // With 4:4:4 chroma the crop unit is 1 column, so the same offsets leave 16 - 8 = 8.
    EXPECT_EQ(GetH264PictureSize(sps).width, 8u);
}

TEST(H264ParameterSetsTest, ReadsThePictureParameterSetsSliceGroups) {
    // A PPS with one slice group: after Ue(0) the parse goes straight on to the reference counts.
    // The three QP values are given in the order luma, switching picture, chroma.
    const H264Pps plain = ParsePps(AnnexBUnit(kPpsHeader, RbspWriter()
                                                              .Ue(3)
                                                              .Ue(1)
                                                              .Flag(true)
                                                              .Flag(false)
                                                              .Ue(0)
                                                              .Ue(2)
                                                              .Ue(0)
                                                              .Flag(true)
                                                              .U(2, 2)
                                                              .Se(-3)
                                                              .Se(0)
                                                              .Se(2)
                                                              .Flag(true)
                                                              .Flag(false)
                                                              .Flag(true)
                                                              .Finish()));
    EXPECT_EQ(plain.pic_parameter_set_id, 3u);
    EXPECT_EQ(plain.seq_parameter_set_id, 1u);
    EXPECT_TRUE(plain.entropy_coding_mode_flag);
    EXPECT_EQ(plain.slice_group_map_type, 0u);
    EXPECT_TRUE(plain.run_length_minus1.empty());
    EXPECT_EQ(plain.num_ref_idx_l0_default_active_minus1, 2u);
    EXPECT_EQ(plain.weighted_bipred_idc, 2);
    EXPECT_EQ(plain.pic_init_qp_minus26, -3);
    EXPECT_EQ(plain.chroma_qp_index_offset, 2);
    EXPECT_TRUE(plain.deblocking_filter_control_present_flag);
    EXPECT_TRUE(plain.redundant_pic_cnt_present_flag);

    // Writes what follows the slice groups in a PPS, with its last flag as the one set. Reading
    // that flag as true checks that the slice group part used up the right number of bits.
    const auto tail = [](RbspWriter& w) {
        return w.Ue(0)
            .Ue(0)
            .Flag(false)
            .U(2, 0)
            .Se(0)
            .Se(0)
            .Se(0)
            .Flag(false)
            .Flag(false)
            .Flag(true)
            .Finish();
    };
    RbspWriter threeGroups;
    // Three groups need 2 bits per id, since 2 bits hold up to 4 values. Ue(3) stands for four map
    // units, hence four ids.
    threeGroups.Ue(1).Ue(0).Flag(false).Flag(false).Ue(2).Ue(6).Ue(3).U(2, 0).U(2, 1).U(2, 2).U(2, 1);
    const H264Pps mapped = ParsePps(AnnexBUnit(kPpsHeader, tail(threeGroups)));
    EXPECT_THAT(mapped.slice_group_id, ElementsAre(0u, 1u, 2u, 1u));
    EXPECT_TRUE(mapped.redundant_pic_cnt_present_flag);

    RbspWriter fiveGroups;
    // Five groups no longer fit in 2 bits, so each id takes 3; Ue(1) announces two map units.
    fiveGroups.Ue(1).Ue(0).Flag(false).Flag(false).Ue(4).Ue(6).Ue(1).U(3, 4).U(3, 3);
    const H264Pps wide = ParsePps(AnnexBUnit(kPpsHeader, tail(fiveGroups)));
    EXPECT_THAT(wide.slice_group_id, ElementsAre(4u, 3u));
    EXPECT_TRUE(wide.redundant_pic_cnt_present_flag);

    RbspWriter boxes;
    // Map type 2 stores a corner pair for each group but the last, which is the background. Two
    // groups therefore give one pair, 5 and 10.
    boxes.Ue(1).Ue(0).Flag(false).Flag(false).Ue(1).Ue(2).Ue(5).Ue(10);
    const H264Pps foreground = ParsePps(AnnexBUnit(kPpsHeader, tail(boxes)));
    EXPECT_THAT(foreground.top_left, ElementsAre(5u));
    EXPECT_THAT(foreground.bottom_right, ElementsAre(10u));
    EXPECT_TRUE(foreground.redundant_pic_cnt_present_flag);
}

TEST(H264ParameterSetsTest, CountsParameterSetIds) {
    // Both units stop after their ids, which is as far as the count needs to read.
    const Bytes sps = AnnexBUnit(kSpsHeader, BaselineStart().Ue(0).Finish());
    const Bytes pps = AnnexBUnit(kPpsHeader, RbspWriter().Ue(2).Ue(0).Finish());
    // The ids are 0 and 2 and the result is 3: the highest id plus one, not the number of sets,
    // which is two.
    EXPECT_EQ(GetParameterSetIdCount(MakeBlob(Concat({sps, pps}))), 3u);
    // Data without parameter sets, a null blob and an empty one give 1, so the result is never
    // zero here.
    EXPECT_EQ(GetParameterSetIdCount(MakeBlob(AnnexBUnit(0x06, {0x05, 0x80}))), 1u);
    EXPECT_EQ(GetParameterSetIdCount(nullptr), 1u);
    EXPECT_EQ(GetParameterSetIdCount(MakeBlob({})), 1u);
    H264Sps readSps;
    // A null pointer is refused even with a nonzero size, with the same message as data that lacks
    // the unit.
    EXPECT_EQ(ThrownMessage([&] { ParseH264Sps(nullptr, 4, readSps); }), "Can't find nalu of type 7");
    H264Pps readPps;
    EXPECT_EQ(ThrownMessage([&] { ParseH264Pps(nullptr, 0, readPps); }), "Can't find nalu of type 8");
}

TEST(H264ParameterSetsTest, ReadsTheFirstSliceOfAPacket) {
    const Bytes sei = AnnexBUnit(0x06, {0x05, 0x80});
    const Bytes sps = AnnexBUnit(kSpsHeader, BaselineStart().Ue(0).Finish());
    const Bytes idr = AnnexBUnit(0x65, RbspWriter().Ue(0).Ue(7).Finish());
    const Bytes partitionA = AnnexBUnit(0x22, RbspWriter().Ue(0).Ue(6).Finish());

    const auto sliceInfo = [](const Bytes& payload) {
        return GetSliceInfo(MakePacket(payload, true), false, 0);
    };
    // With no slice in the packet, the result keeps type 0 and slice type -1, which callers can
    // tell from a P slice's 0.
    const SliceInfo none = sliceInfo(Concat({sei, sps}));
    EXPECT_EQ(none.nalType, 0);
    EXPECT_EQ(none.sliceType, -1);
    // The IDR slice comes before the partition, and the first slice decides.
    const SliceInfo intra = sliceInfo(Concat({sei, sps, idr, partitionA}));
    EXPECT_EQ(intra.nalType, 5);
    EXPECT_EQ(intra.sliceType, 2);
    const SliceInfo partition = sliceInfo(Concat({sei, partitionA}));
    EXPECT_EQ(partition.nalType, 2);
    EXPECT_EQ(partition.sliceType, 1);

    // The same units behind 4-byte length prefixes.
    Bytes prefixed = {0x00, 0x00, 0x00, 0x03};
    prefixed.insert(prefixed.end(), idr.begin() + 4, idr.end());
    // Replaces the start code by the big-endian unit length. The unit is far shorter than 256
    // bytes, so the last prefix byte can hold it.
    prefixed[3] = static_cast<unsigned char>(idr.size() - 4);
    const SliceInfo fromPrefixed = GetSliceInfo(MakePacket(prefixed, true), true, 4);
    EXPECT_EQ(fromPrefixed.nalType, 5);
    EXPECT_EQ(fromPrefixed.sliceType, 2);
}

// Rounds instead of truncating, because a product such as 0.04 * 1e6 may land just below the whole
// number, and the result is used as an exact map key.
int64_t ParseMicroseconds(const std::string& seconds) {
    return static_cast<int64_t>(std::llround(std::stod(seconds) * 1e6));
}

// Presentation time (microseconds) to picture type letter, from a .frames.csv.
std::map<int64_t, char> ReadFrameTypes(const std::string& path) {
    std::istringstream lines(ReadTextFile(path));
    std::string line;
    // The first line holds the column names and is dropped.
    std::getline(lines, line);
    std::map<int64_t, char> types;
    while (std::getline(lines, line)) {
        const std::size_t comma = line.find(',');
        if (comma != std::string::npos && comma + 1 < line.size()) {
            // The row "0.04,P" becomes 40000 -> 'P'. A second row with the same time would replace
            // the first and show up as a size mismatch in the caller.
            types[ParseMicroseconds(line.substr(0, comma))] = line[comma + 1];
        }
    }
    return types;
}

class H264FixtureTest : public ::testing::TestWithParam<const char*> {};

TEST_P(H264FixtureTest, SliceTypesAgreeWithTheDecodedFrameTypes) {
    const std::string path = SamplePath(GetParam());
    const Tessellix::Nal::NalStream stream = Tessellix::Nal::ReadNalStream(path);
    const std::map<int64_t, char> frameTypes = ReadFrameTypes(path + ".frames.csv");
    ASSERT_EQ(frameTypes.size(), stream.packets.size());
    // Indexed by slice type: 0 is P, 1 is B, 2 is I.
    const std::string letters = "PBI";
    for (std::size_t index = 0; index < stream.packets.size(); ++index) {
        const auto& packet = stream.packets[index];
        const SliceInfo info = GetSliceInfo(packet, true, stream.lengthSize);
        // These two are assertions because the value is used as an index into the letters below.
        ASSERT_GE(info.sliceType, 0) << "packet " << index;
        ASSERT_LT(info.sliceType, 3) << "packet " << index;
        // Looks frames up by presentation time, not by position, since packets of a stream with
        // B-frames are stored in decoding order.
        const auto frame = frameTypes.find(packet->GetTime());
        ASSERT_NE(frame, frameTypes.end()) << "packet " << index;
        EXPECT_EQ(letters[static_cast<std::size_t>(info.sliceType)], frame->second) << "packet " << index;
        EXPECT_EQ(info.nalType == NALU_TYPE_IDR, packet->IsKeyFrame()) << "packet " << index;
    }
}

TEST_P(H264FixtureTest, ParameterSetsGiveTheStreamsSizeAndRate) {
    const Tessellix::Nal::NalStream stream = Tessellix::Nal::ReadNalStream(SamplePath(GetParam()));
    H264Sps sps;
    // The extradata is the container's configuration record, while the hand-made units above use
    // start codes; the same function takes both forms.
    ParseH264Sps(stream.extradata->GetBytes(), stream.extradata->GetSize(), sps);
    const H264PictureSize size = GetH264PictureSize(sps);
    EXPECT_EQ(size.width, 320u);
    EXPECT_EQ(size.height, 240u);
    EXPECT_EQ(GetH264FrameRate(sps), boost::rational<int64_t>(25));
    EXPECT_EQ(sps.chroma_format_idc, 1u);
    EXPECT_EQ(sps.bit_depth_luma_minus8, 0u);
    H264Pps pps;
    ParseH264Pps(stream.extradata->GetBytes(), stream.extradata->GetSize(), pps);
    // The PPS has to refer to the SPS it was stored with.
    EXPECT_EQ(pps.seq_parameter_set_id, sps.seq_parameter_set_id);
    EXPECT_EQ(GetParameterSetIdCount(stream.extradata), 1u);
}

// The record's own SPS and PPS units, read one by one as the slice readers' store reads them.
TEST_P(H264FixtureTest, SingleUnitsReadAsTheExtradataDoes) {
    const Tessellix::Nal::NalStream stream = Tessellix::Nal::ReadNalStream(SamplePath(GetParam()));
    const unsigned char* record = stream.extradata->GetBytes();
    const std::size_t recordSize = stream.extradata->GetSize();
    NaluList units;
    FindAvccHeaderNalus(record, recordSize, units);
    // The units are read by position below, SPS first and PPS second, so the count is asserted
    // before indexing. The list holds pointers into the record, which the stream keeps alive.
    ASSERT_EQ(units.size(), 2u);
    H264Sps fromRecord, fromUnit;
    ParseH264Sps(record, recordSize, fromRecord);
    ParseH264SpsUnit(units[0].first, units[0].second, fromUnit);
    EXPECT_EQ(fromUnit.profile_idc, fromRecord.profile_idc);
    EXPECT_EQ(fromUnit.seq_parameter_set_id, fromRecord.seq_parameter_set_id);
    EXPECT_EQ(fromUnit.pic_order_cnt_type, fromRecord.pic_order_cnt_type);
    EXPECT_EQ(GetH264PictureSize(fromUnit).width, GetH264PictureSize(fromRecord).width);
    EXPECT_EQ(GetH264PictureSize(fromUnit).height, GetH264PictureSize(fromRecord).height);
    EXPECT_EQ(GetH264FrameRate(fromUnit), GetH264FrameRate(fromRecord));
    H264Pps ppsFromRecord, ppsFromUnit;
    ParseH264Pps(record, recordSize, ppsFromRecord);
    ParseH264PpsUnit(units[1].first, units[1].second, ppsFromUnit);
    EXPECT_EQ(ppsFromUnit.pic_parameter_set_id, ppsFromRecord.pic_parameter_set_id);
    EXPECT_EQ(ppsFromUnit.entropy_coding_mode_flag, ppsFromRecord.entropy_coding_mode_flag);
    EXPECT_EQ(ppsFromUnit.pic_init_qp_minus26, ppsFromRecord.pic_init_qp_minus26);
}

// Every cut of a real record and of its SPS is either read or refused with the host exception.
TEST_P(H264FixtureTest, TruncatedParameterSetsAreRefusedCleanly) {
    const Tessellix::Nal::NalStream stream = Tessellix::Nal::ReadNalStream(SamplePath(GetParam()));
    const Bytes record(stream.extradata->GetBytes(),
                       stream.extradata->GetBytes() + stream.extradata->GetSize());
    // Starts at one byte and stops one short of the full record. Each cut is copied into a vector
    // of its own size, so reading beyond it leaves the allocation instead of reaching the rest of
    // the record.
    for (std::size_t length = 1; length < record.size(); ++length) {
        const Bytes cut(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(length));
        // Only the host exception is caught; any other type escapes and fails the test. The PPS is
        // tried just for cuts whose SPS was readable.
        try {
            H264Sps sps;
            ParseH264Sps(cut.data(), cut.size(), sps);
            H264Pps pps;
            ParseH264Pps(cut.data(), cut.size(), pps);
        } catch (const Quillo::Exception&) {
        }
        NaluList recordUnits;  // the SPS comes first in a record
        FindAvccHeaderNalus(record.data(), record.size(), recordUnits);
        const auto sps = recordUnits.front();
        // Puts a start code before the first bytes of the SPS. Once the length exceeds the unit,
        // std::min keeps the range within it and the whole SPS is parsed.
        const Bytes unit = Concat({{0, 0, 0, 1}, Bytes(sps.first, sps.first + std::min(sps.second, length))});
        try {
            H264Sps parsed;
            ParseH264Sps(unit.data(), unit.size(), parsed);
        } catch (const Quillo::Exception&) {
        }
    }
}

// Runs every TEST_P of this fixture once per file.
INSTANTIATE_TEST_SUITE_P(Fixtures, H264FixtureTest,
                         ::testing::Values("video/h264_baseline.mp4", "video/h264_main_bframes.mp4",
                                           "video/h264_high_pyramid.mp4"));

TEST(H264ParameterSetsTest, RawStreamHasTheSameSlicesAsItsContainerTwin) {
    const auto raw = Tessellix::Nal::ReadNalStream(SamplePath("video/h264_main_bframes.h264"));
    const auto boxed = Tessellix::Nal::ReadNalStream(SamplePath("video/h264_main_bframes.mp4"));
    ASSERT_EQ(raw.packets.size(), boxed.packets.size());
    for (std::size_t index = 0; index < raw.packets.size(); ++index) {
        // The raw stream marks units by start codes, so its length size is 0; the container twin
        // uses length prefixes. Equal results show that the framing does not affect the slice
        // found.
        const SliceInfo fromRaw = GetSliceInfo(raw.packets[index], false, 0);
        const SliceInfo fromBoxed = GetSliceInfo(boxed.packets[index], true, boxed.lengthSize);
        EXPECT_EQ(fromRaw.nalType, fromBoxed.nalType) << "packet " << index;
        EXPECT_EQ(fromRaw.sliceType, fromBoxed.sliceType) << "packet " << index;
    }
}

}  // namespace
}  // namespace Quillo::Proc::CodecParsers
