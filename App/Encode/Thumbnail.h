// The planes of a thumbnail: the picture shrunk so that its longer side is at most `longerSide`,
// each output sample the mean of the input samples its area covers (no ringing, no aliasing of fine
// texture). A picture already that small is copied as it is.
#pragma once

#include <cstdint>

#include "App/Image/YuvView.h"

namespace Tessellix::Encode {

// Keeps the layout; sizes are rounded to even where the chroma is subsampled. Throws
// std::invalid_argument for a longer side below 2.
Image::YuvImage ShrinkForThumbnail(const Image::YuvView& picture, uint32_t longerSide);

// The picture shrunk (or copied) to `width` x `height`, at most its own size and above 0, as a
// thumbnail's alpha plane is made to the thumbnail's size. Throws std::invalid_argument for
// another size.
Image::YuvImage ShrinkPicture(const Image::YuvView& picture, uint32_t width, uint32_t height);

}  // namespace Tessellix::Encode
