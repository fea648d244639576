// A read-only view of the planes of a planar YUV (or monochrome) picture, whoever owns them: a
// decoded IDataVideo, an image file read for encoding, or a test's buffers. Samples of more than
// 8 bits are 16-bit words in host byte order, as FFmpeg's little-endian planar formats keep them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Host/Video.h"

namespace Tessellix::Image {

struct YuvLayout {
    int components = 3;    // 1: monochrome (Y only), 3: Y, Cb, Cr
    int chromaShiftX = 1;  // log2 of the horizontal chroma subsampling (4:2:0 and 4:2:2: 1)
    int chromaShiftY = 1;  // log2 of the vertical chroma subsampling (4:2:0: 1)
    int bitDepth = 8;      // 8 to 16
    bool fullRange = false;

    int BytesPerSample() const { return bitDepth > 8 ? 2 : 1; }
};

struct PlaneView {
    const uint8_t* data = nullptr;
    std::ptrdiff_t stride = 0;  // bytes from one row to the next
    uint32_t width = 0;         // in samples
    uint32_t height = 0;

    const uint8_t* Row(uint32_t y) const { return data + static_cast<std::ptrdiff_t>(y) * stride; }
};

struct YuvView {
    YuvLayout layout;
    uint32_t width = 0;
    uint32_t height = 0;
    PlaneView planes[3];
};

// Chroma plane size for a luma size: rounded up, so an odd last column or row keeps its chroma.
inline uint32_t ChromaSize(uint32_t lumaSize, int shift) {
    return static_cast<uint32_t>((static_cast<uint64_t>(lumaSize) + (1u << shift) - 1) >> shift);
}

// The layout of an FFmpeg pixel format; throws ImageError for anything but planar YUV, planar
// GBR (4:4:4, its G, B and R planes in the places of Y, Cb and Cr, as the identity matrix codes
// them) or gray of 8 to 16 bits. `fullRange` comes from the YUVJ formats or from the picture's
// colour range.
YuvLayout LayoutOf(Quillo::PixFmt format, AVColorRange range);
YuvView ViewOf(const Quillo::Proc::IDataVideo& picture);
// The gray format of one plane of that depth (little-endian words above 8 bits; depths that
// FFmpeg has no gray format for take the 16-bit one).
AVPixelFormat GrayFormat(int bitDepth);
// Throws ImageError when a plane is missing or its size or stride does not fit the picture's size.
void CheckPlanes(const YuvView& picture);

// The layout an RGB picture is converted into, for `target` as asked: monochrome, 4:2:0, 4:2:2 or
// 4:4:4 (a monochrome one carries no chroma shifts) in the given range; nullopt for any other
// chroma subsampling, which no converter writes.
std::optional<YuvLayout> ConvertedLayout(const YuvLayout& target, bool fullRange);

// Planes owned in memory, rows without padding.
struct YuvImage {
    YuvLayout layout;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> planes[3];

    // Allocates the planes for the layout and size (samples zeroed).
    static YuvImage Allocate(const YuvLayout& layout, uint32_t width, uint32_t height);
    uint32_t PlaneWidth(int plane) const;
    uint32_t PlaneHeight(int plane) const;
    YuvView View() const;
};

}  // namespace Tessellix::Image
