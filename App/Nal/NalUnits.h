// The NAL units of a packet of either codec, their types and their names.
#pragma once

#include <string>

#include "App/Nal/NalInput.h"
#include "Proc/CodecParsers/H264_HEVC_Common.h"

namespace Tessellix::Nal {

using NalUnit = Quillo::Proc::CodecParsers::NaluList::value_type;

// The packet's units in the stream's framing (length prefixes or start codes).
Quillo::Proc::CodecParsers::NaluList SplitPacket(const NalStream& stream,
                                                 const Quillo::Proc::IDataPacket& packet);

// nal_unit_type (H.264 Table 7-1, H.265 Table 7-1); -1 for a unit too short to have a header.
int NalUnitType(NalCodec codec, const NalUnit& unit);
// "SPS", "IDR", "TRAIL_R", ...; reserved and unspecified types print as their number.
std::string NalUnitTypeName(NalCodec codec, int type);
bool IsParameterSetUnit(NalCodec codec, const NalUnit& unit);

}  // namespace Tessellix::Nal
