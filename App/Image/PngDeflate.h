// The image data of a PNG file (its IDAT stream) compressed on several threads: every row behind
// the Up filter (filter type 2), the rows cut into bands that are deflated at once, each band's
// raw deflate data ended with a sync flush so that the bands join into one zlib stream (the last
// band finishes it), the Adler-32 sums of the bands combined into the stream's checksum. Each band
// starts with an empty window, which costs a few hundred bytes per band at most.
#pragma once

#include <cstdint>
#include <vector>

#include "App/Image/RgbImage.h"

namespace Tessellix::Image {

// The zlib stream in pieces, in order: the first begins with the zlib header and the last ends
// with the checksum; written one after the other (e.g. as IDAT chunks) they form the whole stream.
// 16-bit samples are written big-endian, as PNG stores them. Throws ImageError when zlib fails.
std::vector<std::vector<uint8_t>> DeflatePngRows(const RgbImage& image, int level, unsigned threads);

}  // namespace Tessellix::Image
