#include "App/Decode/ScaleSource.h"

#include <cstdlib>
#include <exception>

#include "App/Heif/HeifGainMap.h"
#include "App/Heif/HeifImage.h"
#include "App/Heif/HeifImageItems.h"

namespace Tessellix::Decode {
namespace {

// The output of `request` from the image.
Pixels::ScalePlan PlanFor(const Heif::CodedImage& coded, const Pixels::ScaleRequest& request,
                          bool transformed) {
    return Pixels::PlanScaledOutput(coded.width, coded.height,
                                    transformed ? coded.transforms : std::vector<Image::DisplayTransform>{},
                                    request);
}

// Cameras code thumbnails of nearly the photo's shape (1616x1080 for 8640x5760): within 2 percent
// or a pixel.
bool Near(uint32_t size, uint32_t wanted) {
    const int64_t difference = std::abs(int64_t{size} - int64_t{wanted});
    return difference <= 1 || difference * 50 <= int64_t{wanted};
}

}  // namespace

ScaleSource ImageForScaledOutput(const Heif::HeifFile& file, Heif::ItemId image,
                                 const Pixels::ScaleRequest& request, bool transformed) {
    Pixels::ScalePlan wanted;
    try {
        wanted = PlanFor(Heif::DescribeShownImage(file, image), request, transformed);
    } catch (const std::exception&) {
        return {image, request};  // the decode itself says what is wrong
    }
    Heif::ItemId best = image;
    uint64_t bestPixels = 0;
    for (const Heif::ItemId thumbnail : Heif::Thumbnails(file, image)) {
        if (!Heif::IsDecodableImageType(file.Item(thumbnail).type)) {
            continue;
        }
        try {
            // Described once for both plans: describing reads the item's boxes and its SPS.
            const Heif::CodedImage coded = Heif::DescribeImage(file, thumbnail);
            const Pixels::ScalePlan own = PlanFor(coded, {}, transformed);
            if (own.outputWidth < wanted.outputWidth || own.outputHeight < wanted.outputHeight) {
                continue;
            }
            // Scaled to the wanted size, the thumbnail must not come out of another shape (a
            // thumbnail of a different crop, or one turned when the photo is not).
            const Pixels::ScalePlan scaled = PlanFor(coded, request, transformed);
            if (!Near(scaled.outputWidth, wanted.outputWidth) ||
                !Near(scaled.outputHeight, wanted.outputHeight)) {
                continue;
            }
            const uint64_t pixels = uint64_t{own.outputWidth} * own.outputHeight;
            if (best == image || pixels < bestPixels) {
                best = thumbnail;
                bestPixels = pixels;
            }
        } catch (const std::exception&) {
        }
    }
    if (best == image) {
        return {image, request};
    }
    Pixels::ScaleRequest exact;
    exact.width = wanted.outputWidth;
    exact.height = wanted.outputHeight;
    exact.exact = true;
    return {best, exact};
}

}  // namespace Tessellix::Decode
