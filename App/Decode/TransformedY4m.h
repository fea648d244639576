// Writes a YUV picture as Y4M with its display transforms (clap, irot, imir, in file order) applied
// to the planes themselves, streamed in bands of rows: the transformed picture is never held whole,
// so a large picture costs its own memory and a band, not a second copy.
//
// Every plane is transformed at its own resolution, so no sample is interpolated. What cannot be
// done exactly on subsampled chroma is refused with ImageError: a clean aperture whose left or top
// edge falls between two chroma samples, and a quarter turn of a picture whose horizontal and
// vertical subsampling differ (4:2:2, 4:1:1, 4:4:0). `threads` fill the rows (0: one per core).
#pragma once

#include <string>
#include <vector>

#include "App/Heif/HeifModel.h"
#include "App/Image/YuvView.h"

namespace Tessellix::Decode {

void WriteTransformedY4mFile(const Image::YuvView& picture,
                             const std::vector<Heif::HeifTransform>& transforms, const std::string& path,
                             unsigned threads = 0);

}  // namespace Tessellix::Decode
