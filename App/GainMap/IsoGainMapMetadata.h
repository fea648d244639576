// ISO 21496-1 gain map metadata in its binary form, as a HEIF 'tmap' item's data and a JPEG APP2
// segment hold it: every number a fraction of 32-bit big-endian integers, the numerators of the
// values that may be negative signed. Reading checks every length and denominator and then the
// values (CheckGainMapMetadata); writing picks denominators that keep at least 23 bits of each value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "App/GainMap/GainMapMetadata.h"

namespace Tessellix::GainMap {

// The identifier in front of the metadata in a JPEG APP2 segment, its terminating zero included.
inline constexpr char kIsoGainMapUrn[] = "urn:iso:std:iso:ts:21496:-1";
inline constexpr std::size_t kIsoGainMapUrnSize = sizeof kIsoGainMapUrn;

// The metadata alone (minimum_version first). Throws GainMapError naming the field that is cut
// short or out of range, or the minimum version when it is one this reader does not know. Bytes
// after the last channel (a later writer's additions) are passed over.
GainMapMetadata ReadIsoGainMapMetadata(const uint8_t* data, std::size_t size);
std::vector<uint8_t> WriteIsoGainMapMetadata(const GainMapMetadata& metadata);

// A 'tmap' item's data: a version byte (0) and the metadata.
GainMapMetadata ReadToneMapItem(const std::vector<uint8_t>& item);
std::vector<uint8_t> ToneMapItemData(const GainMapMetadata& metadata);

// The payload of the APP2 segment of an Ultra HDR JPEG's gain map picture: the identifier and the
// metadata. The primary picture's segment says only which versions its file holds.
std::vector<uint8_t> IsoGainMapSegment(const GainMapMetadata& metadata);
std::vector<uint8_t> IsoVersionSegment();

}  // namespace Tessellix::GainMap
