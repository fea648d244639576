// HEVC SPS and PPS read in full and every slice segment header of an Annex B stream read against
// the parameter sets before it (the readers the picture order count uses).
#include <cstddef>
#include <cstdint>

#include "Proc/CodecParsers/H264_HEVC_Common.h"
#include "Proc/CodecParsers/HEVCSliceHeader.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    namespace CP = Quillo::Proc::CodecParsers;
    using Tessellix::Fuzz::ExpectCleanFailure;
    CP::NaluList units;
    CP::FindAnnexBNalus(data, size, units);
    CP::HevcParameterSetStore sets;
    for (const auto& unit : units) {
        ExpectCleanFailure([&] { sets.AddUnit(unit.first, unit.second); });
        if (unit.second >= 2 && CP::HevcNalUnitType(unit.first[0]) < 32) {
            ExpectCleanFailure([&] {
                CP::HevcSliceSegmentHeader header;
                CP::ParseHevcSliceSegmentHeader(unit.first, unit.second, sets, header);
            });
        }
    }
    return 0;
}
