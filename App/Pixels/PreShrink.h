// The cheap first step of a preview: a YUV picture shrunk plane by plane, in its own layout, by
// exact area averaging, to twice the preview's size; only that picture is then converted to RGB
// and scaled the rest of the way with care.
#pragma once

#include <cstdint>

#include "App/Image/YuvView.h"
#include "App/Pixels/Transforms.h"

namespace Tessellix::Pixels {

// The size to shrink `crop` to first for an outWidth x outHeight output: twice the output each
// way; nothing (0 x 0) where the reduction is less than four times, which the scaler does alone.
struct PreShrinkSize {
    uint32_t width = 0;
    uint32_t height = 0;
};
PreShrinkSize PreShrinkSizeFor(const CropRectangle& crop, uint32_t outWidth, uint32_t outHeight);

// `crop` of the picture (its origin taken down to the chroma grid) shrunk to width x height luma
// samples, each plane by exact area averaging; the same layout. Throws ImageError.
Image::YuvImage PreShrink(const Image::YuvView& picture, const CropRectangle& crop, uint32_t width,
                          uint32_t height);

}  // namespace Tessellix::Pixels
