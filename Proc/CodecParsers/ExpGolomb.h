// Exp-Golomb readers (ue(v) and se(v) of ITU-T H.264 clause 9.1 and H.265 clause 9.2) on the
// host's bit reader.
#pragma once

#include <cstdint>

#include "Proc/CodecParsers/CodecParsersExport.h"

namespace Quillo::Core {
class DataBitInput;
}  // namespace Quillo::Core

namespace Quillo::Proc::CodecParsers {

// Counts leading zero bits up to a 1 bit and reads as many bits again; the value is
// 2^zeros - 1 + those bits, in 32-bit arithmetic. A run of 32 zero bits is taken as a prefix of
// its own and the next 32 bits are the value. Running out of data fails with the bit reader's
// Quillo::Exception.
QUILLO_CODECPARSERS_API uint32_t ReadUe(Core::DataBitInput& reader);

// The signed mapping of clause 9.1.1: codeNum k gives (k + 1) / 2 for odd k, -(k / 2) for even k.
QUILLO_CODECPARSERS_API int32_t ReadSe(Core::DataBitInput& reader);

}  // namespace Quillo::Proc::CodecParsers
