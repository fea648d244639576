// Encodes a picture file (PNG, JPEG or Y4M, told apart by their first bytes) as a HEIF grid image:
// RGB pictures become BT.601 full-range YUV 4:2:0; Y4M pictures must be 8-bit 4:2:0 and keep their
// samples and range (their matrix is taken to be BT.601). The picture is cut into tiles of the
// given size, the last column and row padded by repetition, and the grid's output size cuts the
// padding off again.
#pragma once

#include <cstdint>
#include <string>

#include "App/Encode/HeifWriter.h"
#include "App/Image/YuvView.h"

namespace Tessellix::Encode {

struct EncodeOptions {
    uint32_t tileSize = 512;  // even, 16 to 8192
    int quality = 50;         // 0 to 100
};

struct EncodeSummary {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t columns = 0;
    uint32_t rows = 0;
    uint64_t fileSize = 0;
};

// Encodes 8-bit 4:2:0 planes into a grid image described as `colour`. Throws std::invalid_argument
// for a bad tile size or a picture needing more than 256 tiles across or down, and
// std::runtime_error when the encoder fails.
GridImage EncodeGrid(const Image::YuvView& picture, const EncodeOptions& options,
                     const Heif::HeifColour& colour);

// Reads `input`, encodes it and writes `output` atomically. Throws Image::ImageError for a file
// that cannot be read or written, and what EncodeGrid throws.
EncodeSummary EncodeImageFile(const std::string& input, const std::string& output,
                              const EncodeOptions& options);

}  // namespace Tessellix::Encode
