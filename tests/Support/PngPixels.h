// Reads a PNG file as it is stored, for comparing outputs: every channel (alpha included) at the
// file's own depth. Palettes and bit depths below 8 are expanded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Tessellix::Test {

struct PngPixels {
    uint32_t width = 0;
    uint32_t height = 0;
    int channels = 0;               // 1 gray, 2 gray and alpha, 3 RGB, 4 RGBA
    int bitDepth = 0;               // 8 or 16
    std::vector<uint16_t> samples;  // row by row, channels interleaved

    uint32_t At(uint32_t x, uint32_t y, int channel) const {
        return samples[(std::size_t(y) * width + x) * std::size_t(channels) + std::size_t(channel)];
    }
};

// Fails the calling test (ADD_FAILURE) and returns an empty picture when the file cannot be read.
PngPixels ReadPngPixels(const std::string& path);

// PSNR of one channel (or of channels [first, first + count)) of two pictures of the same size
// and depth; 99 for identical ones, -1 for pictures that cannot be compared.
double ChannelPsnr(const PngPixels& a, const PngPixels& b, int first, int count);

}  // namespace Tessellix::Test
