// A decoded image as one interleaved RGB (or gray) picture in memory, as it is meant to be seen:
// what the PNG writer codes when it needs the picture whole, and what the decode API hands out.
#pragma once

#include <vector>

#include "App/Decode/DecodeHeifFile.h"
#include "App/Image/RgbImage.h"
#include "App/Image/YuvView.h"
#include "App/Pixels/ScalePlan.h"
#include "App/Pixels/YuvToRgb.h"

namespace Tessellix::Decode {

// The transforms that change the picture (phones store an 'irot' of 0 degrees on most photos; it
// changes nothing and costs a copy).
std::vector<Heif::HeifTransform> EffectiveTransforms(const std::vector<Heif::HeifTransform>& transforms);

// Whether the image's own properties say how it is turned ('irot' or 'imir'); where they do not,
// the EXIF Orientation is all there is and must stay as it is.
bool OrientedByProperties(const std::vector<Heif::HeifTransform>& transforms);

// How the image's planes convert to RGB: its colour description, the stream's matrix.
Pixels::YuvToRgbConversion ConversionOf(const DecodedImage& image, const Image::YuvView& view,
                                        unsigned threads);

// `view` is the image's picture, `transforms` those to apply (already effective); with `withAlpha`
// the image's alpha is attached before they are applied, so that it turns and crops with the
// picture; a given `scale` resizes it. 8-bit pictures give 8-bit samples, deeper ones 16-bit.
// The same before the rotations and mirrors that are left once it is made (all of `transforms`
// unless scaling took some), for a writer that turns it row by row.
struct UnturnedRgb {
    Image::RgbImage picture;
    std::vector<Image::DisplayTransform> transforms;
};
UnturnedRgb DecodedRgbToTurn(const DecodedImage& image, const Image::YuvView& view,
                             const Pixels::YuvToRgbConversion& conversion,
                             std::vector<Image::DisplayTransform> transforms,
                             const Pixels::ScaleRequest& scale, bool withAlpha, unsigned threads);
Image::RgbImage DecodedRgb(const DecodedImage& image, const Image::YuvView& view,
                           const Pixels::YuvToRgbConversion& conversion,
                           std::vector<Heif::HeifTransform> transforms, const Pixels::ScaleRequest& scale,
                           bool withAlpha, unsigned threads);

}  // namespace Tessellix::Decode
