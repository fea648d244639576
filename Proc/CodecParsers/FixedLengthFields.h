// Fixed-length syntax elements, u(n) of ITU-T H.264 and H.265 clause 7.2, on the host's bit reader.
#pragma once

#include "Host/BitIO.h"

namespace Quillo::Proc::CodecParsers {

// The next `bits` bits (at most 64, most significant first) as T, which the syntax table's width
// fits. Running out of data fails with the bit reader's Quillo::Exception.
template <class T>
T ReadField(Core::DataBitInput& reader, unsigned int bits) {
    return static_cast<T>(reader.ReadBits(bits));
}

// u(1).
inline bool ReadFlag(Core::DataBitInput& reader) {
    return reader.ReadBits(1) != 0;
}

}  // namespace Quillo::Proc::CodecParsers
