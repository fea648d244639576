/*
 * Converts planar YUV or gray samples to interleaved RGB or gray with a fixed-point matrix.
 * BuildMatrix folds the colour matrix, the range and the bit depths into integers once per call,
 * and WithTypes then picks sample and output types so that the inner loops are compiled for them.
 * Rows go either in picture order, with chroma upsampled one row at a time, or through a mapping
 * that places the picture while it is converted; both end in ColourPixel or GrayPixel. The matrix
 * and the output type must stand for the same output depth, because both choose the number of
 * fraction bits from it.
 */
#include "App/Pixels/YuvToRgb.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

#include "App/Image/H273.h"
#include "App/Image/ImageError.h"
#include "App/Pixels/RowBands.h"

namespace Tessellix::Pixels {
namespace {

constexpr int kFractionBits = 16;
// Deeper samples take more: with 16 bits, 12-bit samples scaled to 16 bits miss the nearest value
// for a few samples (2321 gives 37144, not 37145), which a lossless picture cannot afford.
constexpr int kWideFractionBits = 24;

// By the output's depth: the matrix is built and applied with the same number.
constexpr int FractionBitsFor(int outputDepth) {
    return outputDepth > 8 ? kWideFractionBits : kFractionBits;
}

}  // namespace

LumaWeights LumaWeightsOf(int matrix) {
    switch (matrix) {
        case Image::H273::kMatrixBt709:
            return {0.2126, 0.0722};
        case Image::H273::kMatrixFcc:
            return {0.30, 0.11};
        case Image::H273::kMatrixSmpte240m:
            return {0.212, 0.087};
        case Image::H273::kMatrixBt2020Ncl:
        case Image::H273::kMatrixBt2020Cl:
            return {0.2627, 0.0593};
        default:
            return {0.299, 0.114};
    }
}

namespace {

// out[c] = (sum over planes p of m[c][p] * (sample[p] - offset[p]) + rounding) >> the fraction bits.
struct FixedMatrix {
    // Rows are output channels, columns planes. 64 bits are needed: widening full-range 8-bit
    // samples to 16 bits scales by 257, and 257 * 2^24 is past int32_t.
    int64_t m[3][3] = {};
    // Luma's own scale, for gray pictures: whatever the matrix, their one plane is luma (the
    // identity matrix has no luma column to take it from).
    int64_t gray = 0;
    int32_t offset[3] = {};
    int32_t outMax = 255;
};

FixedMatrix BuildMatrix(int matrix, bool fullRange, int bitDepth, int outMax) {
    // For 10 bits this is 4: limited luma spans 876 steps from 64 and limited chroma 896 steps
    // around 512, while full range spans 1023. The bit depth must be at least 8, or the shifts go
    // negative.
    const double depthScale = static_cast<double>(1 << (bitDepth - 8));
    const double lumaRange = fullRange ? (1 << bitDepth) - 1 : 219.0 * depthScale;
    const double chromaRange = fullRange ? (1 << bitDepth) - 1 : 224.0 * depthScale;
    const int32_t lumaOffset = fullRange ? 0 : 16 << (bitDepth - 8);
    const int32_t chromaOffset = 1 << (bitDepth - 1);
    // For limited 8-bit luma and 8-bit output this is 255 / 219, stored as 76309; luma 235 gives
    // (219 * 76309 + 32768) >> 16 = 255.
    const double ys = outMax / lumaRange;
    const double cs = outMax / chromaRange;

    double m[3][3] = {};
    FixedMatrix fixed;
    fixed.outMax = outMax;
    if (matrix == Image::H273::kMatrixIdentity) {
        // Identity: Y carries G, Cb carries B, Cr carries R, all scaled like luma.
        m[0][2] = ys;
        m[1][0] = ys;
        m[2][1] = ys;
        fixed.offset[0] = fixed.offset[1] = fixed.offset[2] = lumaOffset;
    } else {
        const LumaWeights w = LumaWeightsOf(matrix);
        const double kg = 1.0 - w.kr - w.kb;
        m[0][0] = m[1][0] = m[2][0] = ys;
        m[0][2] = 2.0 * (1.0 - w.kr) * cs;
        // Green is not coded: it follows from luma = kr * R + kg * G + kb * B, hence the division
        // by kg. For full-range BT.601 at equal depths, Cb counts -0.344 and Cr -0.714.
        m[1][1] = -2.0 * w.kb * (1.0 - w.kb) / kg * cs;
        m[1][2] = -2.0 * w.kr * (1.0 - w.kr) / kg * cs;
        m[2][1] = 2.0 * (1.0 - w.kb) * cs;
        fixed.offset[0] = lumaOffset;
        fixed.offset[1] = fixed.offset[2] = chromaOffset;
    }
    const double one = static_cast<double>(int64_t{1} << FractionBitsFor(outMax > 255 ? 16 : 8));
    for (int c = 0; c < 3; ++c) {
        for (int p = 0; p < 3; ++p) {
            fixed.m[c][p] = std::llround(m[c][p] * one);
        }
    }
    fixed.gray = std::llround(ys * one);
    return fixed;
}

template <typename Sample>
const Sample* SampleRow(const Image::PlaneView& plane, uint32_t y) {
    return reinterpret_cast<const Sample*>(plane.Row(y));
}

// One chroma plane brought to luma resolution for one output row.
template <typename Sample>
class ChromaRowUpsampler {
public:
    // Filtering applies to an axis halved 2:1; an axis of full or quarter resolution repeats
    // samples even in Bilinear mode. The row buffers are allocated once and reused.
    ChromaRowUpsampler(const Image::PlaneView& plane, const Image::YuvLayout& layout, uint32_t width,
                       ChromaUpsampling mode)
        : m_plane(plane),
          m_shiftX(layout.chromaShiftX),
          m_shiftY(layout.chromaShiftY),
          m_filterX(mode == ChromaUpsampling::Bilinear && m_shiftX == 1),
          m_filterY(mode == ChromaUpsampling::Bilinear && m_shiftY == 1),
          m_vertical(plane.width),
          m_row(width) {}

