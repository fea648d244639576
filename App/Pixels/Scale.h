// Scaling of decoded pictures with libswscale: libswscale's area filter when shrinking (every
// source sample counts, so fine detail does not alias), bicubic when enlarging.
//
// For RGB output the picture is converted band by band and every band is handed to the scaler as
// soon as it is converted, so that the full-size RGB picture never exists: averaging converted
// pixels (as viewers and other tools do) rather than YUV samples keeps saturated colours, whose
// conversion clips, as they look at full size. Y4M output keeps the planes as coded, so its planes
// are scaled one by one in their own layout.
#pragma once

#include <cstdint>
#include <vector>

#include "App/Image/YuvView.h"
#include "App/Pixels/AlphaChannel.h"
#include "App/Pixels/ScalePlan.h"
#include "App/Pixels/Transforms.h"
#include "App/Pixels/YuvToRgb.h"

namespace Tessellix::Pixels {

// Planes owned in memory, with the view on them.
struct ScaledPicture {
    std::vector<uint8_t> planes[3];
    Image::YuvView view;
};

// The `crop` of the picture (in luma samples; chroma follows its subsampling) scaled to width x
// height luma samples. `threads` 0: one per CPU. Throws ImageError when libswscale refuses.
ScaledPicture ScalePicture(const Image::YuvView& picture, const CropRectangle& crop, uint32_t width,
                           uint32_t height, unsigned threads = 0);

// A decoded picture made ready for a scaled output: scaled as PlanScaledOutput says, with the
// rotations and mirrors still to apply. Throws ImageError.
struct ScaledOutput {
    ScaledPicture picture;
    std::vector<Image::DisplayTransform> transforms;
};
ScaledOutput ScaleForOutput(const Image::YuvView& picture,
                            const std::vector<Image::DisplayTransform>& transforms,
                            const ScaleRequest& request, unsigned threads = 0);

// The picture converted to RGB and scaled as PlanScaledOutput says, with the rotations and mirrors
// still to apply. Throws ImageError.
struct ScaledRgb {
    Image::RgbImage picture;
    std::vector<Image::DisplayTransform> transforms;
    CropRectangle crop;  // the part of the coded picture that was scaled
};
ScaledRgb ConvertAndScale(const Image::YuvView& picture, const YuvToRgbConversion& conversion,
                          const std::vector<Image::DisplayTransform>& transforms,
                          const ScaleRequest& request);

// `crop` of a picture with straight (not premultiplied) alpha, 2 or 4 channels, scaled to width x
// height with its colour weighted by alpha: premultiplied for the filter and divided again after it,
// so colour under transparent pixels does not bleed into the visible ones. Throws ImageError.
Image::RgbImage ScaleWithAlpha(const Image::RgbImage& picture, const CropRectangle& crop, uint32_t width,
                               uint32_t height, unsigned threads = 0);

// The picture converted to RGB with its alpha attached (`alpha`, for a picture of its size) and
// scaled as ScaleWithAlpha scales, band by band as ConvertAndScale: only the output is held whole.
// The rotations and mirrors are still to apply. Throws ImageError.
ScaledRgb ConvertAndScaleWithAlpha(const Image::YuvView& picture, const YuvToRgbConversion& conversion,
                                   const AlphaAttacher& alpha,
                                   const std::vector<Image::DisplayTransform>& transforms,
                                   const ScaleRequest& request);

}  // namespace Tessellix::Pixels
