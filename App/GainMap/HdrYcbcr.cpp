/*
 * Codes a 16-bit PQ picture as planar narrow-range Y'CbCr. PqToYcbcr refuses targets it cannot
 * serve, allocates the planes, and hands ranges of rows to Converter::Band on the worker threads.
 * A band reads the shared source and writes just the luma and chroma rows it covers, so separate
 * ranges never touch the same samples. A pixel passes from Signal through the matrix, then through
 * NarrowLuma or NarrowChroma for the scale, and last through Code, which makes it an integer.
 */
#include "App/GainMap/HdrYcbcr.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "App/Image/ImageError.h"
#include "App/Pixels/RowBands.h"

namespace Tessellix::GainMap {
namespace {

constexpr double kKr = 0.2627;
constexpr double kKb = 0.0593;
constexpr double kKg = 1 - kKr - kKb;

// Rounds to the nearest code and clamps to the full range of the depth (0 to 1023 at 10 bits), not
// to the narrow range.
uint16_t Code(double value, int bitDepth) {
    return static_cast<uint16_t>(std::clamp(std::lround(value), 0L, (1L << bitDepth) - 1));
}

class Converter {
public:
    Converter(const Image::RgbImage& pq, Image::YuvImage& yuv) : m_pq(pq), m_yuv(yuv) {}

    // Chroma rows [first, end) and the luma rows they cover (luma rows alone without chroma).
    void Band(uint32_t first, uint32_t end) const {
        // Without chroma planes the band counts luma rows, so the chroma shift must not apply.
        const int shiftY = m_yuv.layout.components == 3 ? m_yuv.layout.chromaShiftY : 0;
        for (uint32_t cy = first; cy < end; ++cy) {
            const uint32_t y0 = cy << shiftY;
            // The last block is cut at the picture's edge: with 5 rows in 4:2:0, chroma row 2
            // covers luma row 4 alone.
            const uint32_t y1 = std::min(y0 + (1u << shiftY), m_pq.Height());
            for (uint32_t y = y0; y < y1; ++y) {
                LumaRow(y);
            }
            if (m_yuv.layout.components == 3) {
                ChromaRow(cy, y0, y1);
            }
        }
    }

private:
    // Rows follow each other without padding; the offset is added after the cast, so it counts
    // 16-bit samples, not bytes.
    uint16_t* Plane(int plane, uint32_t y) const {
        return reinterpret_cast<uint16_t*>(const_cast<uint8_t*>(m_yuv.planes[plane].data())) +
               static_cast<std::size_t>(y) * m_yuv.PlaneWidth(plane);
    }
    // R', G' and B' of a pixel, 0 to 1.
    void Signal(uint32_t x, uint32_t y, double rgb[3]) const {
        const uint16_t* row = m_pq.Row16(y);
        for (int c = 0; c < 3; ++c) {
            // Grey repeats its first channel as R', G' and B'. The three weights add up to 1, so
            // luma equals the signal and chroma comes out as 0.
            rgb[c] = row[std::size_t(x) * m_pq.Channels() + (m_pq.Channels() >= 3 ? c : 0)] / 65535.0;
        }
    }

    void LumaRow(uint32_t y) const {
        uint16_t* out = Plane(0, y);
        double rgb[3];
        for (uint32_t x = 0; x < m_pq.Width(); ++x) {
            Signal(x, y, rgb);
            out[x] = Code(NarrowLuma(kKr * rgb[0] + kKg * rgb[1] + kKb * rgb[2], m_yuv.layout.bitDepth),
                          m_yuv.layout.bitDepth);
        }
    }

    // The matrix is linear: the block's mean R'G'B' gives the mean of its pixels' Cb and Cr.
    void ChromaRow(uint32_t cy, uint32_t y0, uint32_t y1) const {
        uint16_t* cb = Plane(1, cy);
        uint16_t* cr = Plane(2, cy);
        const int shiftX = m_yuv.layout.chromaShiftX;
        const int depth = m_yuv.layout.bitDepth;
        for (uint32_t cx = 0; cx < m_yuv.PlaneWidth(1); ++cx) {
            const uint32_t x0 = cx << shiftX;
            const uint32_t x1 = std::min(x0 + (1u << shiftX), m_pq.Width());
            double mean[3] = {0, 0, 0}, rgb[3];
            for (uint32_t y = y0; y < y1; ++y) {
                for (uint32_t x = x0; x < x1; ++x) {
                    Signal(x, y, rgb);
                    for (int c = 0; c < 3; ++c) {
                        mean[c] += rgb[c];
                    }
                }
            }
            // Counts the pixels summed, not the nominal block: a corner block cut to one pixel
            // divides by 1, not 4.
            const double count = double(y1 - y0) * (x1 - x0);
            const double luma = (kKr * mean[0] + kKg * mean[1] + kKb * mean[2]) / count;
            // Pure blue has a luma of 0.0593, so B' - Y' is 0.9407, and dividing by 1.8814 gives
            // 0.5, the top of NarrowChroma's range.
            cb[cx] = Code(NarrowChroma((mean[2] / count - luma) / (2 * (1 - kKb)), depth), depth);
            cr[cx] = Code(NarrowChroma((mean[0] / count - luma) / (2 * (1 - kKr)), depth), depth);
        }
    }

    const Image::RgbImage& m_pq;
    Image::YuvImage& m_yuv;
};

}  // namespace

double NarrowLuma(double signal, int bitDepth) {
    // The 8-bit formula scaled up: at 10 bits the factor is 4, so a signal of 1 gives 235 * 4 =
    // 940. A depth below 8 would make the shift negative.
    return (219 * signal + 16) * double(1 << (bitDepth - 8));
}

double NarrowChroma(double signal, int bitDepth) {
    return (224 * signal + 128) * double(1 << (bitDepth - 8));
}

Image::YuvImage PqToYcbcr(const Image::RgbImage& pq, const Image::YuvLayout& target, unsigned threads) {
    const std::optional<Image::YuvLayout> converted = Image::ConvertedLayout(target, false);
    if (!converted || (target.bitDepth != 10 && target.bitDepth != 12) || pq.BitDepth() != 16) {
        throw Image::ImageError("cannot code an HDR picture as " + std::to_string(target.components) +
                                " planes of " + std::to_string(target.bitDepth) + " bits");
    }
    const Image::YuvLayout layout = *converted;
    Image::YuvImage yuv = Image::YuvImage::Allocate(layout, pq.Width(), pq.Height());
    const Converter converter(pq, yuv);
    // Work is split by chroma rows where there are any, so that no 4:2:0 block is shared between
    // two bands.
    const uint32_t bands = layout.components == 3 ? yuv.PlaneHeight(1) : pq.Height();
    Pixels::ForEachRowBand(bands, threads, [&](uint32_t first, uint32_t end) { converter.Band(first, end); });
    return yuv;
}

}  // namespace Tessellix::GainMap
