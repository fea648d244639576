// Reading the gain map of an Ultra HDR JPEG (Android's Ultra HDR image format, and the Adobe and
// ISO 21496-1 gain map JPEGs it grew from): the primary JPEG's APP2 "MPF" segment lists the
// pictures of the file, and the first of the others whose own segments hold gain map metadata is
// the gain map. Its metadata is its ISO 21496-1 APP2 segment when that reads, else its hdrgm XMP.
// A Multi-Picture file whose other pictures are previews or stereo views has no gain map.
#pragma once

#include <optional>
#include <string>

#include "App/GainMap/GainMapMetadata.h"
#include "App/Image/RgbImage.h"

namespace Tessellix::GainMap {

struct JpegGainMap {
    Image::RgbImage picture;  // 8-bit grey, or RGB for a gain map of three channels
    GainMapMetadata metadata;
    const char* source = "";  // "ISO 21496-1" or "XMP"
};

// Nothing for a JPEG without an MPF segment or without a gain map among its pictures. Throws
// GainMapError when the gain map is there but cannot be used (a picture beyond the file's end, a
// JPEG that does not decode, metadata that does not read): the photo itself is unharmed.
std::optional<JpegGainMap> ReadJpegGainMap(const std::string& path);

}  // namespace Tessellix::GainMap
