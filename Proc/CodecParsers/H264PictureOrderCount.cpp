/*
 * Turns a picture's slice header into the counts that order it for output. Count works out the
 * frame_num wrap offset, passes the header to one of three methods according to the SPS's
 * pic_order_cnt_type, then rebases the result when operation 5 is present. The state of the
 * previous picture is written back at the end of Count, except that CountType0 clears its own part
 * at an IDR picture. Results therefore depend on the pictures before, and an exception from
 * CountType1 leaves that state as it was.
 */
#include "Proc/CodecParsers/H264PictureOrderCount.h"

#include <algorithm>

#include "Proc/Errors/Exceptions.h"

namespace Quillo::Proc::CodecParsers {

namespace {

// For a field, the callers here pass the same value as top and bottom, so the count of the absent
// parity is just a copy.
H264FieldOrderCounts Finish(const H264SliceHeader& header, int64_t top, int64_t bottom) {
    H264FieldOrderCounts counts;
    counts.TopFieldOrderCnt = top;
    counts.BottomFieldOrderCnt = bottom;
    if (!header.field_pic_flag) {
        counts.PicOrderCnt = std::min(top, bottom);
    } else {
        counts.PicOrderCnt = header.bottom_field_flag ? bottom : top;
    }
    return counts;
}

}  // namespace

H264FieldOrderCounts H264PicOrderCounter::CountType0(const H264SliceHeader& header, const H264Sps& sps) {
    if (header.IdrPicFlag) {
        m_prevPicOrderCntMsb = 0;
        m_prevPicOrderCntLsb = 0;
    }
    const int64_t maxLsb = int64_t{1} << (sps.log2_max_pic_order_cnt_lsb_minus4 + 4);
    const int64_t lsb = header.pic_order_cnt_lsb;
    // Equation 8-3.
    if (lsb < m_prevPicOrderCntLsb && (m_prevPicOrderCntLsb - lsb) >= maxLsb / 2) {
        // The LSB has wrapped forwards. With maxLsb 16, previous LSB 14 and lsb 2, the drop of 12
        // reaches 8, so the MSB grows by 16 and the count goes from 14 to 18 instead of back to 2.
        m_picOrderCntMsb = m_prevPicOrderCntMsb + maxLsb;
    } else if (lsb > m_prevPicOrderCntLsb && (lsb - m_prevPicOrderCntLsb) > maxLsb / 2) {
        // The picture lies before the wrap. With maxLsb 16, previous MSB 16, previous LSB 2 and
        // lsb 14, the rise of 12 exceeds 8, so the MSB falls to 0 and the count is 14, not 30.
        m_picOrderCntMsb = m_prevPicOrderCntMsb - maxLsb;
    } else {
        m_picOrderCntMsb = m_prevPicOrderCntMsb;
    }
    const int64_t top = m_picOrderCntMsb + lsb;
    if (!header.field_pic_flag) {
        return Finish(header, top, top + header.delta_pic_order_cnt_bottom);
    }
    return Finish(header, top, m_picOrderCntMsb + lsb);
}

H264FieldOrderCounts H264PicOrderCounter::CountType1(const H264SliceHeader& header, const H264Sps& sps,
                                                     int64_t frameNumOffset) {
    const int64_t cycleLength = sps.num_ref_frames_in_pic_order_cnt_cycle;
    // Equations 8-7 to 8-10.
    int64_t absFrameNum = cycleLength != 0 ? frameNumOffset + header.frame_num : 0;
    // A non-reference picture takes the expected count of the reference picture before it;
    // offset_for_non_ref_pic is added further down.
    if (header.nal_ref_idc == 0 && absFrameNum > 0) {
        --absFrameNum;
    }
    int64_t expectedPicOrderCnt = 0;
    if (absFrameNum > 0) {
        // absFrameNum is above 0 only when cycleLength is not 0, so the division is defined. With
        // offsets {2, 4} and absFrameNum 4, one full cycle gives 6 and the position in the next is
        // 1, so the loop below adds 2 and 4 for a total of 12.
        const int64_t picOrderCntCycleCnt = (absFrameNum - 1) / cycleLength;
        const int64_t frameNumInPicOrderCntCycle = (absFrameNum - 1) % cycleLength;
        int64_t expectedDeltaPerPicOrderCntCycle = 0;
        for (const int32_t offset : sps.offset_for_ref_frame) {
            expectedDeltaPerPicOrderCntCycle += offset;
        }
        // A stream long enough, or offsets large enough, to leave the 64-bit range is not one to order.
        if (__builtin_mul_overflow(picOrderCntCycleCnt, expectedDeltaPerPicOrderCntCycle,
                                   &expectedPicOrderCnt) ||
            expectedPicOrderCnt > (int64_t{1} << 62) || expectedPicOrderCnt < -(int64_t{1} << 62)) {
            QUILLO_THROW(Exception,
                         "H.264 picture order count: pic_order_cnt_type 1 runs past the 64-bit range");
        }
        for (int64_t i = 0; i <= frameNumInPicOrderCntCycle; ++i) {
            expectedPicOrderCnt += sps.offset_for_ref_frame[static_cast<std::size_t>(i)];
        }
    }
    if (header.nal_ref_idc == 0) {
        expectedPicOrderCnt += sps.offset_for_non_ref_pic;
    }
    if (!header.field_pic_flag) {
        const int64_t top = expectedPicOrderCnt + header.delta_pic_order_cnt[0];
        return Finish(header, top, top + sps.offset_for_top_to_bottom_field + header.delta_pic_order_cnt[1]);
    }
    if (!header.bottom_field_flag) {
        const int64_t top = expectedPicOrderCnt + header.delta_pic_order_cnt[0];
        return Finish(header, top, top);
    }
    const int64_t bottom =
        expectedPicOrderCnt + sps.offset_for_top_to_bottom_field + header.delta_pic_order_cnt[0];
    return Finish(header, bottom, bottom);
}

H264FieldOrderCounts H264PicOrderCounter::CountType2(const H264SliceHeader& header, int64_t frameNumOffset) {
    // Equation 8-12.
    int64_t tempPicOrderCnt = 0;
    if (!header.IdrPicFlag) {
        // Counts follow decode order: with offset 0 and frame_num 3, a reference picture gets 6
        // and a non-reference one 5, just ahead of it.
        tempPicOrderCnt = 2 * (frameNumOffset + header.frame_num) - (header.nal_ref_idc == 0 ? 1 : 0);
    }
    return Finish(header, tempPicOrderCnt, tempPicOrderCnt);
}

H264FieldOrderCounts H264PicOrderCounter::Count(const H264SliceHeader& header, const H264Sps& sps) {
    // Equations 8-6 and 8-11: FrameNumOffset, for types 1 and 2.
    const int64_t maxFrameNum = int64_t{1} << (sps.log2_max_frame_num_minus4 + 4);
    const int64_t prevFrameNumOffset = m_prevHadMmco5 ? 0 : m_prevFrameNumOffset;
    int64_t frameNumOffset = 0;
    if (!header.IdrPicFlag) {
        // A smaller frame_num than before means a wrap: with maxFrameNum 16, going from 15 to 0
        // raises the offset by 16.
        frameNumOffset =
            m_prevFrameNum > header.frame_num ? prevFrameNumOffset + maxFrameNum : prevFrameNumOffset;
    }

    H264FieldOrderCounts counts;
    if (sps.pic_order_cnt_type == 0) {
        counts = CountType0(header, sps);
    } else if (sps.pic_order_cnt_type == 1) {
        counts = CountType1(header, sps, frameNumOffset);
    } else {
        counts = CountType2(header, frameNumOffset);
    }

    const bool mmco5 = header.memory_management_control_operation_5;
    if (mmco5) {
        // Clause 8.2.1: after the operation the picture's counts are taken relative to tempPicOrderCnt.
        const int64_t tempPicOrderCnt = counts.PicOrderCnt;
        // A frame with counts 20 and 21 leaves here with 0 and 1, so the distance between its
        // fields is kept.
        counts.TopFieldOrderCnt -= tempPicOrderCnt;
        counts.BottomFieldOrderCnt -= tempPicOrderCnt;
        counts.PicOrderCnt = 0;
    }
    // A non-reference picture leaves the type 0 prediction alone, so the next picture is still
    // compared with the last reference picture.
    if (header.nal_ref_idc != 0) {
        if (mmco5) {
            m_prevPicOrderCntMsb = 0;
            // This uses the top count after the subtraction above: a frame with top 21 and bottom
            // 20 stores 1.
            m_prevPicOrderCntLsb =
                (header.field_pic_flag && header.bottom_field_flag) ? 0 : counts.TopFieldOrderCnt;
        } else {
            m_prevPicOrderCntMsb = m_picOrderCntMsb;
            m_prevPicOrderCntLsb = header.pic_order_cnt_lsb;
        }
    }
    m_prevFrameNumOffset = frameNumOffset;
    // Clause 7.4.3: after operation 5 the picture's frame_num counts as 0.
    m_prevFrameNum = mmco5 ? 0 : header.frame_num;
    m_prevHadMmco5 = mmco5;
    return counts;
}

}  // namespace Quillo::Proc::CodecParsers
