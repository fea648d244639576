#include "Proc/CodecParsers/HEVCSliceHeader.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/exception/get_error_info.hpp>

#include "Proc/Errors/Exceptions.h"

namespace Quillo::Proc::CodecParsers {
namespace {

std::string Ue(uint32_t value) {
    std::string code;
    for (uint64_t v = uint64_t{value} + 1; v != 0; v >>= 1) {
        code.insert(code.begin(), static_cast<char>('0' + (v & 1)));
    }
    return std::string(code.size() - 1, '0') + code;
}

std::string Fixed(uint32_t value, int bits) {
    std::string code;
    for (int bit = bits - 1; bit >= 0; --bit) {
        code += static_cast<char>('0' + ((value >> bit) & 1));
    }
    return code;
}

// RBSP bits (with the stop bit added) as a NAL unit; the test's values need no emulation prevention.
std::vector<unsigned char> Unit(std::string bits) {
    bits += "1";
    bits.append((8 - bits.size() % 8) % 8, '0');
    std::vector<unsigned char> bytes;
    for (std::size_t at = 0; at < bits.size(); at += 8) {
        bytes.push_back(static_cast<unsigned char>(std::stoi(bits.substr(at, 8), nullptr, 2)));
    }
    return bytes;
}

// An SPS with two short-term reference picture sets, the second predicted from the first, and VUI
// timing after them: the timing reads right only when every set was read to its last bit.
std::string SpsBits(bool truncateAfterSets) {
    std::string bits = Fixed(0x4201, 16) + Fixed(0, 4) + Fixed(0, 3) + "1";
    bits += Fixed(1, 8) + Fixed(0x60000000, 32) + Fixed(0, 32) + Fixed(0, 16) +
            Fixed(93, 8);                                           // profile_tier_level
    bits += Ue(0) + Ue(1) + Ue(64) + Ue(64) + "0" + Ue(0) + Ue(0);  // id, 4:2:0, 64x64, 8-bit
    bits += Ue(4) + "1" + Ue(4) + Ue(2) + Ue(0);                    // POC lsb bits, ordering info
    bits += Ue(0) + Ue(1) + Ue(0) + Ue(2) + Ue(0) + Ue(0);          // block sizes
    bits +=
        "0"
        "0"
        "1"
        "0";  // scaling, amp, sao, pcm
    bits += Ue(2);
    // Set 0: S0 -1 and -3, S1 +2.
    bits += Ue(2) + Ue(1) + Ue(0) + "1" + Ue(1) + "1" + Ue(1) + "1";
    // Set 1 from set 0 with deltaRps -1: -2, -4 (left out: use_delta_flag 0), +1 and -1.
    bits +=
        "1"
        "1" +
        Ue(0) + "1" +
        "0"
        "0" +
        "1" + "1";
    if (truncateAfterSets) {
        return bits;
    }
    bits +=
        "0"
        "1"
        "1"
        "1";  // long-term, temporal MVP, strong intra smoothing, VUI
    bits +=
        "0"
        "0"
        "0"
        "0"
        "0"
        "0"
        "0"
        "0";
    bits += "1" + Fixed(1001, 32) + Fixed(60000, 32) +
            "0"
            "0";
    return bits;
}

TEST(HevcSeqParameterSetTest, ReadsReferencePictureSetsToReachTheTiming) {
    const std::vector<unsigned char> unit = Unit(SpsBits(false));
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

TEST(HevcSeqParameterSetTest, AUnitThatEndsEarlyIsRefused) {
    const std::vector<unsigned char> unit = Unit(SpsBits(true));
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
