// A one-line text of what an H.264 packet holds, made from its SliceInfo.
#pragma once

#include <string>
#include <vector>

#include "Proc/CodecParsers/CodecParsersExport.h"
#include "Proc/CodecParsers/H264ParameterSets.h"

namespace Quillo::Proc::CodecParsers {

// Indexed by nal_unit_type 0 to 9 (ITU-T H.264 Table 7-1).
extern QUILLO_CODECPARSERS_API const std::vector<std::string> NaluTypeNames;
// Indexed by the folded slice_type plus 1: "U" for no slice, then P, B, I, SP, SI.
extern QUILLO_CODECPARSERS_API const std::vector<std::string> SliceTypeNames;

// "nalu: <type>, slice: <slice type>"; a value outside its table prints as "X".
QUILLO_CODECPARSERS_API std::string SliceInfoToString(const SliceInfo& info);

}  // namespace Quillo::Proc::CodecParsers
