// Bounded big-endian reading of ISO/IEC 14496-12 boxes. Every read is checked against the end of
// the range it reads; a read past it throws HeifError naming the box being read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "App/Heif/HeifLimits.h"
#include "App/Heif/HeifModel.h"
#include "Proc/CodecParsers/ByteCursor.h"

namespace Tessellix::Heif {

// Four characters as a string; bytes outside printable ASCII are written as '?'.
std::string FourCCToString(uint32_t fourcc);

struct Box;

class BoxReader {
public:
    // `context` names what is read (a box type) in error messages; empty for the file's top level.
    // Boxes read from this range and from the boxes inside it may nest `maxBoxDepth` deep.
    BoxReader(const uint8_t* data, std::size_t size, std::string context,
              uint64_t maxBoxDepth = HeifLimits{}.maxBoxDepth);

    std::size_t Remaining() const { return m_bytes.Remaining(); }
    std::size_t Position() const { return m_bytes.Position(); }
    bool AtEnd() const { return m_bytes.AtEnd(); }
    const uint8_t* Current() const { return m_bytes.Current(); }
    // How deep the box whose payload this is sits; 0 for the file's top level.
    uint64_t Depth() const { return m_depth; }

    uint8_t ReadU8();
    uint16_t ReadU16();
    uint32_t ReadU32();
    uint64_t ReadU64();
    // An unsigned big-endian number of `bytes` bytes (0, 1, 2, 4 or 8); 0 bytes read nothing and give 0.
    uint64_t ReadUInt(unsigned bytes);
    // A null-terminated UTF-8 string; a string that runs to the end of the range without a
    // terminator is taken as it is. Longer than `maxLength` throws.
    std::string ReadString(std::size_t maxLength);
    std::vector<uint8_t> ReadBytes(std::size_t count);
    void Skip(std::size_t count);
    // A reader over the next `count` bytes, which this reader skips.
    BoxReader Sub(std::size_t count, std::string context);

    [[noreturn]] void Fail(const std::string& problem) const;

private:
    [[noreturn]] void FailTruncated(std::size_t count) const;

    Quillo::Proc::CodecParsers::ByteCursor m_bytes;
    std::string m_context;
    uint64_t m_depth = 0;
    uint64_t m_maxDepth;

    friend Box ReadBox(BoxReader& parent);
};

// One box: its type and a reader over its payload (after the size, type, largesize and uuid).
struct Box {
    uint32_t type = 0;
    uint64_t offset = 0;  // of the box header, from the start of the parent's range
    BoxReader payload;
};

// Reads the next box header of `parent` and returns the box, skipping it in `parent`. A size of 0
// extends the box to the end of `parent`. A box deeper than the reader's depth limit is refused.
Box ReadBox(BoxReader& parent);

// The version and flags of a full box.
struct FullBoxHeader {
    uint8_t version = 0;
    uint32_t flags = 0;
};
FullBoxHeader ReadFullBoxHeader(BoxReader& payload);

constexpr uint32_t MakeFourCC(const char (&text)[5]) {
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

}  // namespace Tessellix::Heif
