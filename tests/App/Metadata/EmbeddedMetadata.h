// Reads back what the writers put beside the pixels: a PNG file's chunks and a JPEG file's APPn
// segments (up to the first scan), each as type and payload.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/Support/TestData.h"

namespace Tessellix::Test {

struct Embedded {
    std::string type;  // PNG chunk type, or "APPn" for JPEG
    std::vector<uint8_t> data;
};

inline std::vector<Embedded> PngChunksOf(const std::string& path) {
    const std::vector<unsigned char> bytes = ReadBinaryFile(path);
    std::vector<Embedded> chunks;
    std::size_t at = 8;
    while (at + 12 <= bytes.size()) {
        const uint32_t length = uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 |
                                uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
        if (length > bytes.size() - at - 12) {
            break;
        }
        Embedded chunk;
        chunk.type.assign(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        chunk.data.assign(bytes.begin() + std::ptrdiff_t(at + 8),
                          bytes.begin() + std::ptrdiff_t(at + 8 + length));
        chunks.push_back(chunk);
        at += 12 + length;
    }
    return chunks;
}

inline std::vector<Embedded> JpegSegmentsOf(const std::string& path) {
    const std::vector<unsigned char> bytes = ReadBinaryFile(path);
    std::vector<Embedded> segments;
    std::size_t at = 2;
    while (at + 4 <= bytes.size() && bytes[at] == 0xff && bytes[at + 1] != 0xda) {
        const std::size_t length = std::size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        if (length < 2 || at + 2 + length > bytes.size()) {
            break;
        }
        if (bytes[at + 1] >= 0xe0 && bytes[at + 1] <= 0xef) {
            Embedded segment;
            segment.type = "APP" + std::to_string(bytes[at + 1] - 0xe0);
            segment.data.assign(bytes.begin() + std::ptrdiff_t(at + 4),
                                bytes.begin() + std::ptrdiff_t(at + 2 + length));
            segments.push_back(segment);
        }
        at += 2 + length;
    }
    return segments;
}

// The payload after `prefix` of the first entry of `type` that starts with it.
inline std::optional<std::vector<uint8_t>> Find(const std::vector<Embedded>& entries, const std::string& type,
                                                const std::string& prefix = "") {
    for (const Embedded& entry : entries) {
        if (entry.type == type && entry.data.size() >= prefix.size() &&
            std::memcmp(entry.data.data(), prefix.data(), prefix.size()) == 0) {
            return std::vector<uint8_t>(entry.data.begin() + std::ptrdiff_t(prefix.size()), entry.data.end());
        }
    }
    return std::nullopt;
}

// The EXIF block of a written PNG or JPEG file, nothing when it holds none.
inline std::optional<std::vector<uint8_t>> ExifOf(const std::string& path, bool png) {
    return png ? Find(PngChunksOf(path), "eXIf")
               : Find(JpegSegmentsOf(path), "APP1", std::string("Exif\0\0", 6));
}

inline std::optional<std::vector<uint8_t>> XmpOf(const std::string& path, bool png) {
    return png ? Find(PngChunksOf(path), "iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0", 22))
               : Find(JpegSegmentsOf(path), "APP1", std::string("http://ns.adobe.com/xap/1.0/\0", 29));
}

inline bool HasIcc(const std::string& path, bool png) {
    return png ? Find(PngChunksOf(path), "iCCP").has_value()
               : Find(JpegSegmentsOf(path), "APP2", "ICC_PROFILE").has_value();
}

}  // namespace Tessellix::Test
