// Big-endian reading of byte-aligned records: ISO/IEC 14496-12 boxes, the 14496-15 configuration
// records, length prefixes. Every multi-byte field of those formats is big-endian (14496-12 clause 4.2).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Quillo::Proc::CodecParsers {

// The unsigned big-endian number held by the `width` bytes at `bytes` (width 0 to 8; 0 gives 0). The
// caller has made sure that the bytes are there; ByteCursor does that for every read of its own.
inline uint64_t LoadBigEndian(const unsigned char* bytes, std::size_t width) {
    uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}
inline uint16_t LoadBigEndian16(const unsigned char* bytes) {
    return static_cast<uint16_t>((unsigned{bytes[0]} << 8) | bytes[1]);
}
inline uint32_t LoadBigEndian32(const unsigned char* bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

// A read position in caller-owned bytes, which must outlive the cursor. A read or skip that needs more
// bytes than are left returns false and consumes nothing, so that each format words its own failure
// (a box names itself, a record its field).
class ByteCursor {
public:
    ByteCursor(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}

    std::size_t Size() const { return m_size; }
    std::size_t Position() const { return m_position; }
    std::size_t Remaining() const { return m_size - m_position; }
    bool AtEnd() const { return m_position == m_size; }
    const unsigned char* Current() const { return m_data + m_position; }
    bool Has(std::size_t count) const { return count <= Remaining(); }

    bool Skip(std::size_t count) {
        if (!Has(count)) {
            return false;
        }
        m_position += count;
        return true;
    }
    // A view of the next `count` bytes, which the cursor steps over.
    bool ReadBytes(std::size_t count, const unsigned char*& bytes) {
        const unsigned char* start = Current();
        if (!Skip(count)) {
            return false;
        }
        bytes = start;
        return true;
    }
    // An unsigned number of `width` bytes, 0 to 8.
    bool ReadBigEndian(std::size_t width, uint64_t& value) {
        if (width > sizeof value || !Has(width)) {
            return false;
        }
        value = LoadBigEndian(Current(), width);
        m_position += width;
        return true;
    }
    bool ReadU8(uint8_t& value) { return ReadNumber(value); }
    bool ReadU16(uint16_t& value) { return ReadNumber(value); }
    bool ReadU32(uint32_t& value) { return ReadNumber(value); }
    bool ReadU64(uint64_t& value) { return ReadNumber(value); }

private:
    template <class T>
    bool ReadNumber(T& value) {
        uint64_t wide = 0;
        if (!ReadBigEndian(sizeof value, wide)) {
            return false;
        }
        value = static_cast<T>(wide);
        return true;
    }

    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
};

}  // namespace Quillo::Proc::CodecParsers
