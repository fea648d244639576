#include "App/Encode/RgbToYuv.h"

#include <algorithm>

#include "App/Image/ImageError.h"
#include "App/Image/RowBands.h"

namespace Tessellix::Encode {
namespace {

constexpr int kBits = 16;
constexpr int32_t kHalf = 1 << (kBits - 1);

// BT.601 weights in fixed point (ITU-R BT.601 with full-range scaling).
constexpr int32_t kYr = 19595, kYg = 38470, kYb = 7471;     // 0.299, 0.587, 0.114
constexpr int32_t kUr = -11059, kUg = -21709, kUb = 32768;  // -0.168736, -0.331264, 0.5
constexpr int32_t kVr = 32768, kVg = -27439, kVb = -5329;   // 0.5, -0.418688, -0.081312

uint8_t ClampByte(int32_t value) {
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

void LumaRow(const Image::RgbImage& image, uint32_t y, uint8_t* out) {
    const uint8_t* row = image.Row(y);
    if (image.Channels() == 1) {
        std::copy(row, row + image.Width(), out);
        return;
    }
    for (uint32_t x = 0; x < image.Width(); ++x) {
        const int32_t r = row[3 * x], g = row[3 * x + 1], b = row[3 * x + 2];
        out[x] = ClampByte((kYr * r + kYg * g + kYb * b + kHalf) >> kBits);
    }
}

void ChromaRow(const Image::RgbImage& image, uint32_t chromaY, uint8_t* cb, uint8_t* cr,
               uint32_t chromaWidth) {
    if (image.Channels() == 1) {
        std::fill(cb, cb + chromaWidth, 128);
        std::fill(cr, cr + chromaWidth, 128);
        return;
    }
    const uint32_t y0 = 2 * chromaY;
    const uint32_t rows = std::min<uint32_t>(2, image.Height() - y0);
    for (uint32_t cx = 0; cx < chromaWidth; ++cx) {
        const uint32_t x0 = 2 * cx;
        const uint32_t columns = std::min<uint32_t>(2, image.Width() - x0);
        int32_t sum[3] = {0, 0, 0};
        for (uint32_t dy = 0; dy < rows; ++dy) {
            const uint8_t* row = image.Row(y0 + dy);
            for (uint32_t dx = 0; dx < columns; ++dx) {
                for (int c = 0; c < 3; ++c) {
                    sum[c] += row[3 * (x0 + dx) + c];
                }
            }
        }
        // The weights are applied to the block's sums, so the count divides once at the end.
        const int32_t count = static_cast<int32_t>(rows * columns);
        const int64_t u = static_cast<int64_t>(kUr) * sum[0] + static_cast<int64_t>(kUg) * sum[1] +
                          static_cast<int64_t>(kUb) * sum[2];
        const int64_t v = static_cast<int64_t>(kVr) * sum[0] + static_cast<int64_t>(kVg) * sum[1] +
                          static_cast<int64_t>(kVb) * sum[2];
        const int64_t scale = static_cast<int64_t>(count) << kBits;
        cb[cx] = ClampByte(static_cast<int32_t>(128 + (u + (u >= 0 ? scale / 2 : -scale / 2)) / scale));
        cr[cx] = ClampByte(static_cast<int32_t>(128 + (v + (v >= 0 ? scale / 2 : -scale / 2)) / scale));
    }
}

}  // namespace

Image::YuvImage RgbToYuv420(const Image::RgbImage& image, unsigned threads) {
    if (image.BitDepth() != 8) {
        throw Image::ImageError("the encoder takes 8-bit pictures");
    }
    Image::YuvLayout layout;
    layout.fullRange = true;
    Image::YuvImage yuv = Image::YuvImage::Allocate(layout, image.Width(), image.Height());
    const uint32_t chromaWidth = yuv.PlaneWidth(1);
    const uint32_t chromaHeight = yuv.PlaneHeight(1);
    Image::ForEachRowBand(chromaHeight, threads, [&](uint32_t first, uint32_t end) {
        for (uint32_t cy = first; cy < end; ++cy) {
            for (uint32_t y = 2 * cy; y < std::min(2 * cy + 2, image.Height()); ++y) {
                LumaRow(image, y, yuv.planes[0].data() + static_cast<std::size_t>(y) * image.Width());
            }
            const std::size_t offset = static_cast<std::size_t>(cy) * chromaWidth;
            ChromaRow(image, cy, yuv.planes[1].data() + offset, yuv.planes[2].data() + offset, chromaWidth);
        }
    });
    return yuv;
}

}  // namespace Tessellix::Encode
