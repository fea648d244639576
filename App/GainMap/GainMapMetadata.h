// The gain map of an HDR photo, whatever wrote it: an SDR (or HDR) base picture, a second, usually
// smaller picture of per-pixel gains, and the numbers that turn a gain map sample into a gain. The
// numbers are held in the form of ISO 21496-1 (and of Adobe's gain map and Android's Ultra HDR,
// which share it): for each channel a gain map sample g in [0, 1] gives
//   log2 gain = mix(gainMapMin, gainMapMax, g ^ (1 / gamma))
//   alternate = (base + baseOffset) * 2 ^ (log2 gain * weight) - alternateOffset
// in linear light, where weight goes from 0 at the base headroom to 1 at the alternate headroom
// (both log2 of the ratio of peak white to SDR white). Apple's own form is converted into this one
// (App/GainMap/AppleGainMap.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tessellix::GainMap {

// Gain map metadata that cannot be read or holds values no renderer can use. A photo whose gain map
// fails is still written as the SDR picture it is, with a warning.
class GainMapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One channel's numbers (ISO 21496-1 GainMapChannel): log2 gains, gamma and linear offsets.
struct GainMapChannel {
    double gainMapMin = 0.0;
    double gainMapMax = 1.0;
    double gamma = 1.0;
    double baseOffset = 1.0 / 64;
    double alternateOffset = 1.0 / 64;

    bool operator==(const GainMapChannel& other) const;
};

struct GainMapMetadata {
    // log2 headrooms: the base is shown as it is on a display of the base headroom, and the
    // gain map applies in full from the alternate headroom on.
    double baseHdrHeadroom = 0.0;
    double alternateHdrHeadroom = 1.0;
    // Whether the gains apply in the base picture's colour space (else in the alternate's).
    bool useBaseColourSpace = true;
    // One channel's numbers serve red, green and blue alike; three are red, green and blue's.
    std::vector<GainMapChannel> channels = std::vector<GainMapChannel>(1);

    const GainMapChannel& Channel(unsigned index) const {
        return channels.size() == 1 ? channels[0] : channels.at(index);
    }
    // The base is the HDR rendition and the alternate the SDR one.
    bool BaseIsHdr() const { return baseHdrHeadroom > alternateHdrHeadroom; }
};

// The largest gain either way, in stops, that metadata may give.
inline constexpr double kMaxGainStops = 32;

// Throws GainMapError for values a renderer cannot use: not finite, gamma not above 0, a maximum
// below its minimum, a gain beyond kMaxGainStops either way, a negative headroom, offsets at or
// below -1 (they would make a sum of a black base and its offset 0 or less), channel counts other
// than 1 and 3, equal headrooms.
void CheckGainMapMetadata(const GainMapMetadata& metadata);

// The weight of the gain map on a display of log2 headroom `displayHeadroom`, 0 to 1.
double GainMapWeight(const GainMapMetadata& metadata, double displayHeadroom);

// The linear gain of one channel for a gain map sample `sample` (0 to 1) at `weight`; the
// alternate is (base + baseOffset) * gain - alternateOffset.
double ChannelGain(const GainMapChannel& channel, double sample, double weight);

// Who wrote the gain map, as `tessellix info` names it.
enum class GainMapKind { Apple, Iso, Samsung };
const char* GainMapKindName(GainMapKind kind);

// A gain map as a reader found it, whatever the container.
struct GainMapDescription {
    GainMapKind kind = GainMapKind::Iso;
    // In the ISO form whatever the kind (an Apple gain map's converted, see AppleGainMap.h).
    GainMapMetadata metadata;
    // For Apple's: the linear headroom, which its samples are converted with.
    double appleHeadroom = 0;
    // Where the numbers were found ("XMP", "maker note", ...); empty for a 'tmap' item's.
    std::string headroomSource;
};

// One line for `tessellix info`: "Apple, headroom 1.8 stops (maker note)", or for the ISO form its
// fields.
std::string GainMapSummary(const GainMapDescription& gainMap);

}  // namespace Tessellix::GainMap
