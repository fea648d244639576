#include "App/Pixels/AlphaChannel.h"

#include <algorithm>
#include <vector>

#include "App/Image/ImageError.h"
#include "App/Pixels/RowBands.h"

namespace Tessellix::Pixels {
namespace {

// Alpha sample value -> output alpha, for every value the plane's depth can hold.
std::vector<uint16_t> AlphaTable(const Image::YuvLayout& layout, int outDepth) {
    const int depth = layout.bitDepth;
    const double inMax = double((1u << depth) - 1);
    const double outMax = double((1u << outDepth) - 1);
    const double low = layout.fullRange ? 0.0 : double(16u << (depth - 8));
    const double range = layout.fullRange ? inMax : 219.0 * double(1u << (depth - 8));
    std::vector<uint16_t> table(std::size_t(1) << depth);
    for (std::size_t v = 0; v < table.size(); ++v) {
        const double scaled = (double(v) - low) / range * outMax + 0.5;
        table[v] = static_cast<uint16_t>(std::clamp(scaled, 0.0, outMax));
    }
    return table;
}

template <typename Sample>
void AttachRows(const Image::RgbImage& colour, const Image::PlaneView& alpha, int alphaBytes,
                const std::vector<uint16_t>& table, bool premultiplied, Image::RgbImage& out, uint32_t first,
                uint32_t end) {
    const int channels = colour.Channels();
    const uint32_t maxValue = colour.BitDepth() == 16 ? 65535u : 255u;
    const uint16_t mask = static_cast<uint16_t>(table.size() - 1);
    std::vector<uint32_t> columns(colour.Width());
    for (uint32_t x = 0; x < colour.Width(); ++x) {
        columns[x] = static_cast<uint32_t>(uint64_t(x) * alpha.width / colour.Width());
    }
    for (uint32_t y = first; y < end; ++y) {
        const uint8_t* alphaRow =
            alpha.Row(static_cast<uint32_t>(uint64_t(y) * alpha.height / colour.Height()));
        const Sample* in = reinterpret_cast<const Sample*>(colour.Row(y));
        Sample* o = reinterpret_cast<Sample*>(out.Row(y));
        for (uint32_t x = 0; x < colour.Width(); ++x) {
            const uint32_t sx = columns[x];
            uint16_t raw = 0;
            if (alphaBytes == 1) {
                raw = alphaRow[sx];
            } else {
                raw = reinterpret_cast<const uint16_t*>(alphaRow)[sx];
            }
            const uint32_t a = table[raw & mask];
            for (int c = 0; c < channels; ++c) {
                uint32_t value = in[c];
                if (premultiplied) {
                    value = a == 0 ? 0 : std::min<uint32_t>(maxValue, (value * maxValue + a / 2) / a);
                }
                o[c] = static_cast<Sample>(value);
            }
            o[channels] = static_cast<Sample>(a);
            in += channels;
            o += channels + 1;
        }
    }
}

// 8-bit colour beside deeper alpha is written at 16 bits: each value v becomes v * 257.
Image::RgbImage Widen(const Image::RgbImage& colour, unsigned threads) {
    Image::RgbImage wide(colour.Width(), colour.Height(), colour.Channels(), 16);
    ForEachRowBand(colour.Height(), threads, [&](uint32_t first, uint32_t end) {
        for (uint32_t y = first; y < end; ++y) {
            const uint8_t* in = colour.Row(y);
            uint16_t* out = wide.Row16(y);
            for (std::size_t i = 0; i < colour.RowBytes(); ++i) {
                out[i] = static_cast<uint16_t>(in[i] * 257u);
            }
        }
    });
    return wide;
}

}  // namespace

Image::RgbImage AttachAlpha(const Image::RgbImage& colour, const Image::YuvView& alpha, bool premultiplied,
                            unsigned threads) {
    if (colour.Channels() != 1 && colour.Channels() != 3) {
        throw Image::ImageError("alpha can only be attached to a gray or RGB picture");
    }
    const Image::PlaneView& plane = alpha.planes[0];
    if (plane.data == nullptr || plane.width == 0 || plane.height == 0 ||
        plane.stride < std::ptrdiff_t(plane.width) * alpha.layout.BytesPerSample()) {
        throw Image::ImageError("the alpha plane does not fit its picture");
    }
    if (colour.BitDepth() == 8 && alpha.layout.bitDepth > 8) {
        return AttachAlpha(Widen(colour, threads), alpha, premultiplied, threads);
    }
    const std::vector<uint16_t> table = AlphaTable(alpha.layout, colour.BitDepth());
    Image::RgbImage out(colour.Width(), colour.Height(), colour.Channels() + 1, colour.BitDepth());
    const int alphaBytes = alpha.layout.BytesPerSample();
    ForEachRowBand(colour.Height(), threads, [&](uint32_t first, uint32_t end) {
        if (colour.BitDepth() == 16) {
            AttachRows<uint16_t>(colour, plane, alphaBytes, table, premultiplied, out, first, end);
        } else {
            AttachRows<uint8_t>(colour, plane, alphaBytes, table, premultiplied, out, first, end);
        }
    });
    return out;
}

}  // namespace Tessellix::Pixels
