// The raw byte sequence payload of one NAL unit (ITU-T H.264 clause 7.3.1, H.265 clause 7.3.1.1) and
// the host's bit reader over it: emulation-prevention bytes are removed once, into a buffer that the
// reader owns, so that no reader can outlive the bytes it reads.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "Host/BitIO.h"
#include "Proc/CodecParsers/CodecParsersExport.h"

namespace Quillo::Proc::CodecParsers {

class QUILLO_CODECPARSERS_API RbspReader {
public:
    // The RBSP still begins with the unit's header bytes (NaluToRbsp); readers skip them.
    RbspReader(const unsigned char* unit, std::size_t size);
    // One element of a NaluList (first byte, size); the reader copies what it reads, so a temporary will do.
    explicit RbspReader(const std::pair<const unsigned char*, std::size_t>& unit)
        : RbspReader(unit.first, unit.second) {}
    // A copy would read the original's buffer; there is none, and no move either.
    RbspReader(const RbspReader&) = delete;
    RbspReader& operator=(const RbspReader&) = delete;

    Core::DataBitInput& Bits() { return m_bits; }
    const Core::DataBitInput& Bits() const { return m_bits; }
    const std::vector<unsigned char>& Rbsp() const { return m_rbsp; }

private:
    std::vector<unsigned char> m_rbsp;  // before m_bits, which reads it
    Core::DataBitInput m_bits;
};

}  // namespace Quillo::Proc::CodecParsers
