// Writes decoded 8-bit YCbCr planes straight into a JPEG file (libjpeg's raw data input): a JPEG
// stores BT.601 full-range YCbCr (JFIF), so a picture coded that way needs no trip through RGB
// and back, which saves the colour conversion and the chroma resampling on both sides.
#pragma once

#include <string>

#include "App/Formats/JpegWriter.h"
#include "App/Image/YuvView.h"
#include "App/Pixels/SampleWait.h"
#include "App/Pixels/YuvToRgb.h"

namespace Tessellix::Decode {

// Whether the picture's planes are already what a JPEG stores: 8 bits, 4:2:0 or monochrome, full
// range, and (for colour) converted to RGB with the BT.601 matrix.
bool IsJpegYcbcr(const Image::YuvView& picture, const Pixels::YuvToRgbConversion& conversion);

// Throws Image::ImageError naming the file on failure. The picture must pass IsJpegYcbcr. With
// `wait`, the picture may still be decoding: each strip waits for its rows.
void WriteYuvJpegFile(const Image::YuvView& picture, const std::string& path,
                      const Formats::JpegOptions& options, const Pixels::SampleWait& wait = {});

}  // namespace Tessellix::Decode