    // Blends vertically into m_vertical, then spreads that row horizontally into m_row. The
    // pointer returned is valid until the next call overwrites the row, so Cb and Cr need an
    // upsampler each.
    const int32_t* Upsample(uint32_t y) {
        const uint32_t chromaY = y >> m_shiftY;
        const Sample* centre = SampleRow<Sample>(m_plane, chromaY);
        const uint32_t cw = m_plane.width;
        if (m_filterY) {
            // Odd rows lean on the chroma row below, even rows on the one above: y = 4 blends rows
            // 2 and 1, y = 5 rows 2 and 3. At the picture's edges the neighbour is the row itself,
            // and 3c + c is still 4c.
            const uint32_t neighbourY =
                (y & 1) != 0 ? std::min(chromaY + 1, m_plane.height - 1) : (chromaY == 0 ? 0 : chromaY - 1);
            const Sample* neighbour = SampleRow<Sample>(m_plane, neighbourY);
            for (uint32_t x = 0; x < cw; ++x) {
                m_vertical[x] = 3 * centre[x] + neighbour[x];
            }
        } else {
            for (uint32_t x = 0; x < cw; ++x) {
                m_vertical[x] = centre[x];
            }
        }
        // Each filtered direction scales by 4; the values are never negative, so a shift divides.
        const int shift = (m_filterY ? 2 : 0) + (m_filterX ? 2 : 0);
        // Rounding happens once, at the end, for both directions: vertical sums 360 and 400 give
        // (3 * 360 + 400 + 8) >> 4 = 93, from 92.5. With no filter, shift and half are 0 and
        // samples pass unchanged.
        const int32_t half = (1 << shift) >> 1;
        const uint32_t width = static_cast<uint32_t>(m_row.size());
        if (m_filterX) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t cx = x >> 1;
                const uint32_t nx = (x & 1) != 0 ? std::min(cx + 1, cw - 1) : (cx == 0 ? 0 : cx - 1);
                m_row[x] = (3 * m_vertical[cx] + m_vertical[nx] + half) >> shift;
            }
        } else {
            for (uint32_t x = 0; x < width; ++x) {
                m_row[x] = (m_vertical[x >> m_shiftX] + half) >> shift;
            }
        }
        return m_row.data();
    }

private:
    const Image::PlaneView& m_plane;
    int m_shiftX;
    int m_shiftY;
    bool m_filterX;
    bool m_filterY;
    std::vector<int32_t> m_vertical;
    std::vector<int32_t> m_row;
};

