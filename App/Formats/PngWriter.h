// Writes an RGB or gray picture of 8 or 16 bits, with or without alpha, as a PNG file with libpng.
//
// Decoded photos are large, so the writer favours speed over size: zlib level 1 by default with
// the Up filter on every row, compressed in strips of rows on several threads (see PngDeflate.h)
// and written strip by strip as they are done; libpng writes the header chunks. On decoded phone photos Up
// alone gives smaller files than libpng's adaptive filter choice, at a fraction of its cost. An ICC profile,
// when given, goes into an iCCP chunk; a profile that libpng finds unusable for the picture (e.g. a gray
// profile on an RGB picture) is left out rather than failing the whole file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "App/Files/AtomicFile.h"
#include "App/Formats/OutputMetadata.h"
#include "App/Image/RgbImage.h"
#include "App/Pixels/RgbRows.h"

namespace Tessellix::Formats {

struct PngOptions {
    int compressionLevel = 1;  // zlib level, 0 to 9
    std::vector<uint8_t> icc;  // empty: no iCCP chunk
    unsigned threads = 0;      // compression threads; 0: the CPUs this process may use
    // Written after the header chunks, before the image data (metadata, cICP).
    std::vector<PngChunk> chunks = {};
};

// Throws ImageError naming the file when libpng fails.
void WritePng(const Image::RgbImage& image, Files::AtomicFile& file, const PngOptions& options = {});
void WritePngFile(const Image::RgbImage& image, const std::string& path, const PngOptions& options = {});
// The same from rows made band by band: the RGB picture is never held whole.
void WritePng(const Pixels::RgbRows& rows, Files::AtomicFile& file, const PngOptions& options = {});
void WritePngFile(const Pixels::RgbRows& rows, const std::string& path, const PngOptions& options = {});

}  // namespace Tessellix::Formats
