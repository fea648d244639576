// H.264 slice headers: the first slice of a packet as the dump reads it (Annex B or
// length-prefixed, by the first byte), and every slice header of the stream read in full against
// the parameter sets before it (the reader the picture order count uses).
#include <cstddef>
#include <cstdint>

#include "Proc/CodecParsers/H264CodecParser.h"
#include "Proc/CodecParsers/H264NaluDump.h"
#include "Proc/CodecParsers/H264ParameterSets.h"
#include "Proc/CodecParsers/H264SliceHeader.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    namespace CP = Quillo::Proc::CodecParsers;
    using Tessellix::Fuzz::ExpectCleanFailure;
    if (size < 1) {
        return 0;
    }
    const bool lengthPrefixed = (data[0] & 8u) != 0;
    const std::size_t lengthSize = data[0] & 7u;
    ExpectCleanFailure(
        [&] { CP::SliceInfoToString(CP::GetSliceInfo(data + 1, size - 1, lengthPrefixed, lengthSize)); });
    CP::NaluList units;
    ExpectCleanFailure([&] {
        if (lengthPrefixed) {
            CP::FindMP4Nalus(data + 1, size - 1, units, lengthSize);
        } else {
            CP::FindAnnexBNalus(data + 1, size - 1, units);
        }
    });
    CP::H264ParameterSetStore sets;
    for (const auto& unit : units) {
        ExpectCleanFailure([&] { sets.AddUnit(unit.first, unit.second); });
        const int type = unit.second != 0 ? static_cast<int>(CP::H264NalUnitType(unit.first[0])) : 0;
        if (type == CP::NALU_TYPE_SLICE || type == CP::NALU_TYPE_IDR) {
            ExpectCleanFailure([&] {
                CP::H264SliceHeader header;
                CP::ParseH264SliceHeader(unit.first, unit.second, sets, header);
            });
        }
    }
    return 0;
}
