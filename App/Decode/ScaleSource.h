// The gallery fast path of scaled output: a photo's thumbnail that is at least as large as the
// requested output is decoded instead of the photo, which costs a fraction of the time and memory.
#pragma once

#include "App/Heif/HeifFile.h"
#include "App/Pixels/ScalePlan.h"

namespace Tessellix::Decode {

struct ScaleSource {
    Heif::ItemId item = 0;
    Pixels::ScaleRequest request;  // for a thumbnail: exactly the size the image itself would give
};

// The smallest HEVC-coded thumbnail ('thmb') of `image` that gives at least the output size that
// `request` asks of the image itself (both seen with their own display transforms when
// `transformed`, as coded otherwise), and whose shape matches the image's to within 2 percent; `image` itself
// and `request` when there is none. Thumbnails that cannot be described are passed over.
ScaleSource ImageForScaledOutput(const Heif::HeifFile& file, Heif::ItemId image,
                                 const Pixels::ScaleRequest& request, bool transformed);

}  // namespace Tessellix::Decode
