/*
 * Turns rows of interleaved samples into planes in integer arithmetic. The public functions all go
 * through Planes, which checks the target, allocates the result and picks the input and output
 * sample types once for the whole picture; Convert then cuts the picture into bands that run on
 * several threads. The threads share one Converter, which holds only references and constants and
 * writes straight into the result's planes. That works without locks because each band writes its
 * own rows.
 */
#include "App/Encode/RgbToYuv.h"

#include <algorithm>
#include <string>

#include "App/Image/ImageError.h"
#include "App/Pixels/RowBands.h"

namespace Tessellix::Encode {
namespace {

// Weights are scaled by 2^16, so 65536 stands for 1.0.
constexpr int kBits = 16;

// BT.601 weights in fixed point (ITU-R BT.601 with full-range scaling).
constexpr int64_t kYr = 19595, kYg = 38470, kYb = 7471;     // 0.299, 0.587, 0.114
// The luma weights add up to exactly 65536 and each chroma row to exactly 0, so white reaches the
// largest value and equal R, G and B give neutral chroma with no rounding drift. A changed weight
// has to keep these sums.
constexpr int64_t kUr = -11059, kUg = -21709, kUb = 32768;  // -0.168736, -0.331264, 0.5
constexpr int64_t kVr = 32768, kVg = -27439, kVb = -5329;   // 0.5, -0.418688, -0.081312

// Division rounding half away from zero.
int64_t RoundDiv(int64_t numerator, int64_t denominator) {
    // Integer division truncates towards zero, so half the denominator is added in the direction
    // of the sign: 3/2 gives 2 and -3/2 gives -2. The denominator must be positive.
    return (numerator + (numerator >= 0 ? denominator / 2 : -denominator / 2)) / denominator;
}

template <typename In, typename Out>
class Converter {
public:
    // Identity takes effect only with three channels and three planes; otherwise the weighted
    // conversion runs.
    Converter(const Image::RgbImage& image, Image::YuvImage& yuv, bool identity)
        : m_image(image),
          m_yuv(yuv),
          m_maxOut((int64_t{1} << yuv.layout.bitDepth) - 1),
          m_maxIn((int64_t{1} << image.BitDepth()) - 1),
          m_sameDepth(m_maxIn == m_maxOut),
          m_identity(yuv.layout.components == 3 && image.Channels() == 3 && identity) {}

    // Chroma rows [first, end) and the luma rows they cover (luma rows alone for a monochrome target).
    void ChromaBand(uint32_t first, uint32_t end) const {
        // With 4:2:0, chroma row 2 covers luma rows 4 and 5; in a picture 5 rows high, y1 is cut
        // to 5 and only row 4 is used.
        const int shiftY = m_yuv.layout.chromaShiftY;
        for (uint32_t cy = first; cy < end; ++cy) {
            const uint32_t y0 = cy << shiftY;
            const uint32_t y1 = std::min(y0 + (1u << shiftY), m_image.Height());
            for (uint32_t y = y0; y < y1; ++y) {
                LumaRow(y);
            }
            // In the identity case LumaRow has already filled planes 1 and 2, and ChromaRow would
            // overwrite them.
            if (m_yuv.layout.components == 3 && !m_identity) {
                ChromaRow(cy, y0, y1);
            }
        }
    }

private:
    const In* Source(uint32_t y) const { return reinterpret_cast<const In*>(m_image.Row(y)); }
    // The row offset is added after the cast, so it counts samples and not bytes; rows follow each
    // other without padding.
    Out* Plane(int plane, uint32_t y) const {
        return reinterpret_cast<Out*>(const_cast<uint8_t*>(m_yuv.planes[plane].data())) +
               static_cast<std::size_t>(y) * m_yuv.PlaneWidth(plane);
    }

    // A weighted sum of samples (weights scaled by 2^16) as an output sample.
    Out Luma(int64_t weighted) const {
        // At equal depths adding half and shifting is enough, as luma sums are never negative:
        // 8-bit pure red gives 19595 * 255 = 4996725, which becomes 76. Otherwise the ratio of the
        // maxima joins the same division, so the value is rounded once: 8-bit grey 128 becomes 514
        // at 10 bits.
        const int64_t value = m_sameDepth ? (weighted + (int64_t{1} << (kBits - 1))) >> kBits
                                          : RoundDiv(weighted * m_maxOut, m_maxIn << kBits);
        return static_cast<Out>(std::clamp<int64_t>(value, 0, m_maxOut));
    }
    // The weighted sum covers count pixels and may be negative, hence RoundDiv. The clamp is
    // needed: 8-bit pure blue gives 127.5, rounded to 128, and 128 + 128 = 256 is cut to 255.
    Out Chroma(int64_t weighted, int64_t count) const {
        const int64_t offset = (m_maxOut + 1) / 2;
        const int64_t value = m_sameDepth
                                  ? offset + RoundDiv(weighted, count << kBits)
                                  : offset + RoundDiv(weighted * m_maxOut, (m_maxIn * count) << kBits);
        return static_cast<Out>(std::clamp<int64_t>(value, 0, m_maxOut));
    }

