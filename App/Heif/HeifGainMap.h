// Finding the gain map of an image in a HEIF file, of any of the kinds phones write:
// - ISO 21496-1: a 'tmap' derived image item whose 'dimg' references name the image and then the
//   gain map picture, with the binary metadata as its data (Samsung, iOS 18 and later);
// - Apple's: an auxiliary image of type urn:com:apple:photo:2020:aux:hdrgainmap, its headroom in
//   the XMP (HDRGainMapHeadroom) or the maker note's tags 33 and 48;
// - Samsung's: an auxiliary image of type urn:com:samsung:photo:2024:aux:hdrgainmap with hdrgm XMP.
// Where a file has an ISO gain map beside an older kind over the same picture (iOS 18 writes both),
// the ISO one is taken: its metadata is the one its writer meant for every reader.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "App/GainMap/GainMapMetadata.h"
#include "App/Heif/HeifFile.h"
#include "App/Heif/HeifImage.h"
#include "App/Heif/HeifModel.h"

namespace Tessellix::Heif {

inline constexpr char kAppleGainMapUrn[] = "urn:com:apple:photo:2020:aux:hdrgainmap";
inline constexpr char kSamsungGainMapUrn[] = "urn:com:samsung:photo:2024:aux:hdrgainmap";

struct HeifGainMap : GainMap::GainMapDescription {
    // The picture of gains, decoded as grey (one channel) or colour (three).
    ItemId picture = 0;
    // For an ISO gain map, its 'tmap' item; 0 otherwise.
    ItemId toneMapItem = 0;
};

struct GainMapSearch {
    std::optional<HeifGainMap> gainMap;
    // Gain maps passed over, each with its reason ("Apple gain map (item 52): no headroom ...").
    std::vector<std::string> warnings;
};

// The gain map of image `image` (a 'tmap' item given as the image stands for its base image). Never
// throws for a damaged gain map: it is passed over with a warning, and the photo stays SDR.
GainMapSearch FindHeifGainMap(const HeifFile& file, ItemId image);

// The base image of a 'tmap' item (its first 'dimg' reference); `image` itself for other items.
ItemId GainMapBaseImage(const HeifFile& file, ItemId image);

// The picture an image item shows in SDR: for a 'tmap' item its base image (a tone-mapped picture
// at the base's headroom is the base), shown through the base's transforms and then the 'tmap'
// item's own, which apply to the picture it derives; other items as DescribeImage gives them.
// Throws HeifError as DescribeImage does, and for a 'tmap' item without inputs.
CodedImage DescribeShownImage(const HeifFile& file, ItemId image);

}  // namespace Tessellix::Heif
