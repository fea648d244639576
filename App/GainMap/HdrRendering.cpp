/*
 * Applies a gain map to an SDR picture and gives linear light relative to SDR white, or its 16-bit
 * PQ coding. RenderHdrPq and RenderHdrLinear check their input, bake the display's weight into a
 * table of log2 gains and share RenderRows, differing in where a row goes and how a sample is
 * encoded. RenderedLinear computes one sample by the same formula in double precision without
 * those tables. CicpPrimaries separately picks a primaries code for a picture's colours.
 */
#include "App/GainMap/HdrRendering.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "App/GainMap/PqTransfer.h"
#include "App/Pixels/RowBands.h"

namespace Tessellix::GainMap {
namespace {

// Where output pixel `i` of `outSize` samples a map of `mapSize`: the two neighbours and the
// weight of the second.
struct Tap {
    uint32_t first = 0;
    uint32_t second = 0;
    float weight = 0;
};
// Aligns pixel centres, not corners. For 4 output pixels over a map of 2, positions are 0, 0.25,
// 0.75 and 1 after clamping, so pixel 1 takes 0.75 of the first sample and 0.25 of the second. At
// the far edge both neighbours are the last sample. The map size must be at least 1, since 1 is
// subtracted from it unsigned.
std::vector<Tap> Taps(uint32_t outSize, uint32_t mapSize) {
    std::vector<Tap> taps(outSize);
    const double scale = double(mapSize) / outSize;
    for (uint32_t i = 0; i < outSize; ++i) {
        const double at = std::clamp((i + 0.5) * scale - 0.5, 0.0, double(mapSize - 1));
        taps[i].first = static_cast<uint32_t>(at);
        taps[i].second = std::min(taps[i].first + 1, mapSize - 1);
        taps[i].weight = static_cast<float>(at - taps[i].first);
    }
    return taps;
}

// log2 gain times the weight, per gain map sample value and channel.
struct LogGains {
    std::array<std::array<float, 256>, 3> table{};
};
// The metadata must have been checked, as Channel(c) needs 1 or 3 channels. With one channel the
// three tables are equal. The table holds for this weight alone, so another display headroom needs
// a new one.
LogGains LogGainTable(const GainMapMetadata& metadata, double weight) {
    LogGains gains;
    for (unsigned c = 0; c < 3; ++c) {
        for (int sample = 0; sample < 256; ++sample) {
            gains.table[c][sample] =
                static_cast<float>(std::log2(ChannelGain(metadata.Channel(c), sample / 255.0, weight)));
        }
    }
    return gains;
}

// One entry for every code of the bit depth, so any sample can be an index; the highest code maps
// to 1.0.
std::vector<float> LinearTable(int bitDepth) {
    const std::size_t entries = std::size_t{1} << bitDepth;
    std::vector<float> table(entries);
    for (std::size_t i = 0; i < entries; ++i) {
        table[i] = static_cast<float>(SrgbToLinear(double(i) / double(entries - 1)));
    }
    return table;
}

void CheckChannels(const Image::RgbImage& gainMap) {
    if (gainMap.BitDepth() != 8 || (gainMap.Channels() != 1 && gainMap.Channels() != 3)) {
        throw GainMapError("the gain map picture is not 8-bit grey or RGB");
    }
}

// Works in interleaved samples; the column is widened first so that the product is computed in
// std::size_t.
uint32_t SampleAt(const Image::RgbImage& image, uint32_t x, uint32_t y, int c) {
    return image.BitDepth() == 8 ? image.Row(y)[std::size_t(x) * image.Channels() + c]
                                 : image.Row16(y)[std::size_t(x) * image.Channels() + c];
}

// ICC data is big-endian. Bounds are left to the caller.
uint32_t Load32(const std::vector<uint8_t>& bytes, std::size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
           bytes[at + 3];
}

// The chromaticity of the profile's red colorant ('rXYZ', ICC.1 9.2.44), adapted to D50 as every
// profile holds it; false when the profile has none that can be read.
bool RedChromaticity(const std::vector<uint8_t>& icc, double& x, double& y) {
    constexpr std::size_t kHeader = 128;
    if (icc.size() < kHeader + 4) {
        return false;
    }
    const uint32_t tags = Load32(icc, kHeader);
    // The tag count comes from the file, so the loop also stops at the last 12-byte entry that
    // fits in the profile.
    for (uint32_t i = 0; i < tags && kHeader + 4 + 12 * (std::size_t(i) + 1) <= icc.size(); ++i) {
        const std::size_t entry = kHeader + 4 + 12 * std::size_t(i);
        if (Load32(icc, entry) != 0x7258595A) {  // 'rXYZ'
            continue;
        }
        // The entry's second word is the offset of the tag's data. Twenty bytes are needed: a type
        // signature, 4 reserved bytes and three 4-byte numbers. Testing the offset first keeps the
        // subtraction from wrapping.
        const std::size_t at = Load32(icc, entry + 4);
        if (at > icc.size() || icc.size() - at < 20 || Load32(icc, at) != 0x58595A20) {  // 'XYZ '
            return false;
        }
        double xyz[3];
        for (int c = 0; c < 3; ++c) {
            // Signed 16.16 fixed point: 0x00010000 is 1.0.
            xyz[c] = static_cast<int32_t>(Load32(icc, at + 8 + 4 * std::size_t(c))) / 65536.0;
        }
        const double sum = xyz[0] + xyz[1] + xyz[2];
        // A sum of 0 or less gives no usable chromaticity.
        if (!(sum > 0)) {
            return false;
        }
        x = xyz[0] / sum;
        y = xyz[1] / sum;
        return true;
    }
    return false;
}

}  // namespace

uint8_t CicpPrimaries(const Image::ColourDescription& colour) {
    // Code 2 means unspecified, so the ICC profile is asked instead.
    if (colour.hasNclx && colour.primaries != 2) {
        return static_cast<uint8_t>(colour.primaries);
    }
    double x = 0, y = 0;
    if (!RedChromaticity(colour.icc, x, y)) {
        // Without a readable profile the BT.709 primaries, which sRGB shares, are assumed.
        return 1;
    }
    // The red primaries as D50-adapted profiles hold them.
    struct Known {
        uint8_t code;
        double x, y;
    };
    constexpr Known kKnown[] = {{1, 0.6484, 0.3309}, {12, 0.6820, 0.3196}, {9, 0.7079, 0.2916}};
    const Known* best = &kKnown[0];
    // The nearest red wins with no limit on the distance, so a profile with quite different
    // primaries still gets one of these three codes.
    for (const Known& known : kKnown) {
        if (std::hypot(known.x - x, known.y - y) < std::hypot(best->x - x, best->y - y)) {
            best = &known;
        }
    }
    return best->code;
}

double SrgbToLinear(double signal) {
    return signal <= 0.04045 ? signal / 12.92 : std::pow((signal + 0.055) / 1.055, 2.4);
}

namespace {

// The rendering's rows in linear light: each sample of row y goes through `encode` into
// `rowOf(y)`, the samples of sdr's channels interleaved.
template <class RowOf, class Encode>
void RenderRows(const Image::RgbImage& sdr, const Image::RgbImage& gainMap, const GainMapMetadata& metadata,
                const LogGains& gains, unsigned threads, RowOf rowOf, Encode encode) {
    // Shared read-only by all bands: sRGB decoding and the sampling positions are worked out once,
    // not per pixel.
    const std::vector<float> linear = LinearTable(sdr.BitDepth());
    const std::vector<Tap> columns = Taps(sdr.Width(), gainMap.Width());
    const std::vector<Tap> rows = Taps(sdr.Height(), gainMap.Height());
    const int channels = RenderedChannels(sdr);
    const int mapChannels = gainMap.Channels();
    // One gain for the three channels (a grey gain map with one channel's numbers, what phones
    // write): interpolated and raised once per pixel.
    const int gainChannels = mapChannels == 1 && metadata.channels.size() == 1 ? 1 : 3;
    // Converted to float once, as the loop below works in float throughout.
    std::array<float, 3> baseOffset{}, alternateOffset{};
    for (unsigned c = 0; c < 3; ++c) {
        baseOffset[c] = static_cast<float>(metadata.Channel(c).baseOffset);
        alternateOffset[c] = static_cast<float>(metadata.Channel(c).alternateOffset);
    }
    Pixels::ForEachRowBand(sdr.Height(), threads, [&](uint32_t first, uint32_t end) {
        // Each band has its own buffer, so bands running at once do not overwrite each other's
        // gains. It keeps three slots per map pixel even when just one is filled.
        std::vector<float> logRow(std::size_t(gainMap.Width()) * 3);
        for (uint32_t y = first; y < end; ++y) {
            const Tap& tap = rows[y];
            // The gain map's row at this height, in log2 gains: interpolated between two rows.
            const uint8_t* above = gainMap.Row(tap.first);
            const uint8_t* below = gainMap.Row(tap.second);
            for (uint32_t x = 0; x < gainMap.Width(); ++x) {
                for (int c = 0; c < gainChannels; ++c) {
                    // A grey map feeds its one sample to each channel's table, which matters when
                    // the metadata has three channels.
                    const int m = mapChannels == 3 ? c : 0;
                    const float a = gains.table[c][above[std::size_t(x) * mapChannels + m]];
                    const float b = gains.table[c][below[std::size_t(x) * mapChannels + m]];
                    logRow[std::size_t(x) * 3 + c] = a + (b - a) * tap.weight;
                }
            }
            auto* target = rowOf(y);
            for (uint32_t x = 0; x < sdr.Width(); ++x) {
                const Tap& column = columns[x];
                // Declared outside the channel loop so that with a single gain channel the value
                // computed for red is still there for green and blue.
                float gain = 0;
                for (int c = 0; c < channels; ++c) {
                    if (c < gainChannels) {
                        // Interpolation is done on log2 gains, before exp2: halfway between gains
                        // of 1 and 4 lies 2, not 2.5.
                        const float left = logRow[std::size_t(column.first) * 3 + c];
                        const float right = logRow[std::size_t(column.second) * 3 + c];
                        gain = std::exp2(left + (right - left) * column.weight);
                    }
                    const float base = linear[SampleAt(sdr, x, y, channels == 1 ? 0 : c)];
                    const float hdr = (base + baseOffset[c]) * gain - alternateOffset[c];
                    // NaN (offsets beyond a float's range) is black, as below 0 is.
                    target[std::size_t(x) * channels + c] = encode(hdr > 0 ? hdr : 0.0f);
                }
            }
        }
    });
}

}  // namespace

Image::RgbImage RenderHdrPq(const Image::RgbImage& sdr, const Image::RgbImage& gainMap,
                            const GainMapMetadata& metadata, double displayHeadroom, unsigned threads) {
    CheckGainMapMetadata(metadata);
    // RenderRows reads the gain map through its 8-bit rows and indexes 256-entry tables with them,
    // so other depths must be stopped here.
    CheckChannels(gainMap);
    const LogGains gains = LogGainTable(metadata, GainMapWeight(metadata, displayHeadroom));
    // Starts at 0, so the encoder's ceiling stays above SDR white even when the map only darkens.
    double maxLog2 = 0;
    for (unsigned c = 0; c < 3; ++c) {
        maxLog2 = std::max(maxLog2, double(*std::max_element(gains.table[c].begin(), gains.table[c].end())));
    }
    // The offsets can lift a sample above the largest gain: at gain 8 with offsets of 1/64 a white
    // base reaches 8.109, and the ceiling here is 8.18.
    const PqEncoder pq(std::exp2(maxLog2) * 1.01 + 0.1, 16);
    Image::RgbImage out(sdr.Width(), sdr.Height(), RenderedChannels(sdr), 16);
    RenderRows(
        sdr, gainMap, metadata, gains, threads, [&](uint32_t y) { return out.Row16(y); },
        [&](float relative) { return pq.Encode(relative); });
    return out;
}

// The caller owns `out`, which must hold a row for each line of the picture. `rowFloats` is the
// step between rows in floats, not bytes, and must be at least the width times RenderedChannels.
// Values above 1 are brighter than SDR white and are not capped.
void RenderHdrLinear(const Image::RgbImage& sdr, const Image::RgbImage& gainMap,
                     const GainMapMetadata& metadata, double displayHeadroom, float* out,
                     std::size_t rowFloats, unsigned threads) {
    CheckGainMapMetadata(metadata);
    CheckChannels(gainMap);
    const LogGains gains = LogGainTable(metadata, GainMapWeight(metadata, displayHeadroom));
    RenderRows(
        sdr, gainMap, metadata, gains, threads, [&](uint32_t y) { return out + rowFloats * y; },
        [](float relative) { return relative; });
}

// A fourth channel is not rendered, and a picture of fewer than three channels is rendered from
// its first alone.
int RenderedChannels(const Image::RgbImage& sdr) {
    return sdr.Channels() >= 3 ? 3 : 1;
}

// Takes a linear headroom and gives log2: 4 becomes 2. With 0 or less it picks the larger of the
// two headrooms, which shows the HDR rendition: weight 1 for an SDR base, 0 for an HDR base.
double RenderingHeadroom(const GainMapMetadata& metadata, double headroom) {
    return headroom > 0 ? std::log2(headroom)
                        : std::max(metadata.alternateHdrHeadroom, metadata.baseHdrHeadroom);
}

// Checks nothing, so the metadata and pictures must already suit the renderers above. It builds
// the full position tables for a single sample, which makes it costly to call for a whole picture.
double RenderedLinear(const Image::RgbImage& sdr, const Image::RgbImage& gainMap,
                      const GainMapMetadata& metadata, double displayHeadroom, uint32_t x, uint32_t y,
                      int c) {
    const double weight = GainMapWeight(metadata, displayHeadroom);
    const Tap column = Taps(sdr.Width(), gainMap.Width())[x];
    const Tap row = Taps(sdr.Height(), gainMap.Height())[y];
    const int m = gainMap.Channels() == 3 ? c : 0;
    const auto logGain = [&](uint32_t gx, uint32_t gy) {
        return std::log2(ChannelGain(metadata.Channel(c), SampleAt(gainMap, gx, gy, m) / 255.0, weight));
    };
    // Interpolates along the row first and then between rows, the reverse of RenderRows; apart
    // from rounding the result is the same.
    const double top = logGain(column.first, row.first) +
                       (logGain(column.second, row.first) - logGain(column.first, row.first)) * column.weight;
    const double bottom =
        logGain(column.first, row.second) +
        (logGain(column.second, row.second) - logGain(column.first, row.second)) * column.weight;
    const double log2Gain = top + (bottom - top) * row.weight;
    const double maxSample = sdr.BitDepth() == 8 ? 255.0 : 65535.0;
    const double base = SrgbToLinear(SampleAt(sdr, x, y, sdr.Channels() >= 3 ? c : 0) / maxSample);
    const GainMapChannel& channel = metadata.Channel(c);
    return std::max((base + channel.baseOffset) * std::exp2(log2Gain) - channel.alternateOffset, 0.0);
}

}  // namespace Tessellix::GainMap
