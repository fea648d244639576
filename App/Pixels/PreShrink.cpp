/*
 * Decides whether a large reduction is worth a first averaging step, and carries that step out on
 * the YUV planes. PreShrink widens the crop to start on whole chroma samples, then averages each
 * plane on its own into its part of a new picture. The planes share only the crop figures and the
 * output picture, and each job writes a different plane of it.
 */
#include "App/Pixels/PreShrink.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <vector>

#include "App/Pixels/AreaAverage.h"
#include "App/System/WorkerThreads.h"

namespace Tessellix::Pixels {

PreShrinkSize PreShrinkSizeFor(const CropRectangle& crop, uint32_t outWidth, uint32_t outHeight) {
    // Whole-number division: 1999 to 500 counts as 3 and is left alone, while 4000x3000 to 500x500
    // gives 8 and 6, hence 1000x1000. Both sides must reach 4, which also keeps the doubling from
    // overflowing.
    if (outWidth == 0 || outHeight == 0 || crop.width / outWidth < 4 || crop.height / outHeight < 4) {
        return {};
    }
    return {2 * outWidth, 2 * outHeight};
}

Image::YuvImage PreShrink(const Image::YuvView& picture, const CropRectangle& crop, uint32_t width,
                          uint32_t height) {
    const Image::YuvLayout& layout = picture.layout;
    const bool chroma = layout.components == 3;
    const uint32_t alignX = chroma ? 1u << layout.chromaShiftX : 1;
    const uint32_t alignY = chroma ? 1u << layout.chromaShiftY : 1;
    const uint32_t left = crop.left / alignX * alignX;
    const uint32_t top = crop.top / alignY * alignY;
    // The size grows by what the origin moved, so the right edge stays put: left 5 with a shift of
    // 1 becomes 4, and the width gains 1.
    const uint32_t cropWidth = crop.left + crop.width - left;
    const uint32_t cropHeight = crop.top + crop.height - top;
    Image::YuvImage out = Image::YuvImage::Allocate(layout, width, height);
    const int bytes = layout.BytesPerSample();
    // Each plane on a thread of its own (luma, the largest, on this one).
    auto shrinkPlane = [&](int plane) {
        const int shiftX = plane == 0 ? 0 : layout.chromaShiftX;
        const int shiftY = plane == 0 ? 0 : layout.chromaShiftY;
        const Image::PlaneView& in = picture.planes[plane];
        const uint32_t planeLeft = left >> shiftX;
        const uint32_t planeTop = top >> shiftY;
        const uint32_t planeWidth = std::min(Image::ChromaSize(cropWidth, shiftX), in.width - planeLeft);
        const uint32_t planeHeight = std::min(Image::ChromaSize(cropHeight, shiftY), in.height - planeTop);
        // AreaAverage takes no output side larger than its source. The row spacing stays that of
        // the full output plane even when fewer samples are made.
        const uint32_t outWidth = std::min(out.PlaneWidth(plane), planeWidth);
        const uint32_t outHeight = std::min(out.PlaneHeight(plane), planeHeight);
        const PixelRows shrunk =
            AreaAverage(in.Row(planeTop) + std::size_t{planeLeft} * bytes, in.stride, planeWidth, planeHeight,
                        1, bytes, outWidth, outHeight, std::size_t{out.PlaneWidth(plane)} * bytes);
        std::memcpy(out.planes[plane].data(), shrunk.bytes.data(),
                    std::min(out.planes[plane].size(), shrunk.bytes.size()));
    };
    std::vector<std::future<void>> chromaPlanes;
    for (int plane = 1; plane < layout.components; ++plane) {
        chromaPlanes.push_back(System::AsyncOrDeferred([&shrinkPlane, plane] { shrinkPlane(plane); }));
    }
    shrinkPlane(0);
    // The jobs hold references to locals of this function, so all are waited for before it
    // returns; get() also passes on a job's exception.
    for (std::future<void>& plane : chromaPlanes) {
        plane.get();
    }
    return out;
}

}  // namespace Tessellix::Pixels
