/*
 * Checks a shared JPEG header and joins it to an item's data. JpegConfigurationFault walks the
 * segments by their lengths without looking into their contents. WithJpegConfiguration copies them
 * unchecked, so a configuration has to pass the first before it reaches the second.
 */
#include "App/Heif/JpegConfiguration.h"

#include <cstdio>

namespace Tessellix::Heif {
namespace {

constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kSoi = 0xD8;

bool StartsWithSoi(const uint8_t* data, std::size_t size) {
    return size >= 2 && data[0] == kMarker && data[1] == kSoi;
}

// `marker` has to be a single byte: its six characters and the terminator then fit in `text`.
std::string Hex(unsigned marker) {
    char text[8];
    std::snprintf(text, sizeof text, "0xFF%02X", marker);
    return text;
}

}  // namespace

std::string JpegConfigurationFault(const std::vector<uint8_t>& jpgC) {
    std::size_t at = StartsWithSoi(jpgC.data(), jpgC.size()) ? 2 : 0;
    while (at < jpgC.size()) {
        if (jpgC.size() - at < 4 || jpgC[at] != kMarker) {
            return "has no marker segment at byte " + std::to_string(at);
        }
        const unsigned marker = jpgC[at + 1];
        // SOS and EOI end a header; SOI, RSTn and TEM carry no length; 0x00 and 0xFF are no markers.
        if (marker == 0xDA || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD8) || marker == 0x01 ||
            marker == 0x00 || marker == 0xFF) {
            return "holds marker " + Hex(marker) + " at byte " + std::to_string(at) +
                   ", which no shared header may hold";
        }
        const std::size_t length = (std::size_t(jpgC[at + 2]) << 8) | jpgC[at + 3];
        // The length counts its own two bytes but not the marker's: bytes 0x00 0x43 give 67, and
        // the walk moves on by 69. At least four bytes are left at this point, so the subtraction
        // cannot wrap.
        if (length < 2 || length > jpgC.size() - at - 2) {
            return "has a segment (marker " + Hex(marker) + ") of " + std::to_string(length) +
                   " bytes at byte " + std::to_string(at) + " that does not fit its " +
                   std::to_string(jpgC.size()) + " bytes";
        }
        at += 2 + length;
    }
    return {};
}

std::vector<uint8_t> WithJpegConfiguration(const std::vector<uint8_t>& jpgC, const uint8_t* data,
                                           std::size_t size) {
    const std::size_t tablesStart = StartsWithSoi(jpgC.data(), jpgC.size()) ? 2 : 0;
    const std::size_t dataStart = StartsWithSoi(data, size) ? 2 : 0;
    std::vector<uint8_t> stream;
    // A 140-byte configuration and 1000 bytes of data, each with its own SOI, give 2 + 138 + 998 =
    // 1138 bytes with a single SOI.
    stream.reserve(2 + jpgC.size() - tablesStart + size - dataStart);
    stream.push_back(kMarker);
    stream.push_back(kSoi);
    stream.insert(stream.end(), jpgC.begin() + static_cast<std::ptrdiff_t>(tablesStart), jpgC.end());
    stream.insert(stream.end(), data + dataStart, data + size);
    return stream;
}

}  // namespace Tessellix::Heif
