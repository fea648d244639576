/*
 * Turns a decoded gain map into 8-bit grey samples in the ISO form and gives them the geometry of
 * the photo they belong to. One lookup table per gain map folds depth, range and Apple's curve
 * together, so the samples are converted in a single pass. The photo's transforms are then
 * rescaled to the gain map's size, both shown shapes are compared, and the result is turned,
 * cropped and, if the photo was resized, scaled by the same ratio. An 8-bit gain map for an
 * untouched photo skips the picture: its plane is lent out with the table.
 */
#include "App/Decode/GainMapOutput.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "App/GainMap/AppleGainMap.h"
#include "App/Image/YuvView.h"
#include "App/Pixels/Scale.h"
#include "App/Pixels/Transforms.h"

namespace Tessellix::Decode {
namespace {

// n/d times a/b as a fraction of 32-bit fields, exact where it fits.
template <class Numerator>
void ScaleFraction(Numerator& n, uint32_t& d, uint64_t a, uint64_t b) {
    // The product is formed in 64 bits and reduced before it is narrowed: 3023/1 times 512/4032
    // gives 1547776/4032, and dividing by 64 leaves 24184/63. A zero offset becomes 0/1.
    int64_t top = int64_t(n) * int64_t(a);
    uint64_t bottom = uint64_t(d) * b;
    const uint64_t divisor = std::gcd(uint64_t(top < 0 ? -top : top), bottom);
    if (divisor > 1) {
        top /= int64_t(divisor);
        bottom /= divisor;
    }
    // Halving both sides together keeps the ratio nearly the same and loses only low bits. The
    // numerator is held to the signed range even where Numerator is unsigned.
    while (bottom > UINT32_MAX || top > INT32_MAX || top < INT32_MIN) {
        top /= 2;
        bottom /= 2;
    }
    n = static_cast<Numerator>(top);
    d = static_cast<uint32_t>(std::max<uint64_t>(bottom, 1));
}

// The gain map's luma plane, checked.
Image::YuvView GainMapView(const DecodedGainMap& gainMap) {
    const Image::YuvView view = Image::ViewOf(*gainMap.picture.picture);
    Image::CheckPlanes(view);
    // A picture with chroma passes if its metadata does not have three channels; only its luma is
    // read then.
    if (view.layout.components != 1 && gainMap.description.metadata.channels.size() == 3) {
        throw GainMap::GainMapError("a colour gain map, which is not carried yet");
    }
    return view;
}

// The ISO form's 8-bit full-range value of each coded value of the gain map: depth, range and
// Apple's remapping at once.
std::vector<uint8_t> IsoTable(const DecodedGainMap& gainMap, int bitDepth) {
    // Stays the identity for gain maps that are not Apple's.
    std::array<uint8_t, 256> map{};
    std::iota(map.begin(), map.end(), 0);
    if (gainMap.description.kind == GainMap::GainMapKind::Apple) {
        map = GainMap::AppleToIsoSamples(gainMap.description.appleHeadroom);
    }
    // The samples are numbers, not a picture: they are taken as full range unless the item says
    // otherwise.
    const Heif::HeifColour& colour = gainMap.picture.colour;
    const bool limited = colour.hasNclx && !colour.fullRange;
    const int shift = bitDepth - 8;
    std::vector<uint8_t> table(std::size_t{1} << bitDepth);
    for (std::size_t coded = 0; coded < table.size(); ++coded) {
        // Rounds to the nearest 8-bit step. At 10 bits, 1023 becomes (1023 + 2) >> 2 = 256, one
        // past the end of the map, hence the limit to 255 below.
        int value = shift > 0 ? int((coded + (std::size_t{1} << (shift - 1))) >> shift) : int(coded);
        if (limited) {
            // Stretches 16..235 to 0..255, clamping codes outside it first: a 10-bit 64 is 16 by
            // now and gives 0, 940 is 235 and gives 255. This has to come before Apple's
            // remapping, which takes full-range values.
            value = (std::clamp(value, 16, 235) - 16) * 255 / 219;
        }
        table[coded] = map[std::min(value, 255)];
    }
    return table;
}

// The gain map's samples as one 8-bit grey picture in the ISO form, in one pass over the plane.
Image::RgbImage IsoSamples(const DecodedGainMap& gainMap) {
    const Image::YuvView view = GainMapView(gainMap);
    const std::vector<uint8_t> table = IsoTable(gainMap, view.layout.bitDepth);
    const int shift = view.layout.bitDepth - 8;
    Image::RgbImage samples(view.width, view.height, 1, 8);
    for (uint32_t y = 0; y < view.height; ++y) {
        const uint8_t* row = view.planes[0].Row(y);
        uint8_t* out = samples.Row(y);
        if (shift > 0) {
            for (uint32_t x = 0; x < view.width; ++x) {
                uint16_t wide = 0;
                std::memcpy(&wide, row + 2 * std::size_t(x), 2);
                // The table's size is a power of two, so the mask keeps the index inside it even
                // if bits above the stated depth are set.
                out[x] = table[wide & (table.size() - 1)];
            }
        } else {
            for (uint32_t x = 0; x < view.width; ++x) {
                out[x] = table[row[x]];
            }
        }
    }
    return samples;
}

// A grey picture's plane as the scaler takes it; the picture must outlive the view.
Image::YuvView GreyView(const Image::RgbImage& image) {
    Image::YuvView view;
    view.layout.components = 1;
    view.layout.bitDepth = 8;
    // IsoTable has already stretched the samples, so they must not be taken as limited range
    // again.
    view.layout.fullRange = true;
    view.width = image.Width();
    view.height = image.Height();
    view.planes[0] = {image.Row(0), static_cast<std::ptrdiff_t>(image.RowBytes()), image.Width(),
                      image.Height()};
    return view;
}

// Copies row by row because the view's stride may differ from the new picture's; the result owns
// its samples and no longer depends on the view.
Image::RgbImage GreyImage(const Image::YuvView& view) {
    Image::RgbImage image(view.width, view.height, 1, 8);
    for (uint32_t y = 0; y < view.height; ++y) {
        std::memcpy(image.Row(y), view.planes[0].Row(y), view.width);
    }
    return image;
}

// Both pictures show the same scene: their shapes agree but for rounding.
void CheckShape(const Pixels::PictureSize& photoShown, const Pixels::PictureSize& shown, uint32_t width,
                uint32_t height) {
    // The logarithm makes the test symmetric, with a tolerance of about 2% either way: 1000x750
    // against 500x370 differs by 0.013 and passes, 4:3 against 16:9 by 0.29 and throws.
    const double photoAspect = double(photoShown.width) / photoShown.height;
    const double aspect = double(shown.width) / shown.height;
    if (std::fabs(std::log(photoAspect / aspect)) > 0.02) {
        throw GainMap::GainMapError("the gain map picture (" + std::to_string(width) + "x" +
                                    std::to_string(height) + ") is not of the photo's shape");
    }
}

}  // namespace

DecodedGainMap DecodeGainMap(const Heif::HeifFile& file, const Heif::HeifGainMap& gainMap,
                             const DecodeOptions& photoOptions) {
    // Only the limits and thread count carry over from the photo; the item is the gain map's own,
    // and every other option keeps its default.
    DecodeOptions options;
    options.limits = photoOptions.limits;
    options.threads = photoOptions.threads;
    options.item = gainMap.picture;
    DecodedGainMap decoded;
    decoded.description = gainMap;
    decoded.picture = DecodeHeifImage(file, options);
    return decoded;
}

// The task copies its description from m_description, not from the moved-from argument, so that
// member must stay declared before m_decoded. The file is captured by reference. An exception in
// the task is kept in the future, and destroying the last future waits for the task to end.
PendingGainMap::PendingGainMap(const Heif::HeifFile& file, Heif::HeifGainMap gainMap,
                               const DecodeOptions& photoOptions)
    : m_description(std::move(gainMap)),
      m_decoded(std::async(std::launch::async, [&file, description = m_description, photoOptions] {
          return DecodeGainMap(file, description, photoOptions);
      })) {}

std::vector<Heif::HeifTransform> ScaledTransforms(const std::vector<Heif::HeifTransform>& transforms,
                                                  uint32_t photoWidth, uint32_t photoHeight, uint32_t width,
                                                  uint32_t height) {
    std::vector<Heif::HeifTransform> scaled;
    // Each picture's size where the transform applies: a clean aperture is a window of the picture
    // as the transforms before it left it.
    Pixels::PictureSize photo{photoWidth, photoHeight};
    Pixels::PictureSize own{width, height};
    for (const Heif::HeifTransform& transform : transforms) {
        Heif::HeifTransform mine = transform;
        if (transform.kind == Heif::HeifTransform::Crop) {
            Image::CleanAperture& clap = mine.crop;
            // Widths and horizontal offsets use the ratio of widths, heights and vertical offsets
            // that of heights, since rounding can make the two differ.
            ScaleFraction(clap.widthN, clap.widthD, own.width, photo.width);
            ScaleFraction(clap.horizOffN, clap.horizOffD, own.width, photo.width);
            ScaleFraction(clap.heightN, clap.heightD, own.height, photo.height);
            ScaleFraction(clap.vertOffN, clap.vertOffD, own.height, photo.height);
        }
        // Both sizes advance only after the crop was scaled by the sizes before it. After a
        // quarter turn, 4032x3024 and 2016x1512 become 3024x4032 and 1512x2016, and a later crop
        // is scaled by those.
        photo = Pixels::DisplaySize(photo.width, photo.height, {transform});
        own = Pixels::DisplaySize(own.width, own.height, {mine});
        scaled.push_back(mine);
    }
    return scaled;
}

std::optional<IsoPlane> IsoPlaneAsCoded(const DecodedGainMap& gainMap, uint32_t photoWidth,
                                        uint32_t photoHeight,
                                        const std::vector<Heif::HeifTransform>& transforms,
                                        const Pixels::ScaleRequest& scale) {
    // Runs before the early return, so a colour gain map throws here even when there would be no
    // plane to give.
    const Image::YuvView view = GainMapView(gainMap);
    if (!transforms.empty() || scale.Given() || view.layout.bitDepth != 8) {
        return std::nullopt;
    }
    CheckShape({photoWidth, photoHeight}, {view.width, view.height}, view.width, view.height);
    IsoPlane plane;
    plane.plane = view.planes[0];
    const std::vector<uint8_t> table = IsoTable(gainMap, 8);
    // At 8 bits the table has exactly the 256 entries that the array holds.
    std::copy(table.begin(), table.end(), plane.iso.begin());
    return plane;
}

Image::RgbImage GainMapForOutput(const DecodedGainMap& gainMap, uint32_t photoWidth, uint32_t photoHeight,
                                 const std::vector<Heif::HeifTransform>& transforms, uint32_t outputWidth,
                                 uint32_t outputHeight, unsigned threads) {
    Image::RgbImage samples = IsoSamples(gainMap);
    const std::vector<Heif::HeifTransform> own =
        ScaledTransforms(transforms, photoWidth, photoHeight, samples.Width(), samples.Height());
    const Pixels::PictureSize photoShown = Pixels::DisplaySize(photoWidth, photoHeight, transforms);
    const Pixels::PictureSize shown = Pixels::DisplaySize(samples.Width(), samples.Height(), own);
    CheckShape(photoShown, shown, samples.Width(), samples.Height());
    // The photo was not resized, so the gain map keeps its own resolution and is only turned and
    // cropped.
    if (outputWidth == photoShown.width && outputHeight == photoShown.height) {
        return Pixels::ApplyTransforms(std::move(samples), own, threads);
    }
    Pixels::ScaleRequest request;
    // Sizes are as shown, after the turns: a 2000x1500 gain map for a 4000x3000 photo written at
    // 1000x750 comes out at 500x375. At least one pixel is left on each side.
    request.width =
        std::max<uint32_t>(1, uint32_t(std::lround(double(shown.width) * outputWidth / photoShown.width)));
    request.height =
        std::max<uint32_t>(1, uint32_t(std::lround(double(shown.height) * outputHeight / photoShown.height)));
    request.exact = true;
    const Pixels::ScaledOutput scaled = Pixels::ScaleForOutput(GreyView(samples), own, request, threads);
    // Applies the transforms that scaling left over, not `own`, or those it already took would be
    // applied twice.
    return Pixels::ApplyTransforms(GreyImage(scaled.picture.view), scaled.transforms, threads);
}

Image::RgbImage GainMapForScaledOutput(const DecodedGainMap& gainMap, uint32_t photoWidth,
                                       uint32_t photoHeight,
                                       const std::vector<Heif::HeifTransform>& transforms,
                                       const Pixels::ScaleRequest& scale, unsigned threads) {
    Pixels::PictureSize size = Pixels::DisplaySize(photoWidth, photoHeight, transforms);
    if (scale.Given()) {
        // Planned from the photo's coded size, not the gain map's, so that the ratio follows the
        // size the photo is really written at.
        const Pixels::ScalePlan plan = Pixels::PlanScaledOutput(photoWidth, photoHeight, transforms, scale);
        size = {plan.outputWidth, plan.outputHeight};
    }
    return GainMapForOutput(gainMap, photoWidth, photoHeight, transforms, size.width, size.height, threads);
}

}  // namespace Tessellix::Decode
