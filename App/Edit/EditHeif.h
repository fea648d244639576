// Lossless edits of a HEIF file: orientation and crop as display transforms, metadata items
// removed or replaced, thumbnails removed. No coded picture is decoded or touched: every item
// that is not edited keeps its bytes, every property that is not edited stays in the property
// container as it was; only the boxes that say where things are ('iinf', 'iloc', 'iref', 'ipma')
// are written anew.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "App/Edit/Orientation.h"
#include "App/Heif/HeifFile.h"

namespace Tessellix::Edit {

enum class Mirror { LeftRight, TopBottom };

struct EditRequest {
    // The image to turn or crop; the primary image when not given.
    std::optional<Heif::ItemId> item;
    // Applied in this order: reset, rotation, mirror, then the crop (in the coordinates of the
    // picture as it is shown after the first three).
    bool resetOrientation = false;
    std::optional<int> rotateClockwise;  // 90, 180 or 270 degrees, as the picture is shown
    std::optional<Mirror> mirror;
    std::optional<Rect> crop;
    // Moves a crop that starts between chroma samples to the sample before it instead of refusing it.
    bool roundCrop = false;

    bool stripExif = false;
    bool stripXmp = false;
    bool stripGps = false;  // the GPS IFD only; every other EXIF tag stays
    bool stripThumbnails = false;
    std::optional<std::vector<uint8_t>> setExif;  // TIFF-structured EXIF, optionally after "Exif\0\0"
    std::optional<std::vector<uint8_t>> setXmp;   // an XMP packet

    bool ChangesGeometry() const { return resetOrientation || rotateClockwise || mirror || crop; }
    bool ChangesAnything() const {
        return ChangesGeometry() || stripExif || stripXmp || stripGps || stripThumbnails || setExif || setXmp;
    }
};

struct EditResult {
    std::vector<uint8_t> file;
    // What was changed, one short phrase each ("item 49: turned 90 degrees clockwise", ...).
    std::vector<std::string> changes;
};

// Edits the file held in `data` (the bytes `file` was read from). Throws HeifError naming the
// file (or Image::ImageError for a geometry that cannot be expressed) when the edit cannot be made.
EditResult EditHeif(const Heif::HeifFile& file, const uint8_t* data, std::size_t size,
                    const EditRequest& request);

}  // namespace Tessellix::Edit
