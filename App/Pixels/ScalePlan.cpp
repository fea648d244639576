/*
 * Works out, before pixels are touched, which part of a coded picture to scale and to what size,
 * so that the scaler runs once and rotations and mirrors are left for the small result.
 * PlanScaledOutput walks the display transforms in order, folding each crop into one rectangle in
 * coded coordinates and keeping the turns and mirrors in a list. ScaledSize then fits the request
 * to the size as displayed, and the result is swapped back to the orientation the scaler sees.
 * Nothing is shared between calls.
 */
#include "App/Pixels/ScalePlan.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "App/Image/ImageError.h"

namespace Tessellix::Pixels {
namespace {

// Quarter turns alone exchange width and height; half turns and mirrors keep the size.
bool Turns(const Image::DisplayTransform& transform) {
    return transform.kind == Image::DisplayTransform::Turn &&
           (transform.rotation == 90 || transform.rotation == 270);
}

// The size of a width x height picture after `transform` (a rotation or a mirror).
void SizeAfter(const Image::DisplayTransform& transform, uint32_t& width, uint32_t& height) {
    if (Turns(transform)) {
        std::swap(width, height);
    }
}

// The rectangle of the picture before `transform` (of size width x height) that becomes `rect`
// after it; the mappings are the inverses of those the transforms apply to pixels.
CropRectangle Before(const Image::DisplayTransform& transform, uint32_t width, uint32_t height,
                     const CropRectangle& rect) {
    // The subtractions below are unsigned, so `rect` must lie within the size the picture has
    // after the transform, or they wrap.
    CropRectangle source = rect;
    if (transform.kind == Image::DisplayTransform::Turn) {
        switch (transform.rotation) {
            case 90:  // the source column x = width - 1 - y, row y = x
                // For a 100x60 picture, the window 30x40 at (10, 20) of the turned 60x100 one
                // comes from 40x30 at (40, 10).
                source = {width - rect.top - rect.height, rect.left, rect.height, rect.width};
                break;
            case 180:
                source.left = width - rect.left - rect.width;
                source.top = height - rect.top - rect.height;
                break;
            case 270:  // the source column x = y, row y = height - 1 - x
                source = {rect.top, height - rect.left - rect.width, rect.height, rect.width};
                break;
            default:
                break;
        }
    } else if (transform.kind == Image::DisplayTransform::Mirror) {
        if (transform.mirrorAxis == 1) {
            source.left = width - rect.left - rect.width;
        } else {
            source.top = height - rect.top - rect.height;
        }
    }
    return source;
}

// At least 1, so a thin side does not vanish: 1 row at factor 0.1 stays 1 row. Clamping comes
// before the cast because converting an out-of-range double is undefined.
uint32_t Scaled(uint32_t size, double factor) {
    return static_cast<uint32_t>(std::clamp(std::round(size * factor), 1.0, double(UINT32_MAX)));
}

}  // namespace

void ScaledSize(uint32_t width, uint32_t height, const ScaleRequest& request, uint32_t& outWidth,
                uint32_t& outHeight) {
    // An exact request is taken as is, without regard to the aspect ratio.
    if (request.exact) {
        outWidth = request.width;
        outHeight = request.height;
        return;
    }
    double factor = 1.0;
    if (request.width != 0 && request.height != 0) {
        // The smaller factor makes both sides fit: 4000x3000 in a 1000x1000 box gives 0.25, hence
        // 1000x750.
        factor = std::min(double(request.width) / width, double(request.height) / height);
    } else if (request.width != 0) {
        factor = double(request.width) / width;
    } else if (request.height != 0) {
        factor = double(request.height) / height;
    }
    // A side requested alone is copied, not recomputed, so rounding cannot alter it; with neither
    // given the factor stays 1.
    outWidth = request.width != 0 && request.height == 0 ? request.width : Scaled(width, factor);
    outHeight = request.height != 0 && request.width == 0 ? request.height : Scaled(height, factor);
    if (request.width != 0 && request.height != 0) {
        outWidth = std::min(outWidth, request.width);
        outHeight = std::min(outHeight, request.height);
    }
}

ScalePlan PlanScaledOutput(uint32_t codedWidth, uint32_t codedHeight,
                           const std::vector<Image::DisplayTransform>& transforms,
                           const ScaleRequest& request) {
    ScalePlan plan;
    plan.crop = {0, 0, codedWidth, codedHeight};
    for (const Image::DisplayTransform& transform : transforms) {
        if (transform.kind != Image::DisplayTransform::Crop) {
            const int rotation = transform.rotation;
            // Refused here because Before and SizeAfter would treat any other angle as no
            // rotation.
            if (transform.kind == Image::DisplayTransform::Turn && rotation != 0 && rotation != 90 &&
                rotation != 180 && rotation != 270) {
                throw Image::ImageError("invalid rotation of " + std::to_string(transform.rotation) +
                                        " degrees");
            }
            if (transform.kind == Image::DisplayTransform::Mirror && transform.mirrorAxis != 0 &&
                transform.mirrorAxis != 1) {
                throw Image::ImageError("invalid mirror axis " + std::to_string(transform.mirrorAxis));
            }
            plan.turns.push_back(transform);
            continue;
        }
        // The sizes of the cropped picture after each turn so far, to map the window back through them.
        std::vector<std::pair<uint32_t, uint32_t>> sizes{{plan.crop.width, plan.crop.height}};
        // sizes[i] is the size before turn i, and the last entry the size this crop's coordinates
        // refer to.
        for (const Image::DisplayTransform& turn : plan.turns) {
            std::pair<uint32_t, uint32_t> size = sizes.back();
            SizeAfter(turn, size.first, size.second);
            sizes.push_back(size);
        }
        CropRectangle window = ClapRectangle(transform.crop, sizes.back().first, sizes.back().second);
        // Undone last to first, each step with the size its turn started from.
        for (std::size_t i = plan.turns.size(); i-- > 0;) {
            window = Before(plan.turns[i], sizes[i].first, sizes[i].second, window);
        }
        // The window is relative to the crop so far, so offsets add up: left 10, then left 5,
        // gives 15.
        plan.crop = {plan.crop.left + window.left, plan.crop.top + window.top, window.width, window.height};
    }
    uint32_t displayWidth = plan.crop.width;
    uint32_t displayHeight = plan.crop.height;
    for (const Image::DisplayTransform& turn : plan.turns) {
        SizeAfter(turn, displayWidth, displayHeight);
    }
    // The request is about the picture as displayed, hence the size after all turns.
    ScaledSize(displayWidth, displayHeight, request, plan.outputWidth, plan.outputHeight);
    // Multiplied in 64 bits, as 65536x65536 would wrap to 0 in 32.
    if (uint64_t{plan.outputWidth} * plan.outputHeight > Image::kMaxReadPixels) {
        throw Image::ImageError("the scaled picture of " + std::to_string(plan.outputWidth) + "x" +
                                std::to_string(plan.outputHeight) + " is larger than " +
                                std::to_string(Image::kMaxReadPixels) + " pixels");
    }
    // Two quarter turns cancel out, so only an odd number swaps the sides: a 600x800 output with
    // one turn is scaled to 800x600 first.
    const bool sideways = std::count_if(plan.turns.begin(), plan.turns.end(), Turns) % 2 == 1;
    plan.scaledWidth = sideways ? plan.outputHeight : plan.outputWidth;
    plan.scaledHeight = sideways ? plan.outputWidth : plan.outputHeight;
    return plan;
}

}  // namespace Tessellix::Pixels
