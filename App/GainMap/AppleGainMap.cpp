/*
 * Finds the headroom of an Apple gain map and converts its samples and numbers to and from the ISO
 * form. Reading goes from FindAppleHeadroom to AppleGainMapMetadata and AppleToIsoSamples, which
 * must be given the same headroom, as the samples are scaled by it. Writing takes the headroom
 * from AppleHeadroomOf and passes it to IsoToAppleSamples.
 */
#include "App/GainMap/AppleGainMap.h"

#include <algorithm>
#include <cmath>

#include "App/GainMap/AppleMakerNote.h"
#include "App/GainMap/XmpProperty.h"

namespace Tessellix::GainMap {
namespace {

// Rec. 709's inverse OETF: the samples are coded with it although they are no picture.
double Rec709ToLinear(double value) {
    return value < 0.081 ? value / 4.5 : std::pow((value + 0.099) / 1.099, 1.0 / 0.45);
}

double LinearToRec709(double value) {
    return value < 0.018 ? value * 4.5 : 1.099 * std::pow(value, 0.45) - 0.099;
}

// The finite test comes first because a NaN would pass both comparisons.
void CheckHeadroom(double headroom, const char* source) {
    if (!std::isfinite(headroom) || headroom < 1.0 || headroom > 1e6) {
        throw GainMapError(std::string("Apple gain map: the ") + source + "'s headroom " +
                           std::to_string(headroom) + " is out of range (1 or more)");
    }
}

}  // namespace

// The pieces for each tag 33 range meet near tag 48 = 0.01, at about 1.6 and 2.3 stops. Tag 33 =
// 1.2 with tag 48 = 0 gives 3 stops, a headroom of 8. A large tag 48 makes the stops negative,
// which are raised to 0, a headroom of 1.
double AppleHeadroomFromMakerNote(double tag33, double tag48) {
    double stops = 0;
    if (tag33 < 1.0) {
        stops = tag48 <= 0.01 ? -20.0 * tag48 + 1.8 : -0.101 * tag48 + 1.601;
    } else {
        stops = tag48 <= 0.01 ? -70.0 * tag48 + 3.0 : -0.303 * tag48 + 2.303;
    }
    return std::exp2(std::max(stops, 0.0));
}

std::optional<AppleHeadroom> FindAppleHeadroom(const std::vector<std::string>& xmps,
                                               const std::vector<uint8_t>& exif) {
    // The first packet with the property decides. An out-of-range value there throws; it does not
    // fall back to the maker note.
    for (const std::string& xmp : xmps) {
        const std::optional<double> headroom = XmpNumber(xmp, kAppleGainMapNamespace, "HDRGainMapHeadroom");
        if (headroom) {
            CheckHeadroom(*headroom, "XMP");
            return AppleHeadroom{*headroom, "XMP"};
        }
    }
    if (exif.empty()) {
        return std::nullopt;
    }
    const AppleMakerNoteHdr note = ReadAppleMakerNoteHdr(exif);
    if (!note.tag33) {
        return std::nullopt;
    }
    // Photos of iOS 16 and earlier carry tag 33 alone; 0 is the tag 48 of the gain map's full
    // effect, and the value Apple's formula treats alike up to 0.01.
    const double headroom = AppleHeadroomFromMakerNote(*note.tag33, note.tag48.value_or(0.0));
    CheckHeadroom(headroom, "maker note");
    return AppleHeadroom{headroom, note.tag48 ? "maker note" : "maker note, tag 33 alone"};
}

double AppleGain(uint8_t sample, double headroom) {
    return 1.0 + (headroom - 1.0) * Rec709ToLinear(sample / 255.0);
}

// The headroom must be above 1: at 1 both headrooms would be 0, which CheckGainMapMetadata
// refuses.
GainMapMetadata AppleGainMapMetadata(double headroom) {
    GainMapMetadata metadata;
    metadata.baseHdrHeadroom = 0;
    metadata.alternateHdrHeadroom = std::log2(headroom);
    metadata.useBaseColourSpace = true;
    GainMapChannel channel;
    channel.gainMapMin = 0;
    channel.gainMapMax = std::log2(headroom);
    channel.gamma = 1;
    channel.baseOffset = 0;
    channel.alternateOffset = 0;
    metadata.channels = {channel};
    return metadata;
}

std::array<uint8_t, 256> AppleToIsoSamples(double headroom) {
    std::array<uint8_t, 256> samples{};
    const double maxLog2 = std::log2(headroom);
    for (int sample = 0; sample < 256; ++sample) {
        const double log2Gain = std::log2(AppleGain(static_cast<uint8_t>(sample), headroom));
        // At headroom 8, sample 64 has a gain of about 1.55, or 0.633 of 3 stops, and becomes 54.
        // The test keeps a headroom of 1 from dividing by 0.
        const double iso = maxLog2 > 0 ? log2Gain / maxLog2 : 0.0;
        samples[sample] = static_cast<uint8_t>(std::lround(std::clamp(iso, 0.0, 1.0) * 255));
    }
    return samples;
}

double AppleHeadroomOf(const GainMapChannel& channel) {
    const double largest = std::max(channel.gainMapMin, channel.gainMapMax);
    // Negated so that a NaN fails too.
    if (!(largest > 0) || largest > 20) {
        throw GainMapError("Apple gain map: a largest log2 gain of " + std::to_string(largest) +
                           ", which Apple's form cannot show (above 0 and up to 20)");
    }
    return std::exp2(largest);
}

std::array<uint8_t, 256> IsoToAppleSamples(const GainMapChannel& channel, double headroom) {
    std::array<uint8_t, 256> samples{};
    for (int sample = 0; sample < 256; ++sample) {
        const double gain = ChannelGain(channel, sample / 255.0, 1.0);
        // Inverts AppleGain, so the headroom must be above 1. With gains of 0 to 3 stops and
        // headroom 8, sample 54 has a weight of about 0.079 and becomes 64 again.
        const double weight = std::clamp((gain - 1.0) / (headroom - 1.0), 0.0, 1.0);
        samples[sample] = static_cast<uint8_t>(std::lround(LinearToRec709(weight) * 255));
    }
    return samples;
}

}  // namespace Tessellix::GainMap
