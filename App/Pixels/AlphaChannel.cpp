/*
 * Joins an alpha plane to colour rows by way of tables built once. AlphaAttacher's constructor
 * checks the plane, picks the output depth and fills the tables that turn alpha samples into
 * output alpha and coded positions into alpha positions. Attach then checks the images and picks
 * the AttachRows instance for their sample sizes; it only reads the tables, so threads may share
 * one attacher as long as they write different rows. AttachAlpha works on colour already
 * converted, while ConvertWithAlpha lets the attacher choose the depth of the conversion.
 */
#include "App/Pixels/AlphaChannel.h"

#include <algorithm>

#include "App/Image/ImageError.h"
#include "App/Pixels/RowBands.h"

namespace Tessellix::Pixels {
namespace {

// Alpha sample value -> output alpha, for every value the plane's depth can hold.
std::vector<uint16_t> AlphaTable(const Image::YuvLayout& layout, int outDepth) {
    const int depth = layout.bitDepth;
    const double inMax = double((1u << depth) - 1);
    const double outMax = double((1u << outDepth) - 1);
    // Limited range runs from 16 to 235 at 8 bits and is shifted up for deeper samples: at 10 bits
    // low is 64 and range 876. Depths under 8 would make the shift negative.
    const double low = layout.fullRange ? 0.0 : double(16u << (depth - 8));
    const double range = layout.fullRange ? inMax : 219.0 * double(1u << (depth - 8));
    std::vector<uint16_t> table(std::size_t(1) << depth);
    for (std::size_t v = 0; v < table.size(); ++v) {
        // The added 0.5 makes the cast below round to nearest. From 8-bit limited range to 8 bits,
        // 126 gives 110 / 219 * 255 + 0.5 = 128.58, stored as 128.
        const double scaled = (double(v) - low) / range * outMax + 0.5;
        // Samples outside the nominal range are legal and must not wrap: in 8-bit limited range 10
        // comes out negative and becomes 0, and 240 comes out near 261 and becomes 255.
        table[v] = static_cast<uint16_t>(std::clamp(scaled, 0.0, outMax));
    }
    return table;
}

// Each of `size` picture positions -> the alpha position that covers it.
std::vector<uint32_t> Covering(uint32_t size, uint32_t alphaSize) {
    std::vector<uint32_t> positions(size);
    for (uint32_t i = 0; i < size; ++i) {
        // The product needs 64 bits. As i is below size, the result stays below alphaSize: with 8
        // pixels over 4 alpha samples, position 5 takes sample 2.
        positions[i] = static_cast<uint32_t>(uint64_t(i) * alphaSize / size);
    }
    return positions;
}

}  // namespace

AlphaAttacher::AlphaAttacher(const Image::YuvView& alpha, bool premultiplied, uint32_t width, uint32_t height,
                             int colourDepth)
    : m_plane(alpha.planes[0]),
      m_alphaBytes(alpha.layout.BytesPerSample()),
      m_premultiplied(premultiplied),
      m_colourDepth(colourDepth) {
    // A stride shorter than one row is refused, and with it any negative stride. A plane of
    // another size than the picture is accepted, since the position tables scale it.
    if (m_plane.data == nullptr || m_plane.width == 0 || m_plane.height == 0 ||
        m_plane.stride < std::ptrdiff_t(m_plane.width) * m_alphaBytes) {
        throw Image::ImageError("the alpha plane does not fit its picture");
    }
    // 8-bit colour beside deeper alpha is written at 16 bits: each value v becomes v * 257.
    m_outDepth = colourDepth == 16 || alpha.layout.bitDepth > 8 ? 16 : 8;
    m_table = AlphaTable(alpha.layout, m_outDepth);
    m_columns = Covering(width, m_plane.width);
    m_rows = Covering(height, m_plane.height);
}

template <typename In, typename Out>
void AlphaAttacher::AttachRows(const Image::RgbImage& colour, uint32_t colourRow0, const PlaneMapping* map,
                               uint32_t first, uint32_t end, Image::RgbImage& out, uint32_t outRow0) const {
    const int channels = colour.Channels();
    const uint64_t inMax = sizeof(In) == 2 ? 65535u : 255u;
    const uint64_t outMax = sizeof(Out) == 2 ? 65535u : 255u;
    // The table's size is a power of two, so the mask keeps a sample with stray bits above its
    // depth inside the table; for 10 bits it is 0x3FF.
    const uint16_t mask = static_cast<uint16_t>(m_table.size() - 1);
    // Takes a position in the coded picture, not in the output. Nothing here checks the range, so
    // the mapping must keep each output pixel inside the width and height given to the
    // constructor.
    const auto sample = [&](uint32_t x, uint32_t y) -> uint16_t {
        const uint8_t* row = m_plane.Row(m_rows[y]);
        return m_alphaBytes == 1 ? row[m_columns[x]] : reinterpret_cast<const uint16_t*>(row)[m_columns[x]];
    };
    for (uint32_t v = first; v < end; ++v) {
        const In* in = reinterpret_cast<const In*>(colour.Row(v - colourRow0));
        Out* o = reinterpret_cast<Out*>(out.Row(v - outRow0));
        // The coded pixel of output (0, v), and the step to the next output pixel.
        int64_t x = map ? map->x0 + int64_t(v) * map->vx : 0;
        int64_t y = map ? map->y0 + int64_t(v) * map->vy : int64_t(v);
        // Steps are signed so that a mapping can walk a coded row backwards, or down a column when
        // uy is not 0.
        const int64_t dx = map ? map->ux : 1;
        const int64_t dy = map ? map->uy : 0;
        // The colour is already in output order, so in and o simply advance; only the alpha is
        // looked up through x and y.
        for (uint32_t u = 0; u < colour.Width(); ++u, x += dx, y += dy) {
            const uint32_t a = m_table[sample(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) & mask];
            for (int c = 0; c < channels; ++c) {
                if (!m_premultiplied) {
                    // Straight colour changes only its scale: 8 to 16 bits is v * 257, and back.
                    o[c] = static_cast<Out>(sizeof(In) < sizeof(Out)   ? uint32_t(in[c]) * 257u
                                            : sizeof(In) > sizeof(Out) ? (uint32_t(in[c]) + 128u) / 257u
                                                                       : uint32_t(in[c]));
                    continue;
                }
                // in / inMax of the output's range divided by a / outMax, rounded once.
                const uint64_t numerator = uint64_t(in[c]) * outMax * outMax;
                const uint64_t denominator = inMax * a;
                // Alpha 0 would divide by zero, so it gives 0, and colour larger than its alpha is
                // capped at outMax. Half the denominator rounds to nearest: 16-bit colour 16448
                // with 8-bit alpha 128 is exactly 127.5 and becomes 128. Even at 16 bits the
                // numerator stays under 2^48.
                o[c] = static_cast<Out>(
                    denominator == 0 ? 0 : std::min(outMax, (numerator + denominator / 2) / denominator));
            }
            o[channels] = static_cast<Out>(a);
            in += channels;
            o += channels + 1;
        }
    }
}

void AlphaAttacher::Attach(const Image::RgbImage& colour, uint32_t colourRow0, const PlaneMapping* map,
                           uint32_t first, uint32_t end, Image::RgbImage& out, uint32_t outRow0) const {
    if ((colour.Channels() != 1 && colour.Channels() != 3) || out.Channels() != colour.Channels() + 1 ||
        out.BitDepth() != m_outDepth || out.Width() != colour.Width()) {
        throw Image::ImageError("alpha can only be attached to a gray or RGB picture");
    }
    // This pair arises for premultiplied 8-bit pictures, whose colour ColourDepth asks for at 16
    // bits.
    if (m_outDepth == 8 && colour.BitDepth() == 16) {
        AttachRows<uint16_t, uint8_t>(colour, colourRow0, map, first, end, out, outRow0);
    } else if (m_outDepth == 8) {
        AttachRows<uint8_t, uint8_t>(colour, colourRow0, map, first, end, out, outRow0);
    } else if (colour.BitDepth() == 8) {
        // Here 8-bit colour meets alpha deeper than 8 bits, which raised the output to 16.
        AttachRows<uint8_t, uint16_t>(colour, colourRow0, map, first, end, out, outRow0);
    } else {
        AttachRows<uint16_t, uint16_t>(colour, colourRow0, map, first, end, out, outRow0);
    }
}

Image::RgbImage AttachAlpha(const Image::RgbImage& colour, const Image::YuvView& alpha, bool premultiplied,
                            unsigned threads) {
    if (colour.Channels() != 1 && colour.Channels() != 3) {
        throw Image::ImageError("alpha can only be attached to a gray or RGB picture");
    }
    // The colour is already converted, so ColourDepth is not consulted: premultiplied 8-bit colour
    // is divided as it stands.
    const AlphaAttacher attacher(alpha, premultiplied, colour.Width(), colour.Height(), colour.BitDepth());
    Image::RgbImage out(colour.Width(), colour.Height(), colour.Channels() + 1, attacher.OutputDepth());
    // Each band writes only its own rows of out. Both images hold the whole picture in coded
    // order, hence the zero row offsets and the null mapping.
    ForEachRowBand(colour.Height(), threads, [&](uint32_t first, uint32_t end) {
        attacher.Attach(colour, 0, nullptr, first, end, out, 0);
    });
    return out;
}

Image::RgbImage ConvertWithAlpha(const Image::YuvView& picture, const YuvToRgbConversion& conversion,
                                 const Image::YuvView& alpha, bool premultiplied) {
    // The attacher is built before the conversion because it decides the colour's depth. It is
    // given the depth the picture alone would have, so 16-bit intermediate colour does not by
    // itself raise the output to 16 bits.
    const AlphaAttacher attacher(alpha, premultiplied, picture.width, picture.height,
                                 picture.layout.bitDepth > 8 ? 16 : 8);
    const Image::RgbImage colour = ConvertToRgb(picture, conversion, attacher.ColourDepth());
    Image::RgbImage out(colour.Width(), colour.Height(), colour.Channels() + 1, attacher.OutputDepth());
    ForEachRowBand(colour.Height(), conversion.threads, [&](uint32_t first, uint32_t end) {
        attacher.Attach(colour, 0, nullptr, first, end, out, 0);
    });
    return out;
}

}  // namespace Tessellix::Pixels
