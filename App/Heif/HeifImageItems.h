// How a HEIF file's image items relate: which are top-level images, which are thumbnails ('thmb')
// or auxiliary images ('auxl' with 'auxC') of which, and which alpha image belongs to an image.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "App/Heif/HeifFile.h"
#include "App/Heif/HeifModel.h"

namespace Tessellix::Heif {

// Item types that code or derive an image (whether or not this reader decodes them).
bool IsImageItemType(const std::string& type);
// Item types this reader decodes: HEVC, AV1 and JPEG coded images, grids and overlays. A thumbnail of
// another type is passed over where a thumbnail is picked.
bool IsDecodableImageType(const std::string& type);
// What a coded item type is, for messages: "HEVC", "AV1", ...; empty for an unknown type.
std::string CodingName(const std::string& type);

// Whether the brands say that the file is an image sequence ('avis', 'hevs', 'msf1'): its tracks are
// not read, and its primary image (the first frame, as sequence writers store it) is what is decoded.
bool IsImageSequence(const HeifBrands& brands);

// Image items that are neither hidden, nor a thumbnail, nor an auxiliary image, in 'iinf' order.
std::vector<ItemId> TopLevelImages(const HeifFile& file);
// The items with a 'thmb' reference to `id`, in 'iinf' order.
std::vector<ItemId> Thumbnails(const HeifFile& file, ItemId id);

struct AuxiliaryImage {
    ItemId id = 0;
    HeifAuxiliaryType type;  // urn empty when the item has no 'auxC'
};
// The items with an 'auxl' reference to `id`, in 'iinf' order.
std::vector<AuxiliaryImage> AuxiliaryImages(const HeifFile& file, ItemId id);

// "alpha", "depth" or "gainmap" for the URNs that name them; empty for any other.
std::string AuxiliaryName(const std::string& urn);
// Whether an auxiliary image of type `urn` is meant by `wanted`: a name above or the URN itself.
bool AuxiliaryMatches(const std::string& urn, const std::string& wanted);

// The alpha image of `id`, if it has one. Throws HeifError when an 'auxC' that may name it cannot
// be read, or when the alpha image is in turn an auxiliary image of `id`'s own auxiliary chain.
std::optional<ItemId> AlphaImage(const HeifFile& file, ItemId id);
// Whether `id`'s colour is premultiplied by its alpha image (a 'prem' reference between the two).
bool IsPremultiplied(const HeifFile& file, ItemId id, ItemId alpha);

}  // namespace Tessellix::Heif
