// EXIF as a HEIF 'Exif' item holds it (ISO/IEC 23008-12 A.2.1): a 4-byte big-endian offset to the
// TIFF header, then the bytes (commonly "Exif\0\0" and the TIFF structure).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace Tessellix::Edit {

// The item payload for EXIF given as a file: TIFF-structured data ("II*\0" or "MM\0*"), optionally
// after "Exif\0\0". Throws std::runtime_error for anything else.
std::vector<uint8_t> ExifItemPayload(const std::vector<uint8_t>& exif);

// The item payload without its GPS IFD, every other tag kept; nothing when it has no GPS IFD.
// Throws std::runtime_error for a payload that cannot be read.
std::optional<std::vector<uint8_t>> StripGpsFromExifItem(const std::vector<uint8_t>& item);

}  // namespace Tessellix::Edit
