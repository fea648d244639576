// Reads a JPEG file into an 8-bit RGB or gray picture for encoding (CMYK files are refused).
#pragma once

#include <string>

#include "App/Image/RgbImage.h"

namespace Tessellix::Image {

// Throws ImageError naming the file when it cannot be read or decoded.
RgbImage ReadJpegFile(const std::string& path);

}  // namespace Tessellix::Image
