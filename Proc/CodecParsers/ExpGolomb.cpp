/*
 * Decodes Exp-Golomb numbers bit by bit, the signed reader mapping the unsigned reader's result.
 */
#include "Proc/CodecParsers/ExpGolomb.h"

#include "Host/BitIO.h"

namespace Quillo::Proc::CodecParsers {

namespace {

// A longer prefix cannot describe a 32-bit value.
constexpr unsigned int kMaxLeadingZeros = 32;

}  // namespace

uint32_t ReadUe(Core::DataBitInput& reader) {
    unsigned int leadingZeros = 0;
    while (leadingZeros < kMaxLeadingZeros && reader.ReadBits(1) == 0) {
        ++leadingZeros;
    }
    // The loop stopped without looking for a 1 bit, so the value starts right after the 32 zeros.
    if (leadingZeros == kMaxLeadingZeros) {
        return static_cast<uint32_t>(reader.ReadBits(kMaxLeadingZeros));
    }
    const uint32_t suffix = static_cast<uint32_t>(reader.ReadBits(leadingZeros));
    // Bits 00101: two zeros, suffix 01, so 3 + 1 = 4.
    return static_cast<uint32_t>((uint64_t{1} << leadingZeros) - 1 + suffix);
}

int32_t ReadSe(Core::DataBitInput& reader) {
    const uint32_t codeNum = ReadUe(reader);
    if ((codeNum & 1) != 0) {
        // Widened first, because 0xFFFFFFFF + 1 would wrap to 0.
        return static_cast<int32_t>((uint64_t{codeNum} + 1) / 2);
    }
    return -static_cast<int32_t>(codeNum / 2);
}

}  // namespace Quillo::Proc::CodecParsers
