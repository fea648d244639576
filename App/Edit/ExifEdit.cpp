#include "App/Edit/ExifEdit.h"

#include <cstring>
#include <stdexcept>

namespace Tessellix::Edit {
namespace {

bool IsTiffHeader(const uint8_t* data, std::size_t size) {
    return size >= 8 && ((std::memcmp(data, "II*\0", 4) == 0) || (std::memcmp(data, "MM\0*", 4) == 0));
}

}  // namespace

std::vector<uint8_t> ExifItemPayload(const std::vector<uint8_t>& exif) {
    uint32_t offset = 0;
    if (exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0) {
        offset = 6;
    }
    if (!IsTiffHeader(exif.data() + offset, exif.size() - offset)) {
        throw std::runtime_error(
            "not EXIF data: expected a TIFF header ('II*' or 'MM*'), optionally after 'Exif'");
    }
    std::vector<uint8_t> payload(4 + exif.size());
    payload[3] = uint8_t(offset);
    std::memcpy(payload.data() + 4, exif.data(), exif.size());
    return payload;
}

std::optional<std::vector<uint8_t>> StripGpsFromExifItem(const std::vector<uint8_t>& item) {
    (void)item;
    throw std::runtime_error("removing GPS from EXIF is not available yet");
}

}  // namespace Tessellix::Edit