template <typename Out>
inline Out Clamp(int64_t value, int32_t outMax) {
    // Compared in 64 bits before the cast, so values out of range saturate rather than wrap.
    // Limited-range 8-bit luma below 16 comes out negative and lands on 0.
    return static_cast<Out>(value < 0 ? 0 : (value > outMax ? outMax : value));
}

// One pixel's conversion, shared by the row-order and the mapped conversions so that both give
// the very same values.
template <typename Acc, typename Out>
inline void ColourPixel(const Acc (&m)[3][3], const FixedMatrix& fm, Acc luma, Acc cb, Acc cr, Out* out) {
    constexpr int kBits = FractionBitsFor(sizeof(Out) * 8);
    // Half an output step, so that the shift, which rounds down, rounds to nearest. For 8-bit
    // limited BT.601, samples 81, 90, 240 less their offsets are 65, -38, 112; red is 1.164 * 65 +
    // 1.596 * 112 = 254.4, stored as 254, while green and blue fall just below 0 and end at 0.
    const Acc rounding = Acc{1} << (kBits - 1);
    const Acc s0 = luma - fm.offset[0];
    const Acc s1 = cb - fm.offset[1];
    const Acc s2 = cr - fm.offset[2];
    const Acc r = (m[0][0] * s0 + m[0][1] * s1 + m[0][2] * s2 + rounding) >> kBits;
    const Acc g = (m[1][0] * s0 + m[1][1] * s1 + m[1][2] * s2 + rounding) >> kBits;
    const Acc b = (m[2][0] * s0 + m[2][1] * s1 + m[2][2] * s2 + rounding) >> kBits;
    out[0] = Clamp<Out>(r, fm.outMax);
    out[1] = Clamp<Out>(g, fm.outMax);
    out[2] = Clamp<Out>(b, fm.outMax);
}

template <typename Out>
inline Out GrayPixel(const FixedMatrix& fm, int64_t luma) {
    constexpr int kBits = FractionBitsFor(sizeof(Out) * 8);
    const int64_t rounding = int64_t{1} << (kBits - 1);
    return Clamp<Out>((fm.gray * (luma - fm.offset[0]) + rounding) >> kBits, fm.outMax);
}

// 8-bit samples times 16-bit fractions stay well inside 32 bits, which vectorises better.
template <typename Sample, typename Out>
using Accumulator = std::conditional_t<sizeof(Sample) == 1 && sizeof(Out) == 1, int32_t, int64_t>;

template <typename Acc>
void NarrowMatrix(const FixedMatrix& fm, Acc (&m)[3][3]) {
    for (int c = 0; c < 3; ++c) {
        for (int p = 0; p < 3; ++p) {
            // Nothing is lost for int32_t, which is used only with 8-bit samples and output: at 16
            // fraction bits the largest coefficient is near 2.14, about 140000.
            m[c][p] = static_cast<Acc>(fm.m[c][p]);
        }
    }
}

template <typename Sample, typename Out>
void ConvertColourRows(const Image::YuvView& picture, const YuvToRgbConversion& conversion,
                       const FixedMatrix& fm, Image::RgbImage& image, uint32_t first, uint32_t end,
                       uint32_t imageFirst) {
    // Upsamplers are made per call, so bands running at once share no row buffers.
    ChromaRowUpsampler<Sample> cb(picture.planes[1], picture.layout, picture.width, conversion.upsampling);
    ChromaRowUpsampler<Sample> cr(picture.planes[2], picture.layout, picture.width, conversion.upsampling);
    using Acc = Accumulator<Sample, Out>;
    Acc m[3][3];
    NarrowMatrix(fm, m);
    for (uint32_t y = first; y < end; ++y) {
        const Sample* luma = SampleRow<Sample>(picture.planes[0], y);
        const int32_t* cbRow = cb.Upsample(y);
        const int32_t* crRow = cr.Upsample(y);
        // y counts picture rows, and imageFirst is the one that the image's row 0 stands for: 0
        // when the image holds the whole picture, the band's first row when it holds a band.
        Out* out = reinterpret_cast<Out*>(image.Row(y - imageFirst));
        for (uint32_t x = 0; x < picture.width; ++x) {
            ColourPixel<Acc, Out>(m, fm, static_cast<Acc>(luma[x]), static_cast<Acc>(cbRow[x]),
                                  static_cast<Acc>(crRow[x]), out + 3 * x);
        }
    }
}

