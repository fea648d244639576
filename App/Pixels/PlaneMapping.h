// Where each sample of a transformed picture comes from: the display transforms (clap, irot,
// imir, in file order) composed into one affine map per plane, so that a writer reads the decoded
// planes in the output's order directly, without making the transformed picture first.
#pragma once

#include <cstdint>
#include <vector>

#include "App/Image/DisplayTransform.h"
#include "App/Image/YuvView.h"

namespace Tessellix::Pixels {

// Output sample (u, v) of a plane comes from input sample (x0 + u*ux + v*vx, y0 + u*uy + v*vy).
struct PlaneMapping {
    int64_t x0 = 0, y0 = 0, ux = 1, uy = 0, vx = 0, vy = 1;
    uint32_t width = 0, height = 0;  // of the output plane

    // Follows the current output through f: (u, v) -> (cx + u*pu + v*pv, cy + u*qu + v*qv).
    void Compose(int64_t cx, int64_t cy, int64_t pu, int64_t pv, int64_t qu, int64_t qv);

    // The first output row that reads an input sample of [x0, x1) x [y0, y1); UINT64_MAX when none
    // does (an area cropped away, an empty one).
    uint64_t FirstRowReading(int64_t x0, int64_t y0, int64_t x1, int64_t y1) const;
};

struct PlaneGeometry {
    uint32_t width = 0;  // of the output picture
    uint32_t height = 0;
    PlaneMapping planes[3];
};

// Every plane is mapped at its own resolution (no sample is interpolated). Throws ImageError for an
// invalid transform (as ApplyTransforms does) and for what cannot be done exactly on subsampled
// chroma: a clean aperture whose left or top edge falls between two chroma samples, a quarter turn
// of unequally subsampled chroma. A view whose layout has one component maps the luma alone.
PlaneGeometry PlanGeometry(const Image::YuvView& picture,
                           const std::vector<Image::DisplayTransform>& transforms);

}  // namespace Tessellix::Pixels
