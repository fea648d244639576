// A photo's HDR gain map on its way into the written files: decoded beside the photo, its samples
// put in the ISO 21496-1 form (Apple's converted), and turned, cropped and scaled as the photo is,
// so that each of its pixels stays over the same part of the picture.
#pragma once

#include <array>
#include <cstdint>
#include <future>
#include <optional>
#include <vector>

#include "App/Decode/DecodeHeifFile.h"
#include "App/Heif/HeifFile.h"
#include "App/Heif/HeifGainMap.h"
#include "App/Image/RgbImage.h"
#include "App/Image/YuvView.h"
#include "App/Pixels/ScalePlan.h"

namespace Tessellix::Decode {

// What a written photo does with its gain map.
enum class GainMapUse {
    Keep,  // JPEG: an Ultra HDR JPEG; other formats SDR
    Sdr,   // the SDR picture alone (--sdr)
    Hdr,   // PNG and Y4M: rendered into the picture in BT.2100 PQ (--hdr)
};

struct DecodedGainMap {
    Heif::HeifGainMap description;
    DecodedImage picture;  // as coded, at its own size
};

// Decodes the gain map picture. Throws Heif::HeifError.
DecodedGainMap DecodeGainMap(const Heif::HeifFile& file, const Heif::HeifGainMap& gainMap,
                             const DecodeOptions& photoOptions);

// A gain map decoding on a thread of its own beside the photo: what it is is known at once, its
// picture once Wait returns. The file must outlive it.
class PendingGainMap {
public:
    PendingGainMap(const Heif::HeifFile& file, Heif::HeifGainMap gainMap, const DecodeOptions& photoOptions);
    const Heif::HeifGainMap& Description() const { return m_description; }
    // The decoded gain map; throws what its decode threw, at every call.
    const DecodedGainMap& Wait() const { return m_decoded.get(); }

private:
    Heif::HeifGainMap m_description;
    std::shared_future<DecodedGainMap> m_decoded;
};

// The gain map for a photo of coded size photoWidth x photoHeight written with `transforms`
// (those applied; empty for a picture as coded) at outputWidth x outputHeight: 8-bit grey in the
// ISO form, at the gain map's own resolution scaled as much as the photo is. Throws
// GainMapError for a gain map that cannot go with the photo (a colour gain map, an aspect ratio
// of its own), Image::ImageError where the transforms or scaling fail.
Image::RgbImage GainMapForOutput(const DecodedGainMap& gainMap, uint32_t photoWidth, uint32_t photoHeight,
                                 const std::vector<Heif::HeifTransform>& transforms, uint32_t outputWidth,
                                 uint32_t outputHeight, unsigned threads);

// The gain map's plane as decoded, read in place, and the ISO form's value of each of its samples:
// for a photo written as coded (no transform, no scale asked) with an 8-bit gain map, which an
// Ultra HDR JPEG then codes with no picture made of it. Nothing for other photos and gain maps
// (GainMapForOutput makes their picture). Throws GainMapError as GainMapForOutput does. The decoded
// gain map must outlive the plane.
struct IsoPlane {
    Image::PlaneView plane;
    std::array<uint8_t, 256> iso{};
};
std::optional<IsoPlane> IsoPlaneAsCoded(const DecodedGainMap& gainMap, uint32_t photoWidth,
                                        uint32_t photoHeight,
                                        const std::vector<Heif::HeifTransform>& transforms,
                                        const Pixels::ScaleRequest& scale);
// GainMapForOutput for the photo written at the size `scale` asks for (at its own size, shown, when
// none is given).
Image::RgbImage GainMapForScaledOutput(const DecodedGainMap& gainMap, uint32_t photoWidth,
                                       uint32_t photoHeight,
                                       const std::vector<Heif::HeifTransform>& transforms,
                                       const Pixels::ScaleRequest& scale, unsigned threads);

// The photo's transforms for a picture of another size over the same scene: clean apertures scaled
// by the ratio of the sizes at their place in the list; rotations and mirrors as they are.
std::vector<Heif::HeifTransform> ScaledTransforms(const std::vector<Heif::HeifTransform>& transforms,
                                                  uint32_t photoWidth, uint32_t photoHeight, uint32_t width,
                                                  uint32_t height);

}  // namespace Tessellix::Decode
