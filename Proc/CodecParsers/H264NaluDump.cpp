/*
 * Builds the text by looking both numbers of a SliceInfo up in fixed name tables, through one
 * bounds-checked helper.
 */
#include "Proc/CodecParsers/H264NaluDump.h"

#include <cstdint>

namespace Quillo::Proc::CodecParsers {

const std::vector<std::string> NaluTypeNames = {"U",   "Non-IDR", "Part. A", "Part. B", "Part. C",
                                                "IDR", "SEI",     "SPS",     "PPS",     "AUD"};
const std::vector<std::string> SliceTypeNames = {"U", "P", "B", "I", "SP", "SI"};

namespace {

const std::string& NameOrX(const std::vector<std::string>& names, int64_t index) {
    static const std::string unknown = "X";
    if (index < 0 || index >= static_cast<int64_t>(names.size())) {
        return unknown;
    }
    return names[static_cast<std::size_t>(index)];
}

}  // namespace

std::string SliceInfoToString(const SliceInfo& info) {
    // The shift by one puts the no-slice value -1 on entry 0, "U", and a B slice, 1, on entry 2,
    // "B". Widening first keeps the addition from overflowing.
    const std::string& slice = NameOrX(SliceTypeNames, int64_t{info.sliceType} + 1);
    const std::string& type = NameOrX(NaluTypeNames, info.nalType);
    return "nalu: " + type + ", slice: " + slice;
}

}  // namespace Quillo::Proc::CodecParsers
