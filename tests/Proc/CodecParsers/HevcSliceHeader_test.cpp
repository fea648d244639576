#include "Proc/CodecParsers/HEVCSliceHeader.h"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/exception/get_error_info.hpp>

#include "Proc/Errors/Exceptions.h"
#include "tests/Proc/CodecParsers/H264TestSupport.h"

namespace Quillo::Proc::CodecParsers {
namespace {

using Tessellix::Test::AnnexBUnit;
using Tessellix::Test::Bytes;
using Tessellix::Test::RbspWriter;

// An SPS with two short-term reference picture sets, the second predicted from the first, and VUI
// timing after them: the timing reads right only when every set was read to its last bit. The unit
// comes without its start code.
Bytes SpsUnit(bool truncateAfterSets) {
    RbspWriter bits;
    bits.U(8, 0x01);                                            // nal_unit_header's second byte
    bits.U(4, 0).U(3, 0).Flag(true);                            // VPS id, one sub-layer, nesting
    bits.U(8, 1).U(32, 0x60000000).U(32, 0).U(16, 0).U(8, 93);  // profile_tier_level
    bits.Ue(0).Ue(1).Ue(64).Ue(64).Flag(false).Ue(0).Ue(0);     // id, 4:2:0, 64x64, 8-bit
    bits.Ue(4).Flag(true).Ue(4).Ue(2).Ue(0);                    // POC lsb bits, ordering info
    bits.Ue(0).Ue(1).Ue(0).Ue(2).Ue(0).Ue(0);                   // block sizes
    bits.Flag(false).Flag(false).Flag(true).Flag(false);        // scaling, amp, sao, pcm
    bits.Ue(2);
    // Set 0: S0 -1 and -3, S1 +2.
    bits.Ue(2).Ue(1).Ue(0).Flag(true).Ue(1).Flag(true).Ue(1).Flag(true);
    // Set 1 from set 0 with deltaRps -1: -2, -4 (left out: use_delta_flag 0), +1 and -1.
    bits.Flag(true).Flag(true).Ue(0).Flag(true).Flag(false).Flag(false).Flag(true).Flag(true);
    if (!truncateAfterSets) {
        bits.Flag(false).Flag(true).Flag(true).Flag(true);  // long-term, temporal MVP, smoothing, VUI
        bits.U(8, 0);                                       // VUI flags before the timing
        bits.Flag(true).U(32, 1001).U(32, 60000).Flag(false).Flag(false);
    }
    const Bytes unit = AnnexBUnit(0x42, bits.Finish());
    return Bytes(unit.begin() + 4, unit.end());
}

TEST(HevcSeqParameterSetTest, ReadsReferencePictureSetsToReachTheTiming) {
    const Bytes unit = SpsUnit(false);
    HevcSeqParameterSet sps;
    ParseHevcSeqParameterSet(unit.data(), unit.size(), sps);
    EXPECT_EQ(sps.pic_width_in_luma_samples, 64u);
    EXPECT_EQ(sps.log2_max_pic_order_cnt_lsb_minus4, 4u);
    EXPECT_EQ(sps.sps_max_num_reorder_pics, std::vector<uint32_t>{2});
    ASSERT_EQ(sps.short_term_ref_pic_sets.size(), 2u);
    EXPECT_EQ(sps.short_term_ref_pic_sets[0].DeltaPocS0, (std::vector<int32_t>{-1, -3}));
    EXPECT_EQ(sps.short_term_ref_pic_sets[0].DeltaPocS1, (std::vector<int32_t>{2}));
    // Set 0's deltas -1, -3, +2 and the reference itself (0), each moved by -1: -2, (-4 unused), +1, -1.
    EXPECT_EQ(sps.short_term_ref_pic_sets[1].DeltaPocS0, (std::vector<int32_t>{-1, -2}));
    EXPECT_EQ(sps.short_term_ref_pic_sets[1].DeltaPocS1, (std::vector<int32_t>{1}));
    EXPECT_TRUE(sps.vui_timing_info_present_flag);
    EXPECT_EQ(sps.vui_num_units_in_tick, 1001u);
    EXPECT_EQ(sps.vui_time_scale, 60000u);
}

TEST(HevcSeqParameterSetTest, PictureRateIsTheTimingAsCodedOrNothing) {
    const Bytes unit = SpsUnit(false);
    HevcSeqParameterSet sps;
    ParseHevcSeqParameterSet(unit.data(), unit.size(), sps);
    const std::optional<HevcPictureRate> rate = GetHevcPictureRate(sps);
    ASSERT_TRUE(rate.has_value());
    EXPECT_EQ(rate->vui_time_scale, 60000u);
    EXPECT_EQ(rate->vui_num_units_in_tick, 1001u);
    // No timing, or a zero one, gives no rate.
    for (const auto& [present, ticks, scale] :
         {std::tuple{false, 1001u, 60000u}, std::tuple{true, 0u, 60000u}, std::tuple{true, 1001u, 0u}}) {
        sps.vui_timing_info_present_flag = present;
        sps.vui_num_units_in_tick = ticks;
        sps.vui_time_scale = scale;
        EXPECT_FALSE(GetHevcPictureRate(sps).has_value()) << present << " " << ticks << " " << scale;
    }
}

TEST(HevcSeqParameterSetTest, AUnitThatEndsEarlyIsRefused) {
    const Bytes unit = SpsUnit(true);
    HevcSeqParameterSet sps;
    try {
        ParseHevcSeqParameterSet(unit.data(), unit.size(), sps);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& failure) {
        const std::string* description = boost::get_error_info<TagDescription>(failure);
        ASSERT_NE(description, nullptr);
        EXPECT_THAT(*description, ::testing::StartsWith("HEVC SPS: ends "));
    }
}

}  // namespace
}  // namespace Quillo::Proc::CodecParsers
