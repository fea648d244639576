// HEVC picture order count (ITU-T H.265 clause 8.3.1).
#pragma once

#include <cstdint>

#include "Proc/CodecParsers/CodecParsersExport.h"
#include "Proc/CodecParsers/HEVCSliceHeader.h"

namespace Quillo::Proc::CodecParsers {

// Keeps prevTid0Pic from picture to picture; Count is called once per picture (its first slice
// segment header), in decode order.
class QUILLO_CODECPARSERS_API HevcPicOrderCounter {
public:
    // PicOrderCntVal. `noRaslOutputFlag` is that of an IRAP picture (ignored for others).
    int64_t Count(const HevcSliceSegmentHeader& header, const HevcSeqParameterSet& sps,
                  bool noRaslOutputFlag);

private:
    // PicOrderCntVal of the previous picture with TemporalId 0 that is not a RASL, RADL or
    // sub-layer non-reference picture.
    int64_t m_prevTid0PicOrderCnt = 0;
};

// nal_unit_type 16 to 23.
QUILLO_CODECPARSERS_API bool IsHevcIrap(uint32_t nalUnitType);

}  // namespace Quillo::Proc::CodecParsers
