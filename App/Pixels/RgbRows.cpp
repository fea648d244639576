/*
 * Serves bands of output rows from one of three sources: a finished picture copied row by row, a
 * finished picture read pixel by pixel through a map, or decoded planes converted on demand. The
 * constructors choose the source, and m_whole and m_map record the choice for Fill. Size, channels
 * and depth are settled there too, and Fill holds each band to them. When the planes may still be
 * decoding, the wait is called before any sample is read.
 */
#include "App/Pixels/RgbRows.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "App/Image/ImageError.h"
#include "App/Pixels/Transforms.h"

namespace Tessellix::Pixels {

RgbRows::RgbRows(const Image::YuvView& picture, const YuvToRgbConversion& conversion,
                 const std::vector<Image::DisplayTransform>& transforms, SampleWait wait)
    : m_picture(picture), m_conversion(conversion), m_wait(std::move(wait)) {
    Plan(transforms);
}

RgbRows::RgbRows(const Image::YuvView& picture, const YuvToRgbConversion& conversion,
                 const std::vector<Image::DisplayTransform>& transforms, const Image::YuvView& alpha,
                 bool premultiplied)
    : m_picture(picture), m_conversion(conversion) {
    Image::CheckPlanes(picture);
    // The alpha has to be in place before Plan, which takes the channel count, the depth and the
    // way of converting from it.
    m_alpha.emplace(alpha, premultiplied, picture.width, picture.height,
                    picture.layout.bitDepth > 8 ? 16 : 8);
    Plan(transforms);
}

void RgbRows::Plan(const std::vector<Image::DisplayTransform>& transforms) {
    const Image::YuvView& picture = m_picture;
    Image::CheckPlanes(picture);
    m_width = picture.width;
    m_height = picture.height;
    m_channels = (picture.layout.components == 1 ? 1 : 3) + (m_alpha ? 1 : 0);
    m_bitDepth = m_alpha ? m_alpha->OutputDepth() : picture.layout.bitDepth > 8 ? 16 : 8;
    // With no transforms m_map stays empty, and Fill converts the picture's own rows.
    if (transforms.empty()) {
        return;
    }
    if (m_conversion.upsampling != ChromaUpsampling::Nearest && picture.layout.components == 3) {
        // Filtered chroma depends on its neighbours in the picture's own order: convert (and attach
        // the alpha, so that it turns and crops with the picture), then turn.
        if (m_wait) {
            // The whole picture is converted here, so the constructor itself waits for all of it.
            m_wait(0, 0, picture.width, picture.height);
        }
        Image::RgbImage colour = ConvertToRgb(picture, m_conversion, m_alpha ? m_alpha->ColourDepth() : 0);
        if (m_alpha) {
            Image::RgbImage withAlpha(colour.Width(), colour.Height(), colour.Channels() + 1, m_bitDepth);
            // No map is passed, because the colour is still in the picture's own order;
            // ApplyTransforms then turns colour and alpha together.
            m_alpha->Attach(colour, 0, nullptr, 0, colour.Height(), withAlpha, 0);
            colour = std::move(withAlpha);
        }
        // m_map stays empty on this path: the pixels are already turned, and a map would make Fill
        // turn them a second time.
        m_whole = ApplyTransforms(std::move(colour), transforms, m_conversion.threads);
        m_width = m_whole->Width();
        m_height = m_whole->Height();
        return;
    }
    // The luma's mapping alone: every pixel takes the chroma that covers its luma sample.
    Image::YuvView luma = picture;
    // Dropping to one component also skips PlanGeometry's refusals for subsampled chroma, which
    // concern planes written out separately.
    luma.layout.components = 1;
    const PlaneGeometry geometry = PlanGeometry(luma, transforms);
    m_map = geometry.planes[0];
    m_width = geometry.width;
    m_height = geometry.height;
    // A turned or mirrored picture is read in another order than it is decoded in.
    m_wait.ReadsInOrder([map = *m_map](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        // The map is captured by value, so the callback does not depend on this object's address
        // or lifetime.
        return map.FirstRowReading(x0, y0, x1, y1);
    });
}

RgbRows::RgbRows(Image::RgbImage whole, const std::vector<Image::DisplayTransform>& transforms)
    : m_width(whole.Width()),
      m_height(whole.Height()),
      m_channels(whole.Channels()),
      m_bitDepth(whole.BitDepth()) {
    m_whole = std::move(whole);
    if (transforms.empty()) {
        return;
    }
    // The pixels' mapping as a one-plane picture's.
    Image::YuvView shape;
    // Only sizes are filled in, since PlanGeometry reads no samples. One component stands for
    // whole pixels, whatever their channels.
    shape.layout.components = 1;
    shape.width = m_width;
    shape.height = m_height;
    shape.planes[0].width = m_width;
    shape.planes[0].height = m_height;
    const PlaneGeometry geometry = PlanGeometry(shape, transforms);
    m_map = geometry.planes[0];
    m_width = geometry.width;
    m_height = geometry.height;
}

void RgbRows::Fill(uint32_t first, Image::RgbImage& band) const {
    // The sum is made in 64 bits so that a large `first` cannot wrap round and pass the check.
    if (band.Width() != m_width || band.Channels() != m_channels || band.BitDepth() != m_bitDepth ||
        uint64_t(first) + band.Height() > m_height) {
        throw Image::ImageError("a band of rows does not fit its picture");
    }
    if (m_whole && !m_map) {
        for (uint32_t y = 0; y < band.Height(); ++y) {
            std::memcpy(band.Row(y), m_whole->Row(first + y), band.RowBytes());
        }
        return;
    }
    if (m_whole) {
        const std::size_t pixelBytes = band.PixelBytes();
        const PlaneMapping& map = *m_map;
        for (uint32_t y = 0; y < band.Height(); ++y) {
            const int64_t v = first + y;
            uint8_t* out = band.Row(y);
            for (uint32_t u = 0; u < m_width; ++u, out += pixelBytes) {
                // Here u runs along the output row and v is fixed. After a 90 degree turn ux is 0
                // and uy is 1, so one output row walks down a source column; hence the copy goes
                // pixel by pixel.
                const int64_t x = map.x0 + int64_t(u) * map.ux + v * map.vx;
                const int64_t sy = map.y0 + int64_t(u) * map.uy + v * map.vy;
                std::memcpy(
                    out, m_whole->Row(static_cast<uint32_t>(sy)) + static_cast<std::size_t>(x) * pixelBytes,
                    pixelBytes);
            }
        }
        return;
    }
    WaitForSources(first, first + band.Height());
    const PlaneMapping* map = m_map ? &*m_map : nullptr;
    if (!m_alpha) {
        ConvertRowsInto(m_picture, m_conversion, map, first, band);
        return;
    }
    // The colour is converted into a band of its own, one channel short of the output, at 16 bits
    // for deep pictures and otherwise at the depth the alpha asks for.
    Image::RgbImage colour(m_width, band.Height(), m_channels - 1,
                           m_picture.layout.bitDepth > 8 ? 16 : m_alpha->ColourDepth());
    ConvertRowsInto(m_picture, m_conversion, map, first, colour);
    // The alpha goes through the same map and rows as the colour, so both come from the same
    // source position.
    m_alpha->Attach(colour, first, map, first, first + band.Height(), band, first);
}

void RgbRows::WaitForSources(uint32_t first, uint32_t end) const {
    // Without a wait the picture is complete. An empty band reads nothing, and its last row, end -
    // 1, would lie before its first.
    if (!m_wait || first >= end) {
        return;
    }
    if (!m_map) {
        // Filtered chroma reads a chroma row above and below: a few luma rows more on each side.
        constexpr uint32_t kMargin = 4;
        // Rows 100 to 116 wait for 96 to 120. The test keeps the unsigned subtraction from
        // wrapping near the top: first = 2 starts at 0.
        m_wait(0, first > kMargin ? first - kMargin : 0, m_picture.width, end + kMargin);
        return;
    }
    // The map is affine: the rows' source area is spanned by the mapped corners of the band.
    const PlaneMapping& map = *m_map;
    // For a 4000x3000 picture turned by 90 degrees, x = 3999 - v and y = u: output rows 0 to 16
    // need columns 3984 to 3999 over the full height, so the wait gets (3984, 0, 4000, 3000).
    int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
    for (const int64_t u : {int64_t(0), int64_t(m_width) - 1}) {
        for (const int64_t v : {int64_t(first), int64_t(end) - 1}) {
            const int64_t x = map.x0 + u * map.ux + v * map.vx;
            const int64_t y = map.y0 + u * map.uy + v * map.vy;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    const auto clamp = [](int64_t value, uint32_t limit) {
        return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, limit));
    };
    // The corners are inclusive and the wait's area is half-open, hence the + 1 on the far edges.
    m_wait(clamp(x0, m_picture.width), clamp(y0, m_picture.height), clamp(x1 + 1, m_picture.width),
           clamp(y1 + 1, m_picture.height));
}

}  // namespace Tessellix::Pixels
