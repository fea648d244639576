// The image data of a PNG file (its IDAT stream) compressed on several threads: every row behind
// the Up filter (filter type 2), the rows cut into bands that are deflated at once, each band's
// raw deflate data ended with a sync flush so that the bands join into one zlib stream (the last
// band finishes it), the Adler-32 sums of the bands combined into the stream's checksum. Each band
// starts with an empty window, which costs a few hundred bytes per band at most.
#pragma once

#include <cstdint>
#include <vector>

#include "App/Image/RgbImage.h"

namespace Tessellix::Formats {

// zlib's header for deflate with a 32 KiB window, the stream's first two bytes.
constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};

// One band's share of the stream: raw deflate data, and the Adler-32 sum and length of the
// filtered bytes it codes (to combine into the stream's checksum).
struct DeflatedRows {
    std::vector<uint8_t> deflated;
    unsigned long adler = 1;
    uint64_t length = 0;
};

// Filters and deflates rows [first, end) of `image` (row first - 1, when there is one, is the Up
// filter's previous row) into `band`; the band ends with a sync flush, or finishes the deflate
// stream when `last`.
void DeflatePngBand(const Image::RgbImage& image, int level, uint32_t first, uint32_t end, bool last,
                    DeflatedRows& band);

void PutBigEndian32(std::vector<uint8_t>& out, uint32_t value);

}  // namespace Tessellix::Formats
