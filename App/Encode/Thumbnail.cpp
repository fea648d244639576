/*
 * Shrinks a planar picture by averaging boxes of samples, without leaving its layout or bit depth.
 * ShrinkForThumbnail only works out a size that keeps the proportions and suits the chroma
 * subsampling, then hands over to ShrinkPicture, which also serves callers that know the exact
 * size. Each plane is scaled on its own, from its own dimensions.
 */
#include "App/Encode/Thumbnail.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Tessellix::Encode {
namespace {

template <typename Sample>
void ShrinkPlane(const Image::PlaneView& in, uint8_t* outBytes, uint32_t outWidth, uint32_t outHeight) {
    Sample* out = reinterpret_cast<Sample*>(outBytes);
    for (uint32_t y = 0; y < outHeight; ++y) {
        // Boxes meet without gaps or overlap: 5 rows shrunk to 2 give rows 0 to 1 and 2 to 4. The
        // product is taken in 64 bits, since row times height can exceed 32.
        const uint32_t y0 = static_cast<uint32_t>(static_cast<uint64_t>(y) * in.height / outHeight);
        // At least one row is taken, so count below cannot be 0.
        const uint32_t y1 =
            std::max(y0 + 1, static_cast<uint32_t>(static_cast<uint64_t>(y + 1) * in.height / outHeight));
        for (uint32_t x = 0; x < outWidth; ++x) {
            const uint32_t x0 = static_cast<uint32_t>(static_cast<uint64_t>(x) * in.width / outWidth);
            const uint32_t x1 =
                std::max(x0 + 1, static_cast<uint32_t>(static_cast<uint64_t>(x + 1) * in.width / outWidth));
            uint64_t sum = 0;
            for (uint32_t sy = y0; sy < y1; ++sy) {
                const Sample* row = reinterpret_cast<const Sample*>(in.Row(sy));
                for (uint32_t sx = x0; sx < x1; ++sx) {
                    sum += row[sx];
                }
            }
            const uint64_t count = static_cast<uint64_t>(y1 - y0) * (x1 - x0);
            // Adding half the count rounds to nearest; output rows are packed without padding.
            out[static_cast<std::size_t>(y) * outWidth + x] = static_cast<Sample>((sum + count / 2) / count);
        }
    }
}

}  // namespace

Image::YuvImage ShrinkForThumbnail(const Image::YuvView& picture, uint32_t longerSide) {
    if (longerSide < 2) {
        throw std::invalid_argument("a thumbnail needs a size of at least 2");
    }
    const uint32_t longer = std::max(picture.width, picture.height);
    uint32_t width = picture.width;
    uint32_t height = picture.height;
    // A picture within the limit is not enlarged. Otherwise 1000x10 with a limit of 100 becomes
    // 100x1, and the floor of 1 keeps a very thin side from vanishing.
    if (longer > longerSide) {
        width = std::max<uint32_t>(
            1, static_cast<uint32_t>(static_cast<uint64_t>(picture.width) * longerSide / longer));
        height = std::max<uint32_t>(
            1, static_cast<uint32_t>(static_cast<uint64_t>(picture.height) * longerSide / longer));
    }
    // A side of 1 stays 1: it cannot be rounded up past the picture's own, and the picture itself is
    // coded at that size.
    const bool chroma = picture.layout.components == 3;
    // Subsampled sides are made even, also when nothing was shrunk: a width of 101 becomes 100.
    // The two axes are tested separately because 4:2:2 halves only the width.
    if (chroma && picture.layout.chromaShiftX > 0) {
        width = std::min(picture.width, std::max<uint32_t>(2, width / 2 * 2));
    }
    if (chroma && picture.layout.chromaShiftY > 0) {
        height = std::min(picture.height, std::max<uint32_t>(2, height / 2 * 2));
    }
    return ShrinkPicture(picture, width, height);
}

Image::YuvImage ShrinkPicture(const Image::YuvView& picture, uint32_t width, uint32_t height) {
    // An equal size is allowed: every box is then a single sample and the planes are copied
    // unchanged.
    if (width == 0 || height == 0 || width > picture.width || height > picture.height) {
        throw std::invalid_argument("a picture is shrunk to a size above 0 and at most its own");
    }
    Image::YuvImage out = Image::YuvImage::Allocate(picture.layout, width, height);
    for (int plane = 0; plane < picture.layout.components; ++plane) {
        const auto shrink = picture.layout.bitDepth > 8 ? ShrinkPlane<uint16_t> : ShrinkPlane<uint8_t>;
        shrink(picture.planes[plane], out.planes[plane].data(), out.PlaneWidth(plane),
               out.PlaneHeight(plane));
    }
    return out;
}

}  // namespace Tessellix::Encode
