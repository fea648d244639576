/*
 * Turns a decoded picture into RGB, scaled and with alpha when asked, and then applies the display
 * transforms. Conversion comes first and yields the picture together with the transforms still to
 * be applied; the last step applies those, or hands the picture on when none are left. Callers
 * that want to do the turning themselves can stop after the first step.
 */
#include "App/Decode/DecodedRgb.h"

#include <algorithm>

#include "App/Pixels/AlphaChannel.h"
#include "App/Pixels/Scale.h"
#include "App/Pixels/Transforms.h"

namespace Tessellix::Decode {

// Drops turns by 0, which change nothing, and keeps the rest in order. A list holding only such
// turns becomes empty, which lets DecodedRgb skip the transform step.
std::vector<Heif::HeifTransform> EffectiveTransforms(const std::vector<Heif::HeifTransform>& transforms) {
    std::vector<Heif::HeifTransform> effective;
    for (const Heif::HeifTransform& transform : transforms) {
        if (transform.kind != Heif::HeifTransform::Turn || transform.rotation != 0) {
            effective.push_back(transform);
        }
    }
    return effective;
}

// Tests the kind alone, so a turn by 0 counts as orientation here although EffectiveTransforms
// drops it.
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

// withAlpha requires image.alpha to be set, as it is dereferenced unchecked. `threads` is used
// only for alpha without scaling; the other paths go by conversion.threads.
UnturnedRgb DecodedRgbToTurn(const DecodedImage& image, const Image::YuvView& view,
                             const Pixels::YuvToRgbConversion& conversion,
                             std::vector<Image::DisplayTransform> transforms,
                             const Pixels::ScaleRequest& scale, bool withAlpha, unsigned threads) {
    Image::RgbImage rgb;
    if (scale.Given() && withAlpha) {
        // Colour is scaled weighted by alpha: the alpha is attached to each band as it is converted.
        const Pixels::AlphaAttacher alpha(Image::ViewOf(*image.alpha),
                                          image.alphaKind == Image::AlphaKind::Premultiplied, view.width,
                                          view.height, view.layout.bitDepth > 8 ? 16 : 8);
        Pixels::ScaledRgb scaled =
            Pixels::ConvertAndScaleWithAlpha(view, conversion, alpha, transforms, scale);
        rgb = std::move(scaled.picture);
        // Scaling returns its own list of transforms, which replaces the one passed in; applying
        // the original list afterwards could repeat work already done.
        transforms = EffectiveTransforms(scaled.transforms);
    } else if (scale.Given()) {
        Pixels::ScaledRgb scaled = Pixels::ConvertAndScale(view, conversion, transforms, scale);
        rgb = std::move(scaled.picture);
        transforms = EffectiveTransforms(scaled.transforms);
    } else if (withAlpha) {
        Pixels::YuvToRgbConversion withThreads = conversion;
        withThreads.threads = threads;
        rgb = Pixels::ConvertWithAlpha(view, withThreads, Image::ViewOf(*image.alpha),
                                       image.alphaKind == Image::AlphaKind::Premultiplied);
    } else {
        // Without scaling the transforms are left as given, turns by 0 included.
        rgb = Pixels::ConvertToRgb(view, conversion);
    }
    return {std::move(rgb), std::move(transforms)};
}

Image::RgbImage DecodedRgb(const DecodedImage& image, const Image::YuvView& view,
                           const Pixels::YuvToRgbConversion& conversion,
                           std::vector<Heif::HeifTransform> transforms, const Pixels::ScaleRequest& scale,
                           bool withAlpha, unsigned threads) {
    UnturnedRgb rgb =
        DecodedRgbToTurn(image, view, conversion, std::move(transforms), scale, withAlpha, threads);
    if (rgb.transforms.empty()) {
        // The explicit move is needed: a member of a local is not moved implicitly on return, so
        // the whole picture would be copied.
        return std::move(rgb.picture);
    }
    return Pixels::ApplyTransforms(std::move(rgb.picture), rgb.transforms, threads);
}

}  // namespace Tessellix::Decode
