/*
 * Runs the H.264 and HEVC picture order counters over short sequences of slice headers and
 * compares each count with the value the standards give. A counter carries state from one picture
 * to the next, so a sequence must go through a single counter in decode order. CountH264 turns the
 * table rows into headers for this, while the HEVC test does so in its own loop. The parameter
 * sets use the smallest ranges, 16, so that wraps occur within a few pictures.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Proc/CodecParsers/H264PictureOrderCount.h"
#include "Proc/CodecParsers/HEVCCodecParser.h"
#include "Proc/CodecParsers/HEVCPictureOrderCount.h"

namespace Quillo::Proc::CodecParsers {
namespace {

// One picture's header fields that clause 8.2.1 reads, and the PicOrderCnt expected.
struct H264Picture {
    bool idr;
    uint8_t nalRefIdc;
    uint32_t frameNum;
    uint32_t pocLsb;
    int32_t delta0;
    bool mmco5;
    int64_t expected;
    bool field = false;
    bool bottom = false;
};

// The counter lives for the whole list and starts afresh with each call, so no state passes
// between cases. The header is rebuilt for each picture, which leaves the fields not set here at
// their defaults.
std::vector<int64_t> CountH264(const H264Sps& sps, const std::vector<H264Picture>& pictures) {
    H264PicOrderCounter counter;
    std::vector<int64_t> counts;
    for (const H264Picture& picture : pictures) {
        H264SliceHeader header;
        header.IdrPicFlag = picture.idr;
        // The type has to agree with the IDR flag: 5 is an IDR slice and 1 a slice of any other
        // picture.
        header.nal_unit_type = picture.idr ? 5 : 1;
        header.nal_ref_idc = picture.nalRefIdc;
        header.frame_num = picture.frameNum;
        header.pic_order_cnt_lsb = picture.pocLsb;
        header.delta_pic_order_cnt[0] = picture.delta0;
        header.memory_management_control_operation_5 = picture.mmco5;
        header.field_pic_flag = picture.field;
        header.bottom_field_flag = picture.bottom;
        counts.push_back(counter.Count(header, sps).PicOrderCnt);
    }
    return counts;
}

std::vector<int64_t> Expected(const std::vector<H264Picture>& pictures) {
    std::vector<int64_t> expected;
    for (const H264Picture& picture : pictures) {
        expected.push_back(picture.expected);
    }
    return expected;
}

struct H264Case {
    const char* name;
    H264Sps sps;
    std::vector<H264Picture> pictures;
};

H264Sps SpsOfType(uint32_t type) {
    H264Sps sps;
    sps.pic_order_cnt_type = type;
    sps.log2_max_frame_num_minus4 = 0;          // MaxFrameNum 16
    sps.log2_max_pic_order_cnt_lsb_minus4 = 0;  // MaxPicOrderCntLsb 16
    sps.frame_mbs_only_flag = true;
    return sps;
}

// A cycle of one reference frame that adds 4, with non-reference pictures 2 lower. Frame number 2
// thus counts 8 as a reference; as a non-reference picture it counts one frame less, 4, and then
// minus 2, which is 2.
H264Sps CycleSps() {
    H264Sps sps = SpsOfType(1);
    sps.num_ref_frames_in_pic_order_cnt_cycle = 1;
    sps.offset_for_ref_frame = {4};
    sps.offset_for_non_ref_pic = -2;
    return sps;
}

TEST(H264PicOrderCounterTest, ClauseEightTwoOne) {
    // In the first case lsb 2 follows 12. The drop of 10 is at least half of 16, so the high part
    // rises to 16 and the count is 18. In the first type 2 case frame number 0 after 15 adds an
    // offset of 16, giving 32 for a reference picture and 31 for another.
    const std::vector<H264Case> cases = {
        {"type 0, pic_order_cnt_lsb wraps past 16",
         SpsOfType(0),
         {{true, 3, 0, 0, 0, false, 0},
          {false, 2, 1, 8, 0, false, 8},
          {false, 2, 2, 12, 0, false, 12},
          {false, 2, 3, 2, 0, false, 18},
          {false, 0, 4, 0, 0, false, 16},
          {false, 2, 4, 6, 0, false, 22}}},
        {"type 0, memory_management_control_operation 5 starts the count again",
         SpsOfType(0),
         {{true, 3, 0, 0, 0, false, 0},
          {false, 2, 1, 4, 0, false, 4},
          {false, 2, 2, 8, 0, true, 0},
          {false, 2, 1, 4, 0, false, 4}}},
        {"type 0, a field pair counts each field",
         SpsOfType(0),
         {{true, 3, 0, 0, 0, false, 0, true, false}, {false, 3, 0, 1, 0, false, 1, true, true}}},
        {"type 1, expected counts from the cycle, non-reference offset and delta_pic_order_cnt[0]",
         CycleSps(),
         {{true, 3, 0, 0, 0, false, 0},
          {false, 2, 1, 0, 0, false, 4},
          {false, 0, 2, 0, 0, false, 2},
          {false, 2, 2, 0, 0, false, 8},
          {false, 0, 3, 0, 1, false, 7}}},
        {"type 1, frame_num wraps at 16",
         CycleSps(),
         {{true, 3, 0, 0, 0, false, 0},
          {false, 2, 15, 0, 0, false, 60},
          {false, 2, 0, 0, 0, false, 64},
          {false, 2, 1, 0, 0, false, 68}}},
        {"type 2, twice the frame number, non-reference pictures one less, across the wrap",
         SpsOfType(2),
         {{true, 3, 0, 0, 0, false, 0},
          {false, 2, 14, 0, 0, false, 28},
          {false, 2, 15, 0, 0, false, 30},
          {false, 0, 0, 0, 0, false, 31},
          {false, 2, 0, 0, 0, false, 32},
          {false, 2, 1, 0, 0, false, 34}}},
        {"type 2, memory_management_control_operation 5 resets FrameNumOffset",
         SpsOfType(2),
         {{true, 3, 0, 0, 0, false, 0},
          {false, 2, 15, 0, 0, false, 30},
          {false, 2, 0, 0, 0, true, 0},
          {false, 2, 1, 0, 0, false, 2}}},
    };
    // Whole lists are compared, so a failure prints every count of the sequence and shows where it
    // first went astray.
    for (const H264Case& entry : cases) {
        EXPECT_EQ(CountH264(entry.sps, entry.pictures), Expected(entry.pictures)) << entry.name;
    }
}

TEST(HevcPicOrderCounterTest, MsbFollowsThePreviousTemporalLayerZeroReferencePicture) {
    HevcSeqParameterSet sps;
    sps.log2_max_pic_order_cnt_lsb_minus4 = 0;  // MaxPicOrderCntLsb 16
    struct Picture {
        uint8_t type;
        uint8_t temporalId;
        uint32_t lsb;
        bool noRaslOutputFlag;
        int64_t expected;
    };
    // Lsb 8 after 0 is a step of exactly half the range and does not count as a wrap backwards, so
    // the result is 8. Lsb 2 after 14 drops by 12, which lifts the high part to 16 and gives 18.
    // After the CRA that starts again at 3, the high part is 0, so lsb 1 gives 1.
    const std::vector<Picture> pictures = {
        {IDR_W_RADL, 0, 0, true, 0},
        {TRAIL_R, 0, 8, false, 8},
        {TRAIL_R, 0, 14, false, 14},
        {TRAIL_R, 0, 2, false, 18},
        // Sub-layer non-reference and higher-layer pictures do not become prevTid0Pic.
        {TRAIL_N, 0, 10, false, 26},
        {TRAIL_R, 1, 4, false, 20},
        {TRAIL_R, 0, 6, false, 22},
        // A CRA in mid-stream goes on counting; one with NoRaslOutputFlag starts from its lsb.
        {CRA_NUT, 0, 9, false, 25},
        {CRA_NUT, 0, 3, true, 3},
        {RASL_N, 0, 1, false, 1},
    };
    // Declared outside the loop because each expected value rests on the pictures before it.
    HevcPicOrderCounter counter;
    for (std::size_t index = 0; index < pictures.size(); ++index) {
        HevcSliceSegmentHeader header;
        header.nal_unit_type = pictures[index].type;
        header.TemporalId = pictures[index].temporalId;
        header.slice_pic_order_cnt_lsb = pictures[index].lsb;
        // NoRaslOutputFlag is passed separately from the header, since it depends on the picture's
        // place in the stream and is not coded in the slice.
        EXPECT_EQ(counter.Count(header, sps, pictures[index].noRaslOutputFlag), pictures[index].expected)
            << "picture " << index;
    }
}

}  // namespace
}  // namespace Quillo::Proc::CodecParsers
