/*
 * Checks gain map numbers, evaluates the gain formula and describes a gain map in one line of
 * text. GainMapWeight turns a display's headroom into a weight, and ChannelGain applies that
 * weight to one sample's log2 gain. Neither checks its input, so metadata from a file should pass
 * CheckGainMapMetadata first.
 */
#include "App/GainMap/GainMapMetadata.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Tessellix::GainMap {
namespace {

void CheckFinite(double value, const char* name) {
    if (!std::isfinite(value)) {
        throw GainMapError(std::string("gain map metadata: ") + name + " is not a finite number");
    }
}

// Three significant digits, so 2.32193 prints as 2.32. Values within 5e-10 of 0 print as 0, which
// hides rounding residue and a minus sign before a zero.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", std::fabs(value) < 5e-10 ? 0.0 : value);
    return text;
}

}  // namespace

// Compares exactly, with no tolerance, so values that differ by rounding alone count as different.
bool GainMapChannel::operator==(const GainMapChannel& other) const {
    return gainMapMin == other.gainMapMin && gainMapMax == other.gainMapMax && gamma == other.gamma &&
           baseOffset == other.baseOffset && alternateOffset == other.alternateOffset;
}

void CheckGainMapMetadata(const GainMapMetadata& metadata) {
    if (metadata.channels.size() != 1 && metadata.channels.size() != 3) {
        throw GainMapError("gain map metadata: " + std::to_string(metadata.channels.size()) +
                           " channels (1 or 3 expected)");
    }
    // The finite checks come before the comparisons, because a NaN would make each of those false
    // and slip through.
    CheckFinite(metadata.baseHdrHeadroom, "the base headroom");
    CheckFinite(metadata.alternateHdrHeadroom, "the alternate headroom");
    if (metadata.baseHdrHeadroom < 0 || metadata.alternateHdrHeadroom < 0) {
        throw GainMapError("gain map metadata: a headroom is negative");
    }
    // Equal headrooms would leave GainMapWeight no range to spread the weight over.
    if (metadata.baseHdrHeadroom == metadata.alternateHdrHeadroom) {
        throw GainMapError("gain map metadata: the base and alternate headrooms are equal");
    }
    for (const GainMapChannel& channel : metadata.channels) {
        CheckFinite(channel.gainMapMin, "the gain map minimum");
        CheckFinite(channel.gainMapMax, "the gain map maximum");
        CheckFinite(channel.gamma, "the gamma");
        CheckFinite(channel.baseOffset, "the base offset");
        CheckFinite(channel.alternateOffset, "the alternate offset");
        // 2^32 times SDR white or less than a 2^32th of it: no display or picture has use for
        // more, and a rendering's floats could not hold its products.
        if (std::fabs(channel.gainMapMin) > kMaxGainStops || std::fabs(channel.gainMapMax) > kMaxGainStops) {
            throw GainMapError("gain map metadata: a gain beyond " + std::to_string(int(kMaxGainStops)) +
                               " stops");
        }
        if (channel.gainMapMax < channel.gainMapMin) {
            throw GainMapError("gain map metadata: the gain map maximum is below its minimum");
        }
        // ChannelGain divides by the gamma.
        if (channel.gamma <= 0) {
            throw GainMapError("gain map metadata: the gamma is not above 0");
        }
        if (channel.baseOffset <= -1 || channel.alternateOffset <= -1) {
            throw GainMapError("gain map metadata: an offset is -1 or less");
        }
    }
}

double GainMapWeight(const GainMapMetadata& metadata, double displayHeadroom) {
    const double base = metadata.baseHdrHeadroom;
    const double alternate = metadata.alternateHdrHeadroom;
    if (alternate == base) {
        return 0.0;
    }
    // Also works when the base is the HDR picture, as both differences change sign: base 2,
    // alternate 0 and a display at 0.5 give -1.5 / -2 = 0.75.
    return std::clamp((displayHeadroom - base) / (alternate - base), 0.0, 1.0);
}

// With gains of -1 to 3 stops and gamma 2, sample 0.25 is shaped to 0.5 and gives 1 stop; at
// weight 0.5 the result is 2^0.5, about 1.41. The weight scales the log2 gain, so weight 0 gives a
// gain of 1 whatever the sample.
double ChannelGain(const GainMapChannel& channel, double sample, double weight) {
    const double shaped = std::pow(std::clamp(sample, 0.0, 1.0), 1.0 / channel.gamma);
    const double log2Gain = channel.gainMapMin + (channel.gainMapMax - channel.gainMapMin) * shaped;
    return std::exp2(log2Gain * weight);
}

const char* GainMapKindName(GainMapKind kind) {
    switch (kind) {
        case GainMapKind::Apple:
            return "Apple";
        case GainMapKind::Iso:
            return "ISO 21496-1";
        case GainMapKind::Samsung:
            return "Samsung";
    }
    return "";
}

std::string GainMapSummary(const GainMapDescription& gainMap) {
    const GainMapMetadata& m = gainMap.metadata;
    std::string line = GainMapKindName(gainMap.kind);
    // An Apple gain map is described by its linear headroom alone, which must be above 0 for the
    // logarithm. The other kinds list the ISO fields.
    if (gainMap.kind == GainMapKind::Apple) {
        return line + ", headroom " + Number(std::log2(gainMap.appleHeadroom)) + " stops (" +
               gainMap.headroomSource + ")";
    }
    line += ", headroom " + Number(m.baseHdrHeadroom) + " to " + Number(m.alternateHdrHeadroom) + " stops";
    // Joins one field over the channels with slashes, as in "1/1.2/1"; a single channel gives one
    // number.
    const auto list = [&](double GainMapChannel::*field) {
        std::string text;
        for (const GainMapChannel& channel : m.channels) {
            text += (text.empty() ? "" : "/") + Number(channel.*field);
        }
        return text;
    };
    line +=
        ", gain " + list(&GainMapChannel::gainMapMin) + " to " + list(&GainMapChannel::gainMapMax) + " stops";
    line += ", gamma " + list(&GainMapChannel::gamma);
    line +=
        ", offsets " + list(&GainMapChannel::baseOffset) + " and " + list(&GainMapChannel::alternateOffset);
    line += m.useBaseColourSpace ? ", in the base colour space" : ", in the alternate colour space";
    return line;
}

}  // namespace Tessellix::GainMap
