#include "App/Pixels/AreaAverage.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "App/Image/ImageError.h"

namespace Tessellix::Pixels {
namespace {

// The source samples that output sample `i` of a side shrunk from `from` to `to` covers: in units
// of 1/to of a source sample, output sample i covers [i * from, (i + 1) * from), so that it takes
// samples [begin, end), the first with `firstWeight`, the last with `lastWeight` and those between
// whole, with weight `to` (one sample alone takes `firstWeight`).
struct Span {
    uint32_t begin = 0;
    uint32_t end = 0;
    uint64_t firstWeight = 0;
    uint64_t lastWeight = 0;
};

std::vector<Span> Spans(uint32_t from, uint32_t to) {
    std::vector<Span> spans(to);
    for (uint32_t i = 0; i < to; ++i) {
        const uint64_t begin = uint64_t{i} * from;
        const uint64_t end = begin + from;
        Span& span = spans[i];
        span.begin = static_cast<uint32_t>(begin / to);
        span.end = static_cast<uint32_t>(std::min<uint64_t>(from, (end + to - 1) / to));
        span.firstWeight = std::min(end, (uint64_t{span.begin} + 1) * to) - begin;
        span.lastWeight = end - std::max(begin, (uint64_t{span.end} - 1) * to);
    }
    return spans;
}

uint32_t SampleAt(const uint8_t* at, int sampleBytes) {
    if (sampleBytes == 1) {
        return *at;
    }
    uint16_t value = 0;
    std::memcpy(&value, at, 2);
    return value;
}

// One source row summed across into `acrossRow`, in units of 1/outWidth of a sample; the sample
// size fixed at compile time, as this loop reads every sample of the picture.
template <int kSampleBytes>
void SumAcross(const uint8_t* row, const std::vector<Span>& across, int samples, std::size_t pixelBytes,
               uint64_t outWidth, std::vector<uint64_t>& acrossRow) {
    for (std::size_t x = 0; x < across.size(); ++x) {
        const Span& span = across[x];
        for (int c = 0; c < samples; ++c) {
            const uint8_t* at = row + c * kSampleBytes;
            uint64_t inner = 0;
            for (uint32_t k = span.begin + 1; k + 1 < span.end; ++k) {
                inner += SampleAt(at + std::size_t{k} * pixelBytes, kSampleBytes);
            }
            uint64_t sum =
                span.firstWeight * SampleAt(at + std::size_t{span.begin} * pixelBytes, kSampleBytes) +
                inner * outWidth;
            if (span.end - span.begin > 1) {
                sum += span.lastWeight * SampleAt(at + std::size_t{span.end - 1} * pixelBytes, kSampleBytes);
            }
            acrossRow[x * samples + c] = sum;
        }
    }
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
    const std::vector<Span> across = Spans(width, outWidth);
    const std::vector<Span> down = Spans(height, outHeight);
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
        const Span& span = down[y];
        for (uint32_t k = span.begin; k < span.end; ++k) {
            const uint8_t* row = data + static_cast<std::ptrdiff_t>(k) * stride;
            if (sampleBytes == 1) {
                SumAcross<1>(row, across, samples, pixelBytes, outWidth, acrossRow);
            } else {
                SumAcross<2>(row, across, samples, pixelBytes, outWidth, acrossRow);
            }
            const uint64_t weight = k == span.begin     ? span.firstWeight
                                    : k + 1 == span.end ? span.lastWeight
                                                        : uint64_t{outHeight};
            for (std::size_t i = 0; i < rowSums; ++i) {
                sums[i] += weight * acrossRow[i];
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
