// Big-endian byte output with ISO/IEC 14496-12 box framing: a box is opened, filled and closed, and
// closing writes its size into its header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "App/Heif/HeifModel.h"

namespace Tessellix::Heif {

class ByteWriter {
public:
    void U8(uint32_t value) { m_bytes.push_back(static_cast<uint8_t>(value)); }
    void U16(uint32_t value);
    void U32(uint32_t value);
    void U64(uint64_t value);
    // An unsigned field of `bytes` bytes (0, 4 or 8, as the 'iloc' size fields allow).
    void Unsigned(uint64_t value, int bytes);
    void FourCC(const char* code);
    void Bytes(const void* data, std::size_t size);
    void Bytes(const std::vector<uint8_t>& data) { Bytes(data.data(), data.size()); }
    // A string with its terminating zero.
    void CString(const std::string& text);

    // Opens a box (or a full box with version and flags); returns the token for EndBox.
    std::size_t BeginBox(const char* type);
    std::size_t BeginFullBox(const char* type, uint8_t version, uint32_t flags);
    // Writes the box's size; throws std::length_error for a box above 4 GiB.
    void EndBox(std::size_t token);

    const std::vector<uint8_t>& Data() const { return m_bytes; }
    std::size_t Size() const { return m_bytes.size(); }

private:
    std::vector<uint8_t> m_bytes;
};

// A display transform as its item property box ('clap', 'irot' or 'imir').
void WriteTransformProperty(ByteWriter& out, const HeifTransform& transform);

}  // namespace Tessellix::Heif
