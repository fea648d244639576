// The metadata items that describe an image item ('cdsc' references to it, ISO/IEC 23008-12 6.4.2
// and annex A): an 'Exif' item and an XMP item ('mime' of content type "application/rdf+xml").
#pragma once

#include "App/Heif/HeifFile.h"
#include "App/Metadata/ImageMetadata.h"

namespace Tessellix::Heif {

// The first EXIF and the first XMP item of `image`, in 'iinf' order; a thumbnail without metadata of
// its own has that of the image it stands for. Never throws for damaged metadata: an item that
// cannot be read is left out and said in the result's warnings.
Metadata::ImageMetadata ReadHeifMetadata(const HeifFile& file, ItemId image);

}  // namespace Tessellix::Heif
