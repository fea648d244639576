/*
 * Wraps raw EXIF into the payload of a HEIF 'Exif' item, and cuts the GPS part out of such a
 * payload.
 */
#include "App/Edit/ExifEdit.h"

#include <cstring>
#include <stdexcept>

#include "App/Metadata/Exif.h"

namespace Tessellix::Edit {

std::vector<uint8_t> ExifItemPayload(const std::vector<uint8_t>& exif) {
    uint32_t offset = 0;
    if (exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0) {
        offset = 6;
    }
    // The vector starts zeroed, so writing the last byte completes the big-endian offset: 0 0 0 6
    // after an "Exif\0\0" prefix, else four zeros.
    std::vector<uint8_t> payload(4 + exif.size());
    payload[3] = uint8_t(offset);
    std::memcpy(payload.data() + 4, exif.data(), exif.size());
    try {
        // Called for its exceptions only; the summary is dropped.
        Metadata::SummarizeExif(Metadata::TiffFromHeifExifItem(payload));
    } catch (const Metadata::ExifError& error) {
        throw std::runtime_error(std::string("not EXIF data (a TIFF structure, optionally after 'Exif'): ") +
                                 error.what());
    }
    return payload;
}

std::optional<std::vector<uint8_t>> StripGpsFromExifItem(const std::vector<uint8_t>& item) {
    const std::vector<uint8_t> tiff = Metadata::TiffFromHeifExifItem(item);
    const std::vector<uint8_t> stripped = Metadata::WithoutExifGps(tiff);
    if (stripped == tiff) {
        return std::nullopt;
    }
    // The offset header and whatever stands before the TIFF header ("Exif\0\0") stay as they were.
    const std::size_t prefix = item.size() - tiff.size();
    // With the usual "Exif\0\0", the prefix is 4 + 6 = 10 bytes.
    std::vector<uint8_t> result(item.begin(), item.begin() + std::ptrdiff_t(prefix));
    result.insert(result.end(), stripped.begin(), stripped.end());
    return result;
}

}  // namespace Tessellix::Edit
