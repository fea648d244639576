/*
 * Rebuilds the full picture order count from the low bits that a slice header codes, carrying the
 * count of the last eligible TemporalId 0 picture from one Count call to the next.
 */
#include "Proc/CodecParsers/HEVCPictureOrderCount.h"

#include "Proc/CodecParsers/HEVCCodecParser.h"

namespace Quillo::Proc::CodecParsers {

namespace {

constexpr uint32_t kLastIrapType = 23;
constexpr uint32_t kLastSubLayerNonReferenceType = 14;

// RADL_R and RASL_R are odd types, so the even-number test below does not catch them.
bool IsRadlOrRasl(uint32_t type) {
    return type == RADL_N || type == RADL_R || type == RASL_N || type == RASL_R;
}

// Clause 7.4.2.2: the even types up to 14 are sub-layer non-reference pictures.
bool IsSubLayerNonReference(uint32_t type) {
    return type <= kLastSubLayerNonReferenceType && type % 2 == 0;
}

}  // namespace

bool IsHevcIrap(uint32_t nalUnitType) {
    return nalUnitType >= BLA_W_LP && nalUnitType <= kLastIrapType;
}

int64_t HevcPicOrderCounter::Count(const HevcSliceSegmentHeader& header, const HevcSeqParameterSet& sps,
                                   bool noRaslOutputFlag) {
    const int64_t maxLsb = int64_t{1} << (sps.log2_max_pic_order_cnt_lsb_minus4 + 4);
    const int64_t lsb = header.slice_pic_order_cnt_lsb;
    int64_t msb = 0;
    if (!(IsHevcIrap(header.nal_unit_type) && noRaslOutputFlag)) {
        // Equation 8-1, from prevTid0Pic.
        const int64_t prevLsb = m_prevTid0PicOrderCnt & (maxLsb - 1);
        const int64_t prevMsb = m_prevTid0PicOrderCnt - prevLsb;
        // The nearer wrap wins. With maxLsb 256, a previous count of 250 and lsb 4 differ by 246,
        // at least 128, so msb becomes 256 and the count 260. From 260, lsb 250 steps back to msb
        // 0 and count 250.
        if (lsb < prevLsb && (prevLsb - lsb) >= maxLsb / 2) {
            msb = prevMsb + maxLsb;
        } else if (lsb > prevLsb && (lsb - prevLsb) > maxLsb / 2) {
            msb = prevMsb - maxLsb;
        } else {
            msb = prevMsb;
        }
    }
    const int64_t poc = msb + lsb;
    if (header.TemporalId == 0 && !IsRadlOrRasl(header.nal_unit_type) &&
        !IsSubLayerNonReference(header.nal_unit_type)) {
        m_prevTid0PicOrderCnt = poc;
    }
    return poc;
}

}  // namespace Quillo::Proc::CodecParsers
