// An image item of a HEIF file as the picture model sees it: its colour, display transforms,
// metadata and auxiliary pictures, filled from the item's properties, references and metadata items.
#pragma once

#include "App/Heif/HeifFile.h"
#include "App/Heif/HeifImage.h"
#include "App/Image/PictureDescription.h"

namespace Tessellix::Heif {

// Never throws for damaged metadata (left out and said in the metadata's warnings). The alpha kind
// is left to the decode, which knows whether it decodes an alpha image.
Image::PictureDescription DescribePicture(const HeifFile& file, const CodedImage& image);

}  // namespace Tessellix::Heif
