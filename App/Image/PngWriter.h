// Writes an RGB or gray picture of 8 or 16 bits as a PNG file with libpng.
//
// Decoded photos are large, so the writer favours speed over size: zlib level 1 by default with
// the Up filter on every row. On decoded phone photos that is about a third faster than level 2
// with libpng's adaptive filter choice, and the files come out no more than a few per cent larger
// (the adaptive search often picks worse than Up alone on such content). An ICC profile, when given, goes into an iCCP chunk; a profile that libpng
// finds unusable for the picture (e.g. a gray profile on an RGB picture) is left out rather than
// failing the whole file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "App/Image/AtomicFile.h"
#include "App/Image/RgbImage.h"

namespace Tessellix::Image {

struct PngOptions {
    int compressionLevel = 1;  // zlib level, 0 to 9
    std::vector<uint8_t> icc;  // empty: no iCCP chunk
};

// Throws ImageError naming the file when libpng fails.
void WritePng(const RgbImage& image, AtomicFile& file, const PngOptions& options = {});
void WritePngFile(const RgbImage& image, const std::string& path, const PngOptions& options = {});

}  // namespace Tessellix::Image
