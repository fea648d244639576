// The XMP of gain map JPEGs and HEICs in Adobe's hdrgm namespace, as Android's Ultra HDR format
// (1.1) uses it: the gain map picture's packet holds the numbers (GainMapMin, GainMapMax, Gamma,
// OffsetSDR, OffsetHDR, HDRCapacityMin, HDRCapacityMax, BaseRenditionIsHDR, log2 where they are
// gains or headrooms); the primary picture's packet holds hdrgm:Version and the GContainer
// directory, which names each picture of the file and the gain map JPEG's length.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "App/GainMap/GainMapMetadata.h"

namespace Tessellix::GainMap {

inline constexpr char kHdrgmNamespace[] = "http://ns.adobe.com/hdr-gain-map/1.0/";
inline constexpr char kContainerNamespace[] = "http://ns.google.com/photos/1.0/container/";
inline constexpr char kContainerItemNamespace[] = "http://ns.google.com/photos/1.0/container/item/";

// The metadata of a packet that gives hdrgm:GainMapMax (the one property without a default);
// nothing when it does not. Properties left out take the defaults of Adobe's gain map
// specification. Throws GainMapError for a value that is not a number or not usable.
std::optional<GainMapMetadata> ReadHdrgmXmp(const std::string& xmp);

// The gain map picture's packet.
std::string GainMapPictureXmp(const GainMapMetadata& metadata);

// The primary picture's packet: `photoXmp` (the photo's own packet, may be empty) with a
// description of hdrgm:Version and the directory of a primary JPEG and a gain map JPEG of
// `gainMapLength` bytes added. Descriptions of the photo's that hold a directory or hdrgm
// properties already (a HEIC's, whose pictures were others) are dropped. A packet without an
// rdf:RDF element is replaced by a new one.
std::string PrimaryPictureXmp(const std::string& photoXmp, std::size_t gainMapLength);

// The packet without its descriptions that hold a GContainer directory or hdrgm properties (an
// Ultra HDR JPEG's, which describe that file's pictures); empty when no other description is left.
std::string WithoutGainMapDescriptions(const std::string& xmp);

// The directory's Item:Length attribute of the gain map JPEG, of one width for every length up to
// 10 digits (spaces after it make up the width), so that a writer can put it in before the gain
// map JPEG is coded and write the length over it afterwards.
std::string GainMapLengthAttribute(std::size_t gainMapLength);

}  // namespace Tessellix::GainMap
