/*
 * Reads ISO base media boxes from a byte range, with every failure thrown as a HeifError that
 * names the enclosing box. ReadBox takes a header from the parent reader and cuts the payload off
 * as a reader of its own, so nested boxes are parsed by calling it again on that payload. Each
 * reader carries its nesting depth and the limit on it, which stops deeply nested input.
 */
#include "App/Heif/BoxReader.h"

#include <utility>

namespace Tessellix::Heif {

std::string FourCCToString(uint32_t fourcc) {
    // Bytes outside printable ASCII stay '?', so a damaged type can still be shown in a message.
    std::string text(4, '?');
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(fourcc >> (24 - 8 * i));
        if (c >= 0x20 && c < 0x7f) {
            text[static_cast<std::size_t>(i)] = static_cast<char>(c);
        }
    }
    return text;
}

BoxReader::BoxReader(const uint8_t* data, std::size_t size, std::string context, uint64_t maxBoxDepth)
    : m_bytes(data, size), m_context(std::move(context)), m_maxDepth(maxBoxDepth) {}

// Throws on every path; callers rely on this and carry on after the call without returning.
void BoxReader::Fail(const std::string& problem) const {
    // The file's top level has no box of its own to name.
    if (m_context.empty()) {
        throw HeifError(problem);
    }
    throw HeifError("'" + m_context + "' box: " + problem);
}

void BoxReader::FailTruncated(std::size_t count) const {
    Fail("truncated: " + std::to_string(count) + " bytes needed at offset " + std::to_string(Position()) +
         ", " + std::to_string(Remaining()) + " left");
}

uint64_t BoxReader::ReadUInt(unsigned bytes) {
    // A width of 0 passes too, for fields whose size the file itself declares.
    if (bytes != 0 && bytes != 1 && bytes != 2 && bytes != 4 && bytes != 8) {
        Fail("field width of " + std::to_string(bytes) + " bytes");
    }
    uint64_t value = 0;
    if (!m_bytes.ReadBigEndian(bytes, value)) {
        FailTruncated(bytes);
    }
    return value;
}

uint8_t BoxReader::ReadU8() {
    return static_cast<uint8_t>(ReadUInt(1));
}
uint16_t BoxReader::ReadU16() {
    return static_cast<uint16_t>(ReadUInt(2));
}
uint32_t BoxReader::ReadU32() {
    return static_cast<uint32_t>(ReadUInt(4));
}
uint64_t BoxReader::ReadU64() {
    return ReadUInt(8);
}

// Text ends at a zero byte or at the end of the range, whichever comes first. The limit does not
// count the terminator.
std::string BoxReader::ReadString(std::size_t maxLength) {
    const uint8_t* start = Current();
    std::size_t length = 0;
    while (length < Remaining() && start[length] != 0) {
        ++length;
    }
    if (length > maxLength) {
        Fail("string of " + std::to_string(length) + " bytes is longer than the limit of " +
             std::to_string(maxLength));
    }
    std::string text(reinterpret_cast<const char*>(start), length);
    m_bytes.Skip(length);
    m_bytes.Skip(1);  // the terminator, when the range does not end first
    return text;
}

std::vector<uint8_t> BoxReader::ReadBytes(std::size_t count) {
    const uint8_t* bytes = nullptr;
    // Checked before the vector is made, so a damaged count cannot cause a huge allocation.
    if (!m_bytes.ReadBytes(count, bytes)) {
        FailTruncated(count);
    }
    return std::vector<uint8_t>(bytes, bytes + count);
}

void BoxReader::Skip(std::size_t count) {
    if (!m_bytes.Skip(count)) {
        FailTruncated(count);
    }
}

// The parent moves past the whole range at once, however much of it the new reader consumes. Depth
// is carried over, so cutting a range does not restart the nesting count.
BoxReader BoxReader::Sub(std::size_t count, std::string context) {
    const uint8_t* bytes = nullptr;
    if (!m_bytes.ReadBytes(count, bytes)) {
        FailTruncated(count);
    }
    BoxReader sub(bytes, count, std::move(context), m_maxDepth);
    sub.m_depth = m_depth;
    return sub;
}

Box ReadBox(BoxReader& parent) {
    const uint64_t offset = parent.Position();
    const std::size_t available = parent.Remaining();
    if (available < 8) {
        parent.Fail("truncated box header at offset " + std::to_string(offset));
    }
    uint64_t size = parent.ReadU32();
    const uint32_t type = parent.ReadU32();
    std::size_t headerSize = 8;
    // Size 1 means a 64-bit size follows the type; size 0 means the box runs to the end of the
    // parent's range.
    if (size == 1) {
        size = parent.ReadU64();
        headerSize = 16;
    } else if (size == 0) {
        size = available;
    }
    const std::string name = FourCCToString(type);
    // The declared size includes the header, and `available` was taken before the header was read,
    // so the two compare directly. A size below the header's would wrap around in the subtraction
    // further down.
    if (size < headerSize || size > available) {
        parent.Fail("box '" + name + "' at offset " + std::to_string(offset) + " declares " +
                    std::to_string(size) + " bytes, but only " + std::to_string(available) +
                    " are left (the file is cut short or damaged)");
    }
    // With a limit of 2, boxes read at depths 0 and 1 pass and one at depth 2 fails.
    if (parent.m_depth >= parent.m_maxDepth) {
        parent.Fail("box '" + name + "' at offset " + std::to_string(offset) + " is nested " +
                    std::to_string(parent.m_depth + 1) + " deep, more than " +
                    LimitText(&HeifLimits::maxBoxDepth, parent.m_maxDepth));
    }
    BoxReader payload = parent.Sub(static_cast<std::size_t>(size - headerSize), name);
    payload.m_depth = parent.m_depth + 1;
    // The 16-byte extended type comes first in a 'uuid' box; skipping it leaves the payload at the
    // content, and a shorter box fails here.
    if (type == MakeFourCC("uuid")) {
        payload.Skip(16);
    }
    return Box{type, offset, payload};
}

FullBoxHeader ReadFullBoxHeader(BoxReader& payload) {
    const uint32_t word = payload.ReadU32();
    // Version in the top byte, flags in the lower 24 bits: 0x01000003 is version 1 with flags 3.
    return FullBoxHeader{static_cast<uint8_t>(word >> 24), word & 0xffffffu};
}

}  // namespace Tessellix::Heif
