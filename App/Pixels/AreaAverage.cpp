#include "App/Pixels/AreaAverage.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "App/Image/ImageError.h"

namespace Tessellix::Pixels {
namespace {

// The source samples that output sample `i` of a side shrunk from `from` to `to` covers, with their
// weights: in units of 1/to of a source sample, output sample i covers [i * from, (i + 1) * from).
struct Tap {
    uint32_t source;
    uint64_t weight;
};

std::vector<std::vector<Tap>> Taps(uint32_t from, uint32_t to) {
    std::vector<std::vector<Tap>> taps(to);
    for (uint32_t i = 0; i < to; ++i) {
        const uint64_t begin = uint64_t{i} * from;
        const uint64_t end = begin + from;
        for (uint64_t k = begin / to; k < from && k * to < end; ++k) {
            const uint64_t overlap = std::min(end, (k + 1) * to) - std::max(begin, k * to);
            if (overlap != 0) {
                taps[i].push_back({static_cast<uint32_t>(k), overlap});
            }
        }
    }
    return taps;
}

uint32_t SampleAt(const uint8_t* at, int sampleBytes) {
    if (sampleBytes == 1) {
        return *at;
    }
    uint16_t value = 0;
    std::memcpy(&value, at, 2);
    return value;
}

}  // namespace

PixelRows AreaAverage(const uint8_t* data, std::ptrdiff_t stride, uint32_t width, uint32_t height,
                      int samples, int sampleBytes, uint32_t outWidth, uint32_t outHeight,
                      std::size_t outStride, uint32_t spareRows) {
    const std::size_t pixelBytes = static_cast<std::size_t>(samples) * sampleBytes;
    if (outWidth == 0 || outHeight == 0 || outWidth > width || outHeight > height || samples < 1 ||
        (sampleBytes != 1 && sampleBytes != 2) || outStride < outWidth * pixelBytes) {
        throw Image::ImageError("invalid averaging of a " + std::to_string(width) + "x" +
                                std::to_string(height) + " picture to " + std::to_string(outWidth) + "x" +
                                std::to_string(outHeight));
    }
    const std::vector<std::vector<Tap>> across = Taps(width, outWidth);
    const std::vector<std::vector<Tap>> down = Taps(height, outHeight);
    // Each source row summed across as it is needed (a row counts in at most two output rows), in
    // units of 1/outWidth of a sample, then down in units of 1/outHeight: at most 65535 times the
    // source's area, far inside 64 bits.
    const std::size_t rowSums = std::size_t{outWidth} * samples;
    std::vector<uint64_t> acrossRow(rowSums);
    std::vector<uint64_t> sums(rowSums);
    PixelRows out;
    out.stride = outStride;
    out.bytes.assign(outStride * (std::size_t{outHeight} + spareRows), 0);
    const uint64_t whole = uint64_t{width} * height;
    for (uint32_t y = 0; y < outHeight; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        for (const Tap& rowTap : down[y]) {
            std::fill(acrossRow.begin(), acrossRow.end(), 0);
            const uint8_t* row = data + static_cast<std::ptrdiff_t>(rowTap.source) * stride;
            for (uint32_t x = 0; x < outWidth; ++x) {
                for (const Tap& tap : across[x]) {
                    const uint8_t* pixel = row + tap.source * pixelBytes;
                    for (int c = 0; c < samples; ++c) {
                        acrossRow[std::size_t{x} * samples + c] +=
                            tap.weight * SampleAt(pixel + c * sampleBytes, sampleBytes);
                    }
                }
            }
            for (std::size_t i = 0; i < rowSums; ++i) {
                sums[i] += rowTap.weight * acrossRow[i];
            }
        }
        uint8_t* row = out.bytes.data() + outStride * y;
        for (std::size_t i = 0; i < rowSums; ++i) {
            const uint64_t value = (sums[i] + whole / 2) / whole;
            if (sampleBytes == 1) {
                row[i] = static_cast<uint8_t>(value);
            } else {
                const uint16_t word = static_cast<uint16_t>(value);
                std::memcpy(row + 2 * i, &word, 2);
            }
        }
    }
    return out;
}

}  // namespace Tessellix::Pixels
