// Converts an 8-bit RGB (or gray) picture to 8-bit YUV 4:2:0 for encoding: BT.601 matrix, full
// range (what the file's 'colr' nclx then states: matrix 6, full range), chroma taken as the mean of
// each 2x2 block (of the pixels inside the picture at an odd edge), fixed point with rounding.
// Gray pictures keep their values as luma with neutral chroma.
#pragma once

#include "App/Image/RgbImage.h"
#include "App/Image/YuvView.h"

namespace Tessellix::Encode {

// Throws Image::ImageError for a picture that is not 8-bit. `threads` 0 uses one per core.
Image::YuvImage RgbToYuv420(const Image::RgbImage& image, unsigned threads = 0);

}  // namespace Tessellix::Encode
