// Everything about a decoded picture but its samples: its colour, how it is meant to be shown, its
// alpha, its metadata blocks and the auxiliary pictures that go with it. A container's reader fills
// it (App/Heif for HEIF and its AVIF brands; a JPEG or PNG input in the same way); pixel work and
// the writers read it and never the container.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "App/GainMap/GainMapMetadata.h"
#include "App/Image/ColourDescription.h"
#include "App/Image/DisplayTransform.h"
#include "App/Metadata/ImageMetadata.h"

namespace Tessellix::Image {

// How alpha samples relate to the colour: none; straight (the colour as it is, the alpha beside
// it); premultiplied (the colour already multiplied by the alpha, to be divided out for formats that
// hold straight alpha).
enum class AlphaKind { None, Straight, Premultiplied };

// A picture that comes with the main one and describes it further, each at its own size and depth.
struct AuxiliaryPicture {
    enum class Role { Alpha, Depth, GainMap, Other } role = Role::Other;
    // The container's name for what it is (a HEIF auxiliary type URN, ...), for messages and for
    // pictures of no role known here.
    std::string type;
    // The container's own reference to it (a HEIF item id), for decoding it later.
    uint32_t reference = 0;
    // For the gain map: who wrote it and how its samples turn into gains; absent for another
    // role, or where its numbers could not be read (the picture is then shown SDR).
    std::optional<GainMap::GainMapDescription> gainMap = std::nullopt;
};

struct PictureDescription {
    ColourDescription colour;
    // In the container's order: applied one after the other to the picture as coded, they give the
    // picture as it is meant to be seen.
    std::vector<DisplayTransform> transforms;
    AlphaKind alphaKind = AlphaKind::None;
    // EXIF and XMP as the file holds them; damaged metadata is left out and said in its warnings.
    Metadata::ImageMetadata metadata;
    // Depth maps, gain maps and other auxiliary pictures, in the container's order (alpha, which is
    // decoded with the picture, among them).
    std::vector<AuxiliaryPicture> auxiliaries;
};

}  // namespace Tessellix::Image