template <typename Sample, typename Out>
void ConvertGrayRows(const Image::YuvView& picture, const FixedMatrix& fm, Image::RgbImage& image,
                     uint32_t first, uint32_t end, uint32_t imageFirst) {
    for (uint32_t y = first; y < end; ++y) {
        const Sample* luma = SampleRow<Sample>(picture.planes[0], y);
        Out* out = reinterpret_cast<Out*>(image.Row(y - imageFirst));
        for (uint32_t x = 0; x < picture.width; ++x) {
            out[x] = GrayPixel<Out>(fm, luma[x]);
        }
    }
}

// Output rows [first, first + image.Height()) of the picture as `map` places its luma, each pixel
// converted from the luma sample it comes from and the chroma samples that cover that one (nearest
// upsampling, as the row-order conversion does), in square blocks so that a quarter turn reads the
// planes cache-friendly.
template <typename Sample, typename Out>
void ConvertMappedRows(const Image::YuvView& picture, const FixedMatrix& fm, const PlaneMapping& map,
                       uint32_t first, Image::RgbImage& image) {
    constexpr uint32_t kBlock = 64;
    using Acc = Accumulator<Sample, Out>;
    Acc m[3][3];
    NarrowMatrix(fm, m);
    const bool colour = picture.layout.components == 3;
    const int channels = colour ? 3 : 1;
    const int shiftX = picture.layout.chromaShiftX;
    const int shiftY = picture.layout.chromaShiftY;
    const uint32_t rows = image.Height();
    const uint32_t width = image.Width();
    // The samples of a block's row are gathered first, then converted in a loop that vectorises
    // as the row-order one does: gathering and converting in one loop left the conversion scalar.
    Acc luma[kBlock], cb[kBlock], cr[kBlock];
    for (uint32_t b0 = 0; b0 < rows; b0 += kBlock) {
        const uint32_t blockEnd = std::min(rows, b0 + kBlock);
        for (uint32_t u0 = 0; u0 < width; u0 += kBlock) {
            const uint32_t columns = std::min(kBlock, width - u0);
            for (uint32_t dv = b0; dv < blockEnd; ++dv) {
                // Row within the whole output, since the mapping is defined for that and not for
                // the band.
                const int64_t v = int64_t(first) + dv;
                // Source position of the block row's first pixel; the loop then adds (ux, uy) per
                // column. A left-right mirror of width 4 has x0 = 3 and ux = -1, reading 3, 2, 1,
                // 0. Signed 64 bits let x step on to -1 after the last column.
                int64_t x = map.x0 + int64_t(u0) * map.ux + v * map.vx;
                int64_t y = map.y0 + int64_t(u0) * map.uy + v * map.vy;
                for (uint32_t du = 0; du < columns; ++du, x += map.ux, y += map.uy) {
                    const auto sx = static_cast<uint32_t>(x);
                    const auto sy = static_cast<uint32_t>(y);
                    luma[du] = SampleRow<Sample>(picture.planes[0], sy)[sx];
                    if (colour) {
                        // Chroma is picked by source position, not output position, so a crop at
                        // an odd offset keeps each pixel's own chroma: source column 5 with shift
                        // 1 reads chroma column 2.
                        cb[du] = SampleRow<Sample>(picture.planes[1], sy >> shiftY)[sx >> shiftX];
                        cr[du] = SampleRow<Sample>(picture.planes[2], sy >> shiftY)[sx >> shiftX];
                    }
                }
                Out* out = reinterpret_cast<Out*>(image.Row(dv)) + std::size_t(u0) * channels;
                if (!colour) {
                    for (uint32_t du = 0; du < columns; ++du) {
                        out[du] = GrayPixel<Out>(fm, luma[du]);
                    }
                    continue;
                }
                for (uint32_t du = 0; du < columns; ++du) {
                    ColourPixel<Acc, Out>(m, fm, luma[du], cb[du], cr[du], out + 3 * du);
                }
            }
        }
    }
}

