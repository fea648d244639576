// Converts an RGB (or gray) picture to YUV for encoding: BT.601 matrix, full range (what the file's
// 'colr' nclx then states: matrix 6, full range), chroma taken as the mean of each block of 2x2
// (4:2:0) or 2x1 (4:2:2) pixels (of the pixels inside the picture at an odd edge), fixed point with
// rounding. Samples are rescaled from the picture's depth (8 or 16 bits) to the target's (8 to 16)
// by the ratio of the largest values, so white stays white. Gray pictures keep their values as luma
// with neutral chroma; to a monochrome target an RGB picture gives its luma.
#pragma once

#include "App/Image/RgbImage.h"
#include "App/Image/YuvView.h"

namespace Tessellix::Encode {

// `target`: components 1 or 3, chroma shifts (1, 1), (1, 0) or (0, 0), depth 8 to 16 (its range is
// ignored; the result is full range). Throws Image::ImageError for another target. `threads` 0 uses
// one per core.
Image::YuvImage RgbToYuv(const Image::RgbImage& image, const Image::YuvLayout& target, unsigned threads = 0);

// An RGB picture's samples unconverted, as H.273's identity matrix (code 0) stores them: 4:4:4
// planes of G, B and R in the Y, Cb and Cr places, rescaled to `bitDepth` (8 to 16) as above, so
// a picture of the target's depth keeps every sample. Throws Image::ImageError for a gray picture.
Image::YuvImage RgbToGbr(const Image::RgbImage& image, int bitDepth, unsigned threads = 0);

// 8-bit 4:2:0. Throws Image::ImageError for a picture that is not 8-bit.
Image::YuvImage RgbToYuv420(const Image::RgbImage& image, unsigned threads = 0);

}  // namespace Tessellix::Encode
