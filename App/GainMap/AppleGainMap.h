// Apple's HDR gain map (iPhone 12 and later): an 8-bit grey auxiliary picture whose samples, coded
// with the Rec. 709 transfer, give a linear weight w in [0, 1], and a headroom H (the ratio of the
// photo's peak white to SDR white) from the photo's metadata. Apple's rendering, as its article
// "Applying Apple HDR effect to your photos" gives it, is
//   hdr = sdr * (1 + (H - 1) * w)    (linear light, every channel alike).
// The conversion into the ISO 21496-1 form is exact in the gains: the log2 gain log2(1 + (H-1) w)
// is spread over the samples with gamma 1 and offsets 0 between log2 gains 0 and log2 H, so the
// ISO formula gives Apple's picture but for the rounding of each sample to 8 bits.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "App/GainMap/GainMapMetadata.h"

namespace Tessellix::GainMap {

// The XMP namespace of Apple's gain map properties (HDRGainMapVersion, HDRGainMapHeadroom).
inline constexpr char kAppleGainMapNamespace[] = "http://ns.apple.com/HDRGainMap/1.0/";

// The headroom from the maker note's tags 33 and 48, by Apple's published formula.
double AppleHeadroomFromMakerNote(double tag33, double tag48);

struct AppleHeadroom {
    double headroom = 1.0;  // linear, at least 1
    std::string source;     // "XMP" or "maker note"
};

// The headroom of a photo: the XMP's HDRGainMapHeadroom when a packet holds it (iOS 18 writes it),
// else the maker note's tags (tag 48 taken as 0 where only tag 33 is there, as in photos of iOS 16
// and earlier). Nothing when neither says one. Throws GainMapError for a damaged value.
// `xmps` are the packets of the photo and of the gain map picture.
std::optional<AppleHeadroom> FindAppleHeadroom(const std::vector<std::string>& xmps,
                                               const std::vector<uint8_t>& exif);

// The linear gain Apple's rendering gives a gain map sample at headroom `headroom`.
double AppleGain(uint8_t sample, double headroom);

// The ISO 21496-1 metadata that renders Apple's gains (see above); headroom above 1.
GainMapMetadata AppleGainMapMetadata(double headroom);
// For each Apple sample, the sample of the ISO form that gives the nearest log2 gain.
std::array<uint8_t, 256> AppleToIsoSamples(double headroom);

// The way back, for a gain map written in Apple's form: the headroom Apple's form takes (the largest
// gain the channel gives) and, for each sample of the ISO form, the Apple sample of the nearest
// gain at full weight. Gains below 1, which Apple's form cannot hold, become 1; offsets are left
// out (they are some thousandths of SDR white). Throws GainMapError for a channel whose largest
// gain is not above 1 (nothing Apple's form could show).
double AppleHeadroomOf(const GainMapChannel& channel);
std::array<uint8_t, 256> IsoToAppleSamples(const GainMapChannel& channel, double headroom);

}  // namespace Tessellix::GainMap