    void LumaRow(uint32_t y) const {
        const In* row = Source(y);
        Out* out = Plane(0, y);
        const uint32_t width = m_image.Width();
        if (m_image.Channels() == 1) {
            for (uint32_t x = 0; x < width; ++x) {
                out[x] = Luma(static_cast<int64_t>(row[x]) << kBits);
            }
            return;
        }
        // All three planes are written at the luma row's index and width, which holds only for a
        // layout without chroma shifts, as RgbToGbr asks for.
        if (m_identity) {
            // H.273's identity matrix: G, B and R in the Y, Cb and Cr planes.
            Out* blue = Plane(1, y);
            Out* red = Plane(2, y);
            for (uint32_t x = 0; x < width; ++x) {
                out[x] = Luma(static_cast<int64_t>(row[3 * x + 1]) << kBits);
                blue[x] = Luma(static_cast<int64_t>(row[3 * x + 2]) << kBits);
                red[x] = Luma(static_cast<int64_t>(row[3 * x]) << kBits);
            }
            return;
        }
        for (uint32_t x = 0; x < width; ++x) {
            out[x] = Luma(kYr * row[3 * x] + kYg * row[3 * x + 1] + kYb * row[3 * x + 2]);
        }
    }

    void ChromaRow(uint32_t cy, uint32_t y0, uint32_t y1) const {
        Out* cb = Plane(1, cy);
        Out* cr = Plane(2, cy);
        const uint32_t chromaWidth = m_yuv.PlaneWidth(1);
        if (m_image.Channels() == 1) {
            std::fill(cb, cb + chromaWidth, static_cast<Out>((m_maxOut + 1) / 2));
            std::fill(cr, cr + chromaWidth, static_cast<Out>((m_maxOut + 1) / 2));
            return;
        }
        const int shiftX = m_yuv.layout.chromaShiftX;
        for (uint32_t cx = 0; cx < chromaWidth; ++cx) {
            const uint32_t x0 = cx << shiftX;
            // At an odd right edge the block is narrower, and count below shrinks with it, so the
            // mean is not pulled towards zero.
            const uint32_t x1 = std::min(x0 + (1u << shiftX), m_image.Width());
            int64_t sum[3] = {0, 0, 0};
            for (uint32_t y = y0; y < y1; ++y) {
                const In* row = Source(y);
                for (uint32_t x = x0; x < x1; ++x) {
                    for (int c = 0; c < 3; ++c) {
                        sum[c] += row[3 * x + c];
                    }
                }
            }
            // The weights are applied to the block's sums, so the count divides once at the end.
            const int64_t count = static_cast<int64_t>(y1 - y0) * (x1 - x0);
            cb[cx] = Chroma(kUr * sum[0] + kUg * sum[1] + kUb * sum[2], count);
            cr[cx] = Chroma(kVr * sum[0] + kVg * sum[1] + kVb * sum[2], count);
        }
    }

    const Image::RgbImage& m_image;
    Image::YuvImage& m_yuv;
    int64_t m_maxOut;
    int64_t m_maxIn;
    bool m_sameDepth;
    bool m_identity;
};

template <typename In, typename Out>
void Convert(const Image::RgbImage& image, Image::YuvImage& yuv, bool identity, unsigned threads) {
    const Converter<In, Out> converter(image, yuv, identity);
    // Bands are counted in chroma rows so that the luma rows under one chroma row stay in one
    // band. A monochrome target has no chroma plane to count, so its bands are picture rows.
    const uint32_t bands = yuv.layout.components == 3 ? yuv.PlaneHeight(1) : image.Height();
    Pixels::ForEachRowBand(bands, threads,
                           [&](uint32_t first, uint32_t end) { converter.ChromaBand(first, end); });
}

Image::YuvImage Planes(const Image::RgbImage& image, const Image::YuvLayout& target, bool identity,
                       unsigned threads) {
    const std::optional<Image::YuvLayout> converted = Image::ConvertedLayout(target, true);
    if (!converted || target.bitDepth < 8 || target.bitDepth > 16) {
        throw Image::ImageError("cannot convert a picture to " + std::to_string(target.components) +
                                " planes of " + std::to_string(target.bitDepth) + " bits");
    }
    // From here on the converted layout counts, not the caller's target.
    const Image::YuvLayout layout = *converted;
    Image::YuvImage yuv = Image::YuvImage::Allocate(layout, image.Width(), image.Height());
    // Samples above 8 bits take two bytes, so 10-bit output uses uint16_t too. The types must
    // match the buffers, which Converter reinterprets without a check.
    const bool wideIn = image.BitDepth() > 8;
    const bool wideOut = layout.bitDepth > 8;
    if (wideIn && wideOut) {
        Convert<uint16_t, uint16_t>(image, yuv, identity, threads);
    } else if (wideIn) {
        Convert<uint16_t, uint8_t>(image, yuv, identity, threads);
    } else if (wideOut) {
        Convert<uint8_t, uint16_t>(image, yuv, identity, threads);
    } else {
        Convert<uint8_t, uint8_t>(image, yuv, identity, threads);
    }
    return yuv;
}

}  // namespace

Image::YuvImage RgbToYuv(const Image::RgbImage& image, const Image::YuvLayout& target, unsigned threads) {
    return Planes(image, target, false, threads);
}

Image::YuvImage RgbToGbr(const Image::RgbImage& image, int bitDepth, unsigned threads) {
    // Without this check a gray picture would fall back to the weighted path and come out as luma
    // with neutral chroma, not as G, B and R.
    if (image.Channels() != 3) {
        throw Image::ImageError("only an RGB picture has G, B and R planes");
    }
    return Planes(image, Image::YuvLayout{3, 0, 0, bitDepth, true}, true, threads);
}

Image::YuvImage RgbToYuv420(const Image::RgbImage& image, unsigned threads) {
    // RgbToYuv would accept a 16-bit picture and rescale it, so the refusal has to happen here.
    if (image.BitDepth() != 8) {
        throw Image::ImageError("the encoder takes 8-bit pictures");
    }
    return RgbToYuv(image, Image::YuvLayout{}, threads);
}

}  // namespace Tessellix::Encode
