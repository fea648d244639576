// An Ultra HDR JPEG (Android's Ultra HDR image format 1.1): the photo's SDR JPEG as the primary
// picture, the gain map JPEG right after it, joined by a Multi-Picture Format segment in the
// primary. The primary's XMP holds hdrgm:Version and the GContainer directory (PrimaryPictureXmp)
// and an ISO 21496-1 segment says which metadata versions the file holds; the gain map JPEG holds
// the numbers twice, as hdrgm XMP and as ISO 21496-1 binary metadata, so that readers of either
// find them (Chrome and Android read both; Apple's systems the ISO form).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "App/Formats/JpegWriter.h"
#include "App/GainMap/GainMapMetadata.h"
#include "App/Image/RgbImage.h"
#include "App/Image/YuvView.h"

namespace Tessellix::GainMap {

// The gain map picture (8-bit grey or RGB) as the JPEG that follows the primary.
std::vector<uint8_t> GainMapJpeg(const Image::RgbImage& gainMap, const GainMapMetadata& metadata,
                                 int quality);
// The same of a grey gain map plane read in place, each sample looked up in `values` (its ISO form).
std::vector<uint8_t> GainMapJpeg(const Image::PlaneView& gainMap, const std::array<uint8_t, 256>& values,
                                 const GainMapMetadata& metadata, int quality);

// Makes the primary's options write an Ultra HDR JPEG: adds the ISO 21496-1 version segment and the
// MPF segment after the markers it holds (EXIF and the XMP of PrimaryPictureXmp), and a finish that
// appends the gain map JPEG and writes its length into the MPF segment and the XMP's directory.
// `gainMapJpeg` is called by the finish, once the primary is written, so the gain map may be coded
// meanwhile; what it throws passes out of the write. The primary's pictures are coded as they would
// be without it. Throws GainMapError when the markers hold no directory to complete.
void JoinGainMap(Formats::JpegOptions& primary, std::function<std::vector<uint8_t>()> gainMapJpeg);

}  // namespace Tessellix::GainMap
