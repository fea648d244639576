// Display transforms of a HEIF image item (ISO/IEC 23008-12 6.5.9 to 6.5.12), applied to a decoded
// RGB picture one after the other in the order the file associates them.
//
// - clap: the clean aperture is a window of clapWidth x clapHeight centred on the picture's centre
//   moved by (horizOff, vertOff), all fractions. The window's size is rounded to the nearest whole
//   pixel (halves up), and so is its left edge horizOff + (width - size) / 2 (likewise the top), as
//   libheif does. A window that is empty, has a zero denominator, or reaches outside the picture is
//   refused.
// - irot: rotation anticlockwise by 90, 180 or 270 degrees.
// - imir: axis 0 exchanges the top and bottom parts of the picture, axis 1 the left and right
//   parts. The 2017 text of ISO/IEC 23008-12 spoke of a "vertical (axis = 0)" axis, which readers
//   took both ways; the later edition settles it as above, and so do libheif (heif-convert), Apple's
//   phones and libavif, so files in the wild expect it.
#pragma once

#include <cstdint>
#include <vector>

#include "App/Image/DisplayTransform.h"
#include "App/Image/RgbImage.h"

namespace Tessellix::Pixels {

struct CropRectangle {
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// The pixels that a clean aperture keeps of a width x height picture; throws ImageError when the
// window is not inside the picture.
CropRectangle ClapRectangle(const Image::CleanAperture& clap, uint32_t width, uint32_t height);

struct PictureSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// The size a width x height picture is shown at once `transforms` are applied in order, as
// ApplyTransforms would leave it: a clean aperture cuts the picture as the transforms before it
// left it, a quarter turn exchanges the sides. A picture of no size (an item without 'ispe') stays of
// no size. Throws ImageError for a clean aperture outside the picture.
PictureSize DisplaySize(uint32_t width, uint32_t height,
                        const std::vector<Image::DisplayTransform>& transforms);

// Throws ImageError for an invalid clap, an angle other than 0, 90, 180, 270 or an axis other than
// 0 and 1. `threads` 0 uses one per core.
Image::RgbImage ApplyTransform(const Image::RgbImage& image, const Image::DisplayTransform& transform,
                               unsigned threads = 0);
Image::RgbImage ApplyTransforms(Image::RgbImage image, const std::vector<Image::DisplayTransform>& transforms,
                                unsigned threads = 0);

}  // namespace Tessellix::Pixels
