// Reads a PNG file into an 8-bit RGB or gray picture for encoding: palettes are expanded, 16-bit
// samples reduced to 8 bits and alpha dropped (the encoder stores no alpha plane).
#pragma once

#include <string>

#include "App/Image/RgbImage.h"

namespace Tessellix::Image {

// Throws ImageError naming the file when it cannot be read or is not a valid PNG.
RgbImage ReadPngFile(const std::string& path);

}  // namespace Tessellix::Image
