/*
 * Folds the display transforms, one after another, into a map per plane from output samples back
 * to decoded samples, without touching pixels. PlanGeometry starts from the identity at each
 * plane's own size. A crop, turn or mirror then goes through Compose as a step in the coordinates
 * of the output so far, and any change of size follows, so the next transform is measured against
 * what the last one left. FirstRowReading runs the finished map backwards, from an input area to
 * an output row.
 */
#include "App/Pixels/PlaneMapping.h"

#include <algorithm>
#include <string>
#include <utility>

#include "App/Image/ImageError.h"
#include "App/Pixels/Transforms.h"

namespace Tessellix::Pixels {

// Substitutes f into the old map: a new output position goes through f first, then through the old
// map. The copy is needed because ux and uy are overwritten before vx and vy are worked out from
// their old values.
void PlaneMapping::Compose(int64_t cx, int64_t cy, int64_t pu, int64_t pv, int64_t qu, int64_t qv) {
    const PlaneMapping old = *this;
    x0 = old.x0 + cx * old.ux + cy * old.vx;
    y0 = old.y0 + cx * old.uy + cy * old.vy;
    ux = pu * old.ux + qu * old.vx;
    uy = pu * old.uy + qu * old.vy;
    vx = pv * old.ux + qv * old.vx;
    vy = pv * old.uy + qv * old.vy;
}

uint64_t PlaneMapping::FirstRowReading(int64_t ax0, int64_t ay0, int64_t ax1, int64_t ay1) const {
    // An empty area must stop here: with ax1 - 1 below ax0 the corners below would still span
    // samples.
    if (ax0 >= ax1 || ay0 >= ay1 || width == 0 || height == 0) {
        return UINT64_MAX;
    }
    // Turns, mirrors and crops make the map a signed permutation, whose inverse is its transpose:
    // an area of the input is an area of the output, spanned by its mapped corners.
    int64_t u0 = INT64_MAX, v0 = INT64_MAX, u1 = INT64_MIN, v1 = INT64_MIN;
    // The corners are inclusive, hence the - 1. For a 4x3 plane turned by 90 degrees (x = 3 - v, y
    // = u), the input column x = 0 gives v = 3, so the last output row is the first to read it.
    for (const int64_t x : {ax0, ax1 - 1}) {
        for (const int64_t y : {ay0, ay1 - 1}) {
            const int64_t u = ux * (x - x0) + uy * (y - y0);
            const int64_t v = vx * (x - x0) + vy * (y - y0);
            u0 = std::min(u0, u);
            u1 = std::max(u1, u);
            v0 = std::min(v0, v);
            v1 = std::max(v1, v);
        }
    }
    // The mapped area lies wholly beside, above or below the output, as after a crop.
    if (u1 < 0 || u0 >= int64_t(width) || v1 < 0 || v0 >= int64_t(height)) {
        return UINT64_MAX;
    }
    // An area that begins above the output but reaches into it is first read by row 0.
    return static_cast<uint64_t>(std::max<int64_t>(v0, 0));
}

namespace {

// Each step uses the size before the turn, so the swap has to come last. At 90 degrees a 4x3 plane
// becomes 3x4: output (0, 0) reads the old (3, 0), and output (2, 3) reads the old (0, 2). Zero
// degrees leaves the map alone.
void Rotate(PlaneMapping& plane, int degrees) {
    const int64_t w = plane.width, h = plane.height;
    if (degrees == 90) {
        plane.Compose(w - 1, 0, 0, -1, 1, 0);
    } else if (degrees == 180) {
        plane.Compose(w - 1, h - 1, -1, 0, 0, -1);
    } else if (degrees == 270) {
        plane.Compose(0, h - 1, 0, 1, -1, 0);
    } else if (degrees != 0) {
        throw Image::ImageError("invalid rotation of " + std::to_string(degrees) + " degrees");
    }
    if (degrees == 90 || degrees == 270) {
        std::swap(plane.width, plane.height);
    }
}

}  // namespace

PlaneGeometry PlanGeometry(const Image::YuvView& picture,
                           const std::vector<Image::DisplayTransform>& transforms) {
    const Image::YuvLayout& layout = picture.layout;
    PlaneGeometry geometry{picture.width, picture.height, {}};
    for (int p = 0; p < layout.components; ++p) {
        geometry.planes[p].width = picture.planes[p].width;
        geometry.planes[p].height = picture.planes[p].height;
    }
    for (const Image::DisplayTransform& transform : transforms) {
        if (transform.kind == Image::DisplayTransform::Crop) {
            // The rectangle is taken from the size after the earlier transforms, not from the
            // decoded picture's.
            const CropRectangle crop = ClapRectangle(transform.crop, geometry.width, geometry.height);
            // The masks pick out the part of the origin below one chroma sample: with a shift of
            // 1, left = 3 is refused, while left = 4 becomes chroma column 2 exactly.
            const uint32_t maskX = (1u << layout.chromaShiftX) - 1, maskY = (1u << layout.chromaShiftY) - 1;
            if (layout.components > 1 && ((crop.left & maskX) != 0 || (crop.top & maskY) != 0)) {
                throw Image::ImageError(
                    "the clean aperture starts between chroma samples; it cannot be applied to Y4M "
                    "planes exactly (use --no-transform or an RGB output)");
            }
            for (int p = 0; p < layout.components; ++p) {
                const int sx = p == 0 ? 0 : layout.chromaShiftX, sy = p == 0 ? 0 : layout.chromaShiftY;
                PlaneMapping& plane = geometry.planes[p];
                plane.Compose(crop.left >> sx, crop.top >> sy, 1, 0, 0, 1);
                plane.width = Image::ChromaSize(crop.width, sx);
                plane.height = Image::ChromaSize(crop.height, sy);
            }
            geometry.width = crop.width;
            geometry.height = crop.height;
        } else if (transform.kind == Image::DisplayTransform::Turn) {
            // A quarter turn exchanges the axes, while the layout's shifts stay as they are. Only
            // equal shifts still describe the chroma afterwards, and later crops rely on them.
            if ((transform.rotation == 90 || transform.rotation == 270) && layout.components > 1 &&
                layout.chromaShiftX != layout.chromaShiftY) {
                throw Image::ImageError(
                    "a quarter turn of unequally subsampled chroma cannot be written as Y4M");
            }
            for (int p = 0; p < layout.components; ++p) {
                Rotate(geometry.planes[p], transform.rotation);
            }
            if (transform.rotation == 90 || transform.rotation == 270) {
                std::swap(geometry.width, geometry.height);
            }
        } else {
            if (transform.mirrorAxis != 0 && transform.mirrorAxis != 1) {
                throw Image::ImageError("invalid mirror axis " + std::to_string(transform.mirrorAxis));
            }
            for (int p = 0; p < layout.components; ++p) {
                PlaneMapping& plane = geometry.planes[p];
                // Axis 0 exchanges top and bottom, axis 1 left and right, as for the RGB outputs.
                if (transform.mirrorAxis == 0) {
                    plane.Compose(0, int64_t(plane.height) - 1, 1, 0, 0, -1);
                } else {
                    // Widened before the subtraction, so that it is done in signed arithmetic. In
                    // a plane four wide, output column 0 reads column 3.
                    plane.Compose(int64_t(plane.width) - 1, 0, -1, 0, 0, 1);
                }
            }
        }
    }
    return geometry;
}

}  // namespace Tessellix::Pixels
