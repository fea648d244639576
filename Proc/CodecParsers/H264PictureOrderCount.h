// H.264 picture order count (ITU-T H.264 clause 8.2.1): pic_order_cnt_type 0, 1 and 2, with the
// frame_num wrap, IDR pictures and memory_management_control_operation 5.
#pragma once

#include <cstdint>

#include "Proc/CodecParsers/CodecParsersExport.h"
#include "Proc/CodecParsers/H264SliceHeader.h"

namespace Quillo::Proc::CodecParsers {

// TopFieldOrderCnt and BottomFieldOrderCnt of a picture; a field has only its own.
struct H264FieldOrderCounts {
    int64_t TopFieldOrderCnt = 0;
    int64_t BottomFieldOrderCnt = 0;
    // PicOrderCnt( CurrPic ) (equation 8-1): the smaller of the two for a frame.
    int64_t PicOrderCnt = 0;
};

// Keeps the state that clause 8.2.1 carries from picture to picture. Count is called once per
// picture (its first slice header), in decode order.
class QUILLO_CODECPARSERS_API H264PicOrderCounter {
public:
    // For a picture with memory_management_control_operation 5 the counts returned are those after
    // the operation (tempPicOrderCnt subtracted), the values by which it is ordered for output.
    H264FieldOrderCounts Count(const H264SliceHeader& header, const H264Sps& sps);

private:
    H264FieldOrderCounts CountType0(const H264SliceHeader& header, const H264Sps& sps);
    H264FieldOrderCounts CountType1(const H264SliceHeader& header, const H264Sps& sps,
                                    int64_t frameNumOffset);
    static H264FieldOrderCounts CountType2(const H264SliceHeader& header, int64_t frameNumOffset);

    // Clause 8.2.1.1: prevPicOrderCntMsb and prevPicOrderCntLsb from the previous reference picture.
    int64_t m_prevPicOrderCntMsb = 0;
    int64_t m_prevPicOrderCntLsb = 0;
    // Clauses 8.2.1.2 and 8.2.1.3: FrameNumOffset and frame_num of the previous picture.
    int64_t m_prevFrameNumOffset = 0;
    uint32_t m_prevFrameNum = 0;
    bool m_prevHadMmco5 = false;
    // PicOrderCntMsb of the picture being counted (type 0).
    int64_t m_picOrderCntMsb = 0;
};

}  // namespace Quillo::Proc::CodecParsers
