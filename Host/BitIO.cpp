/*
 * Turns byte sequences into bit fields and back. The reader holds a reference to an input view,
 * measures it once in bits, and then works from a single bit position, which ReadBits and SkipBits
 * advance after checking what is left. The writer gathers bits in a small pending register and
 * hands each completed byte to the output object, which appends it to the caller's string. Flush
 * belongs after the last field, since it ends the current byte.
 */
#include "Host/BitIO.h"

#include <cstring>
#include <string>
#include <utility>

#include "Host/HostThrow.h"

namespace Quillo::Core {

namespace {

// Counts from 65 up to this one are skipped, not read (profile syntax skips 88-bit blocks).
constexpr unsigned int kMaxSkipReadBits = 88;
constexpr unsigned int kMaxReadBits = 64;

// A shift by the full width of 64 is undefined in C++, so that case is answered apart. For n = 3
// the result is 8 - 1 = 7, binary 111.
uint64_t LowBitsMask(unsigned int n) {
    return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
}

uint64_t BigEndian(uint64_t loaded) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap64(loaded);
#else
    return loaded;
#endif
}

}  // namespace

boost::intrusive_ptr<DataInputMemory> DataInputMemory::Create(const unsigned char* bytes, std::size_t size) {
    if (bytes == nullptr && size != 0) {
        QUILLO_HOST_THROW("DataInputMemory: null bytes with a size of " + std::to_string(size));
    }
    // Keeps the size * 8 in DataBitInput's constructor from overflowing.
    if (size > static_cast<std::size_t>(-1) / 8) {
        QUILLO_HOST_THROW("DataInputMemory: " + std::to_string(size) +
                          " bytes are too many to count in bits");
    }
    return new DataInputMemory(bytes, size);
}

// The null test in the initializer is needed because the initializers run before the body gets to
// throw.
DataBitInput::DataBitInput(boost::intrusive_ptr<DataInputMemory> input)
    : m_input(std::move(input)), m_bitsTotal(m_input ? m_input->GetSize() * 8 : 0) {
    if (!m_input) {
        QUILLO_HOST_THROW("DataBitInput: no input");
    }
}

void DataBitInput::ThrowPastEnd(std::size_t n) const {
    QUILLO_HOST_THROW("DataBitInput: read of " + std::to_string(n) + " bits past the end of data (" +
                      std::to_string(GetBitsLeft()) + " bits left)");
}

uint64_t DataBitInput::ReadBits(unsigned int n) {
    if (n > kMaxSkipReadBits) {
        QUILLO_HOST_THROW("DataBitInput: can't read " + std::to_string(n) + " bits at once (at most " +
                          std::to_string(kMaxReadBits) + ")");
    }
    // SkipBits makes its own Require check, so a skip past the end throws just as a read does.
    if (n > kMaxReadBits) {
        SkipBits(n);
        return 0;
    }
    Require(n);
    // Leaves before the shift by 64 - n below, which would be an undefined shift by 64 for n = 0.
    if (n == 0) {
        return 0;
    }
    const std::size_t byteIndex = m_bitPosition >> 3;
    const unsigned char* bytes = m_input->GetBytes() + byteIndex;
    const unsigned int offset = static_cast<unsigned int>(m_bitPosition & 7);
    const unsigned int span = offset + n;  // bits from the first byte's top to the field's end
    uint64_t value;
    if (m_input->GetSize() - byteIndex >= 8) {
        // One big-endian 64-bit load; a field that reaches into a ninth byte (span > 64) has
        // that byte inside the input, as Require has checked.
        uint64_t word;
        std::memcpy(&word, bytes, sizeof word);
        // Drops the bits of the first byte that were already consumed and leaves `offset` zero
        // bits at the bottom.
        word = BigEndian(word) << offset;
        // Here offset is at least 1, as n is at most 64. With offset 5 and n 62, span is 67: the
        // ninth byte's top 5 bits fill the gap, and the final shift by 2 drops the two not asked
        // for.
        if (span > 64) {
            word |= static_cast<uint64_t>(bytes[8]) >> (8 - offset);
        }
        value = word >> (64 - n);
    } else {
        // Near the end: gather the remaining bytes one by one.
        const unsigned int byteCount = (span + 7) >> 3;
        // Fewer than 8 bytes remain, so 64 bits hold them all. With offset 6 and n 5, span is 11
        // and two bytes are gathered; shifting right by 16 - 11 = 5 drops the tail, and the mask
        // removes the 6 consumed bits.
        uint64_t gathered = 0;
        for (unsigned int i = 0; i < byteCount; ++i) {
            gathered = (gathered << 8) | bytes[i];
        }
        value = (gathered >> (byteCount * 8 - span)) & LowBitsMask(n);
    }
    m_bitPosition += n;
    return value;
}

void DataBitInput::SkipBits(std::size_t n) {
    Require(n);
    m_bitPosition += n;
}

boost::intrusive_ptr<DataOutputString> DataOutputString::Create(std::string* target) {
    if (target == nullptr) {
        QUILLO_HOST_THROW("DataOutputString: no target string");
    }
    return new DataOutputString(target);
}

void DataOutputString::Append(const unsigned char* bytes, std::size_t count) {
    if (count != 0) {
        m_target->append(reinterpret_cast<const char*>(bytes), count);
    }
}

DataBitOutput::DataBitOutput(const boost::intrusive_ptr<DataOutputString>& output) : m_output(output) {
    if (!m_output) {
        QUILLO_HOST_THROW("DataBitOutput: no output");
    }
}

// A partial last byte is dropped on purpose: writing it here could throw from a destructor, and
// a caller that wants it calls Flush.
DataBitOutput::~DataBitOutput() = default;

void DataBitOutput::WriteBits(unsigned char value, unsigned int n) {
    if (n > 8) {
        QUILLO_HOST_THROW("DataBitOutput: can't write " + std::to_string(n) + " bits at once (at most 8)");
    }
    // Fewer than 8 bits are pending between calls, so at most 15 are held here. With 5 pending and
    // n = 6 there are 11: the upper 8 go out and the lower 3 stay.
    m_pending =
        (m_pending << n) | (static_cast<unsigned int>(value) & static_cast<unsigned int>(LowBitsMask(n)));
    m_pendingBits += n;
    if (m_pendingBits >= 8) {
        m_pendingBits -= 8;
        m_output->Append(static_cast<unsigned char>(m_pending >> m_pendingBits));
        m_pending &= static_cast<unsigned int>(LowBitsMask(m_pendingBits));
    }
}

void DataBitOutput::WriteData(const unsigned char* bytes, std::size_t count) {
    if (m_pendingBits == 0) {
        m_output->Append(bytes, count);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        WriteBits(bytes[i], 8);
    }
}

void DataBitOutput::Flush() {
    if (m_pendingBits != 0) {
        // Moves the pending bits to the top of the byte: 101 becomes 10100000.
        m_output->Append(static_cast<unsigned char>(m_pending << (8 - m_pendingBits)));
        m_pending = 0;
        m_pendingBits = 0;
    }
}

}  // namespace Quillo::Core
