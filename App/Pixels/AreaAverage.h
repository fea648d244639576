// Exact area averaging of small pictures: every output sample is the mean of the source area it
// covers, each source sample weighted by the part of it inside that area. It takes over from
// libswscale where libswscale's area filter is wrong: a side shrunk to one sample leaves out the first
// and last source sample (and of two, takes the second), and a side of two or three is sampled
// rather than averaged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tessellix::Pixels {

// Rows of samples in memory, `stride` bytes apart.
struct PixelRows {
    std::vector<uint8_t> bytes;
    std::size_t stride = 0;
};

// width x height pixels of `samples` interleaved samples each (8-bit when `sampleBytes` is 1,
// 16-bit in host order when 2), rows `stride` apart, shrunk to outWidth x outHeight (each at most the
// source's side, at least 1), rounded to the nearest. The output's rows are `outStride` bytes apart
// (at least outWidth pixels), with `spareRows` zeroed rows after them.
PixelRows AreaAverage(const uint8_t* data, std::ptrdiff_t stride, uint32_t width, uint32_t height,
                      int samples, int sampleBytes, uint32_t outWidth, uint32_t outHeight,
                      std::size_t outStride, uint32_t spareRows = 0);

}  // namespace Tessellix::Pixels
