/*
 * Converts a decoded picture to RGB in the order that scaling and alpha demand, and applies the
 * remaining transforms last. Each path of DecodedRgb leaves in `transforms` just what is still to
 * be done, and the end of the function applies that.
 */
#include "App/Decode/DecodedRgb.h"

#include <algorithm>

#include "App/Image/AlphaChannel.h"
#include "App/Image/Scale.h"
#include "App/Image/Transforms.h"

namespace Tessellix::Decode {

std::vector<Heif::HeifTransform> EffectiveTransforms(const std::vector<Heif::HeifTransform>& transforms) {
    std::vector<Heif::HeifTransform> effective;
    for (const Heif::HeifTransform& transform : transforms) {
        if (transform.kind != Heif::HeifTransform::Irot || transform.rotation != 0) {
            effective.push_back(transform);
        }
    }
    return effective;
}

// A rotation of 0 counts as well, so this needs the image's own list: EffectiveTransforms would
// have dropped it. An empty list, or one with neither kind, gives false.
bool OrientedByProperties(const std::vector<Heif::HeifTransform>& transforms) {
    return std::any_of(transforms.begin(), transforms.end(), [](const Heif::HeifTransform& transform) {
        return transform.kind == Heif::HeifTransform::Irot || transform.kind == Heif::HeifTransform::Imir;
    });
}

Image::YuvToRgbConversion ConversionOf(const DecodedImage& image, const Image::YuvView& view,
                                       unsigned threads) {
    Image::YuvToRgbConversion conversion =
        Image::ResolveConversion(image.colour, view.layout, image.picture->GetFrameInfo().colorSpace);
    conversion.threads = threads;
    return conversion;
}

// With `withAlpha` set, image.alpha must not be null, as it is dereferenced directly.
Image::RgbImage DecodedRgb(const DecodedImage& image, const Image::YuvView& view,
                           const Image::YuvToRgbConversion& conversion,
                           std::vector<Heif::HeifTransform> transforms, const Image::ScaleRequest& scale,
                           bool withAlpha, unsigned threads) {
    Image::RgbImage rgb;
    if (scale.Given() && withAlpha) {
        // Colour is scaled weighted by alpha, so the picture is taken whole with its alpha first.
        const Image::ScalePlan plan = Image::PlanScaledOutput(view.width, view.height, transforms, scale);
        const Image::RgbImage whole =
            Image::AttachAlpha(Image::ConvertToRgb(view, conversion), Image::ViewOf(*image.alpha),
                               image.alphaPremultiplied, threads);
        rgb = Image::ScaleWithAlpha(whole, plan.crop, plan.scaledWidth, plan.scaledHeight, threads);
        // ScaleWithAlpha has already cropped to plan.crop, so only the turns are left; keeping the
        // original list would crop twice.
        transforms = EffectiveTransforms(plan.turns);
    } else if (scale.Given()) {
        Image::ScaledRgb scaled = Image::ConvertAndScale(view, conversion, transforms, scale);
        rgb = std::move(scaled.picture);
        // Replaced here too, by what ConvertAndScale reports as still to be applied.
        transforms = EffectiveTransforms(scaled.transforms);
    } else if (withAlpha) {
        rgb = Image::AttachAlpha(Image::ConvertToRgb(view, conversion), Image::ViewOf(*image.alpha),
                                 image.alphaPremultiplied, threads);
    } else {
        rgb = Image::ConvertToRgb(view, conversion);
    }
    // Alpha is attached by now, so it turns with the colour.
    if (!transforms.empty()) {
        rgb = Image::ApplyTransforms(std::move(rgb), transforms, threads);
    }
    return rgb;
}

}  // namespace Tessellix::Decode