template <typename Sample, typename Out>
void ConvertRows(const Image::YuvView& picture, const YuvToRgbConversion& conversion, const FixedMatrix& fm,
                 Image::RgbImage& image, uint32_t first, uint32_t end, uint32_t imageFirst) {
    if (picture.layout.components == 1) {
        ConvertGrayRows<Sample, Out>(picture, fm, image, first, end, imageFirst);
    } else {
        ConvertColourRows<Sample, Out>(picture, conversion, fm, image, first, end, imageFirst);
    }
}

FixedMatrix MatrixFor(const Image::YuvView& picture, const YuvToRgbConversion& conversion, int outputDepth) {
    return BuildMatrix(conversion.matrix, conversion.fullRange, picture.layout.bitDepth,
                       (1 << outputDepth) - 1);
}

// Calls `convert` with a null Sample and Out pointer of the picture's and the output's types.
template <typename Convert>
void WithTypes(const Image::YuvView& picture, int outputDepth, Convert&& convert) {
    // A deep picture gives 16-bit output whatever outputDepth says, so callers work out the depth
    // by the same rule before building the matrix. The null pointers only carry types and are not
    // read through.
    const bool deep = picture.layout.bitDepth > 8;
    if (deep) {
        convert(static_cast<const uint16_t*>(nullptr), static_cast<uint16_t*>(nullptr));
    } else if (outputDepth > 8) {
        convert(static_cast<const uint8_t*>(nullptr), static_cast<uint16_t*>(nullptr));
    } else {
        convert(static_cast<const uint8_t*>(nullptr), static_cast<uint8_t*>(nullptr));
    }
}

}  // namespace

YuvToRgbConversion ResolveConversion(const Image::ColourDescription& colour, const Image::YuvLayout& layout,
                                     AVColorSpace streamMatrix) {
    YuvToRgbConversion conversion;
    // Range and matrix are decided apart: an nclx box with an unspecified matrix still sets the
    // range.
    conversion.fullRange = colour.hasNclx ? colour.fullRange : layout.fullRange;
    if (colour.hasNclx && colour.matrix != Image::H273::kMatrixUnspecified) {
        conversion.matrix = colour.matrix;
    } else {
        // AVColorSpace uses the H.273 code numbers, so the cast is enough; 6 selects BT.601.
        conversion.matrix = streamMatrix == AVCOL_SPC_UNSPECIFIED ? 6 : static_cast<int>(streamMatrix);
    }
    return conversion;
}

Image::RgbImage ConvertToRgb(const Image::YuvView& picture, const YuvToRgbConversion& conversion,
                             int outputDepth) {
    // Must come first: the row loops index the planes without bounds tests of their own.
    Image::CheckPlanes(picture);
    const int depth = outputDepth == 16 || picture.layout.bitDepth > 8 ? 16 : 8;
    Image::RgbImage image(picture.width, picture.height, picture.layout.components == 1 ? 1 : 3, depth);
    const FixedMatrix fm = MatrixFor(picture, conversion, depth);
    WithTypes(picture, depth, [&](auto sample, auto out) {
        using Sample = std::remove_const_t<std::remove_pointer_t<decltype(sample)>>;
        using Out = std::remove_pointer_t<decltype(out)>;
        ForEachRowBand(picture.height, conversion.threads, [&](uint32_t first, uint32_t end) {
            ConvertRows<Sample, Out>(picture, conversion, fm, image, first, end, 0);
        });
    });
    return image;
}

void ConvertRowsInto(const Image::YuvView& picture, const YuvToRgbConversion& conversion,
                     const PlaneMapping* map, uint32_t first, Image::RgbImage& band) {
    // The band must have 16-bit samples whenever the picture is deeper than 8 bits, since the rows
    // are then written as uint16_t.
    const int depth = band.BitDepth() == 16 || picture.layout.bitDepth > 8 ? 16 : 8;
    const FixedMatrix fm = MatrixFor(picture, conversion, depth);
    WithTypes(picture, depth, [&](auto sample, auto out) {
        using Sample = std::remove_const_t<std::remove_pointer_t<decltype(sample)>>;
        using Out = std::remove_pointer_t<decltype(out)>;
        if (map == nullptr) {
            // first serves twice: as the picture row to start at and as the row that band row 0
            // stands for.
            ConvertRows<Sample, Out>(picture, conversion, fm, band, first, first + band.Height(), first);
        } else {
            ConvertMappedRows<Sample, Out>(picture, fm, *map, first, band);
        }
    });
}

}  // namespace Tessellix::Pixels
