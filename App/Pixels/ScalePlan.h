// How a scaled output is made without the full-size RGB picture: the display transforms' clean
// apertures are folded into one crop of the coded picture, the crop is scaled in YUV to the size
// that the remaining rotations and mirrors turn into the requested one, and only the small picture
// is converted to RGB and turned.
#pragma once

#include <cstdint>
#include <vector>

#include "App/Image/DisplayTransform.h"
#include "App/Pixels/Transforms.h"

namespace Tessellix::Pixels {

// The requested output size: a width alone or a height alone keeps the aspect ratio; both fit the
// picture inside width x height, keeping its aspect ratio. 0 for a side that is not given.
struct ScaleRequest {
    uint32_t width = 0;
    uint32_t height = 0;
    // Both sides exactly as given, whatever the picture's aspect ratio.
    bool exact = false;
    // A preview (a desktop thumbnail): a large reduction may start with a box filter on the YUV
    // samples, so that only a picture a few times the output's size is converted to RGB. Colours of
    // saturated detail finer than the box then average as YUV rather than as RGB.
    bool preview = false;

    bool Given() const { return width != 0 || height != 0; }
};

// The size of a width x height picture scaled as asked: each side at least 1 pixel.
void ScaledSize(uint32_t width, uint32_t height, const ScaleRequest& request, uint32_t& outWidth,
                uint32_t& outHeight);

struct ScalePlan {
    CropRectangle crop;        // of the coded picture: every clean aperture of the transforms
    uint32_t scaledWidth = 0;  // the crop scaled to this, before turning
    uint32_t scaledHeight = 0;
    std::vector<Image::DisplayTransform> turns;  // the rotations and mirrors, in file order
    uint32_t outputWidth = 0;                    // the picture as written
    uint32_t outputHeight = 0;
};

// Throws ImageError for a clean aperture that is not inside the picture, as ApplyTransforms does, and
// for an output above kMaxReadPixels.
ScalePlan PlanScaledOutput(uint32_t codedWidth, uint32_t codedHeight,
                           const std::vector<Image::DisplayTransform>& transforms,
                           const ScaleRequest& request);

}  // namespace Tessellix::Pixels
