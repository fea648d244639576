#include "App/Decode/DecodedRgb.h"

#include <algorithm>

#include "App/Pixels/AlphaChannel.h"
#include "App/Pixels/Scale.h"
#include "App/Pixels/Transforms.h"

namespace Tessellix::Decode {

std::vector<Heif::HeifTransform> EffectiveTransforms(const std::vector<Heif::HeifTransform>& transforms) {
    std::vector<Heif::HeifTransform> effective;
    for (const Heif::HeifTransform& transform : transforms) {
        if (transform.kind != Heif::HeifTransform::Turn || transform.rotation != 0) {
            effective.push_back(transform);
        }
    }
    return effective;
}

bool OrientedByProperties(const std::vector<Heif::HeifTransform>& transforms) {
    return std::any_of(transforms.begin(), transforms.end(), [](const Heif::HeifTransform& transform) {
        return transform.kind == Heif::HeifTransform::Turn || transform.kind == Heif::HeifTransform::Mirror;
    });
}

Pixels::YuvToRgbConversion ConversionOf(const DecodedImage& image, const Image::YuvView& view,
                                        unsigned threads) {
    Pixels::YuvToRgbConversion conversion =
        Pixels::ResolveConversion(image.colour, view.layout, image.picture->GetFrameInfo().colorSpace);
    conversion.threads = threads;
    return conversion;
}

Image::RgbImage DecodedRgb(const DecodedImage& image, const Image::YuvView& view,
                           const Pixels::YuvToRgbConversion& conversion,
                           std::vector<Heif::HeifTransform> transforms, const Pixels::ScaleRequest& scale,
                           bool withAlpha, unsigned threads) {
    Image::RgbImage rgb;
    if (scale.Given() && withAlpha) {
        // Colour is scaled weighted by alpha, so the picture is taken whole with its alpha first.
        const Pixels::ScalePlan plan = Pixels::PlanScaledOutput(view.width, view.height, transforms, scale);
        const Image::RgbImage whole =
            Pixels::AttachAlpha(Pixels::ConvertToRgb(view, conversion), Image::ViewOf(*image.alpha),
                                image.alphaKind == Image::AlphaKind::Premultiplied, threads);
        rgb = Pixels::ScaleWithAlpha(whole, plan.crop, plan.scaledWidth, plan.scaledHeight, threads);
        transforms = EffectiveTransforms(plan.turns);
    } else if (scale.Given()) {
        Pixels::ScaledRgb scaled = Pixels::ConvertAndScale(view, conversion, transforms, scale);
        rgb = std::move(scaled.picture);
        transforms = EffectiveTransforms(scaled.transforms);
    } else if (withAlpha) {
        rgb = Pixels::AttachAlpha(Pixels::ConvertToRgb(view, conversion), Image::ViewOf(*image.alpha),
                                  image.alphaKind == Image::AlphaKind::Premultiplied, threads);
    } else {
        rgb = Pixels::ConvertToRgb(view, conversion);
    }
    if (!transforms.empty()) {
        rgb = Pixels::ApplyTransforms(std::move(rgb), transforms, threads);
    }
    return rgb;
}

}  // namespace Tessellix::Decode
