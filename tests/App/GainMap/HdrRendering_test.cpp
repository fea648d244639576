// HDR rendering: SDR white lands at 203 cd/m2 and the fullest gain at the headroom times that, the
// display headroom weighs the gains, the gain map is sampled between its pixels, and the photo's
// primaries are found for cICP.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "App/GainMap/HdrRendering.h"
#include "App/GainMap/PqTransfer.h"

namespace Tessellix::GainMap {
namespace {

// The fill runs over RowBytes(), so at 8 bits a sample it sets every channel of every pixel to the
// same value.
Image::RgbImage Filled(uint32_t width, uint32_t height, int channels, uint8_t value) {
    Image::RgbImage image(width, height, channels, 8);
    for (uint32_t y = 0; y < height; ++y) {
        std::fill(image.Row(y), image.Row(y) + image.RowBytes(), value);
    }
    return image;
}

// Turns a 16-bit PQ code back into cd/m2, so the tests compare luminances rather than codes; the
// row holds its channels interleaved.
double Nits(const Image::RgbImage& pq, uint32_t x, uint32_t y, int c) {
    return NitsFromPq(pq.Row16(y)[std::size_t(x) * pq.Channels() + c] / 65535.0);
}

// An SDR base with a plain linear map of 0 to 2 stops: sample 0 is a gain of 1, sample 255 a gain
// of 2^2 = 4, and a display headroom of 2 applies it in full.
GainMapMetadata TwoStops() {
    GainMapMetadata metadata;
    metadata.baseHdrHeadroom = 0;
    metadata.alternateHdrHeadroom = 2;
    metadata.channels = {{0, 2, 1, 0, 0}};
    return metadata;
}

TEST(HdrRendering, SdrWhiteAt203AndFullGainAtTheHeadroom) {
    const Image::RgbImage sdr = Filled(8, 4, 3, 255);
    Image::RgbImage gainMap = Filled(4, 2, 1, 0);
    // Sample 0 means 0 stops, so white stays at 203 cd/m2 even though the weight is 1 here.
    const Image::RgbImage none = RenderHdrPq(sdr, gainMap, TwoStops(), 2);
    ASSERT_EQ(none.BitDepth(), 16);
    EXPECT_NEAR(Nits(none, 3, 1, 0), kSdrWhiteNits, kSdrWhiteNits * 0.005);
    gainMap = Filled(4, 2, 1, 255);
    const Image::RgbImage full = RenderHdrPq(sdr, gainMap, TwoStops(), 2);
    // Each channel of white is multiplied by 4: 4 x 203 = 812 cd/m2.
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(Nits(full, 5, 2, c), 4 * kSdrWhiteNits, 4 * kSdrWhiteNits * 0.005);
    }
    // A display of one stop of headroom gets half the log gain.
    const Image::RgbImage half = RenderHdrPq(sdr, gainMap, TwoStops(), 1);
    // The weight is 1/2, so 2 stops become 1 and white lands at 2 x 203 = 406 cd/m2.
    EXPECT_NEAR(Nits(half, 0, 0, 1), 2 * kSdrWhiteNits, 2 * kSdrWhiteNits * 0.005);
    // No headroom: SDR as it is.
    EXPECT_NEAR(Nits(RenderHdrPq(sdr, gainMap, TwoStops(), 0), 0, 0, 1), kSdrWhiteNits,
                kSdrWhiteNits * 0.005);
}

TEST(HdrRendering, GainsAreSampledBetweenGainMapPixelsAndMatchTheFormula) {
    Image::RgbImage sdr(16, 4, 3, 8);
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 16 * 3; ++x) {
            // The sum passes 255 and wraps in the cast, for example x = 17, y = 0 gives 261,
            // stored as 5, so dark and bright samples alternate along the row.
            sdr.Row(y)[x] = static_cast<uint8_t>(40 + 13 * x + 7 * y);
        }
    }
    Image::RgbImage gainMap(4, 1, 1, 8);
    const uint8_t ramp[] = {0, 85, 170, 255};
    std::copy(ramp, ramp + 4, gainMap.Row(0));
    GainMapMetadata metadata = TwoStops();
    // A negative minimum, a gamma other than 1 and two unequal offsets make every term of the
    // formula count; with zeros and ones a dropped term would go unnoticed.
    metadata.channels = {{-0.5, 2.5, 0.8, 1.0 / 64, 1.0 / 32}};
    const Image::RgbImage hdr = RenderHdrPq(sdr, gainMap, metadata, 2);
    std::vector<float> linear(16 * 3 * 4);
    RenderHdrLinear(sdr, gainMap, metadata, 2, linear.data(), 16 * 3);
    for (uint32_t x = 0; x < 16; ++x) {
        for (int c = 0; c < 3; ++c) {
            // Row 1 is compared, which in the float buffer starts 16 * 3 values in, the row stride
            // passed above.
            const double expected = RenderedLinear(sdr, gainMap, metadata, 2, x, 1, c);
            // The PQ output is rounded to 16-bit codes, so it gets a wider tolerance than the
            // floats, with an absolute part for dark pixels.
            EXPECT_NEAR(Nits(hdr, x, 1, c), expected * kSdrWhiteNits, expected * kSdrWhiteNits * 0.003 + 0.01)
                << x << " " << c;
            EXPECT_NEAR(linear[16 * 3 + x * 3 + c], expected, expected * 1e-5) << x << " " << c;
        }
    }
}

// Numbers per channel, with a grey gain map and with a colour one: each channel its own gain.
TEST(HdrRendering, ChannelsOfTheirOwnGetTheirOwnGains) {
    Image::RgbImage sdr(6, 3, 3, 8);
    for (uint32_t y = 0; y < 3; ++y) {
        for (uint32_t x = 0; x < 6 * 3; ++x) {
            sdr.Row(y)[x] = static_cast<uint8_t>(30 + 11 * x + 17 * y);
        }
    }
    GainMapMetadata metadata = TwoStops();
    // One set of numbers per colour channel. The grey map feeds the same sample to all three, so
    // only these numbers tell the gains apart; the colour map adds a different sample for each.
    metadata.channels = {{0, 2, 1, 0, 0}, {-1, 1, 0.5, 1.0 / 64, 1.0 / 64}, {0.5, 3, 2, 0, 1.0 / 32}};
    Image::RgbImage grey(3, 2, 1, 8), colour(3, 2, 3, 8);
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t x = 0; x < 3; ++x) {
            grey.Row(y)[x] = static_cast<uint8_t>(60 * x + 90 * y);
            for (int c = 0; c < 3; ++c) {
                colour.Row(y)[x * 3 + c] = static_cast<uint8_t>(40 * x + 70 * y + 50 * c);
            }
        }
    }
    for (const Image::RgbImage* gainMap : {&grey, &colour}) {
        std::vector<float> linear(6 * 3 * 3);
        // A headroom of 1.5 between 0 and 2 gives a weight of 0.75, so a partial weight is covered
        // along with the per-channel numbers.
        RenderHdrLinear(sdr, *gainMap, metadata, 1.5, linear.data(), 6 * 3);
        for (uint32_t y = 0; y < 3; ++y) {
            for (uint32_t x = 0; x < 6; ++x) {
                for (int c = 0; c < 3; ++c) {
                    const double expected = RenderedLinear(sdr, *gainMap, metadata, 1.5, x, y, c);
                    EXPECT_NEAR(linear[(y * 6 + x) * 3 + c], expected, expected * 1e-5 + 1e-7)
                        << gainMap->Channels() << ": " << x << "," << y << "," << c;
                }
            }
        }
    }
}

TEST(HdrRendering, WrongGainMapsAreRefused) {
    const Image::RgbImage sdr = Filled(4, 4, 3, 128);
    // Two channels are neither a grey nor a colour gain map.
    EXPECT_THROW(RenderHdrPq(sdr, Filled(2, 2, 2, 0), TwoStops(), 2), GainMapError);
    GainMapMetadata bad = TwoStops();
    // The gain raises the sample to 1/gamma, so a gamma of 0 has to be caught before any pixel is
    // rendered.
    bad.channels[0].gamma = 0;
    EXPECT_THROW(RenderHdrPq(sdr, Filled(2, 2, 1, 0), bad, 2), GainMapError);
}

// An ICC profile of the header, a tag table with 'rXYZ' alone, and its XYZ value.
std::vector<uint8_t> ProfileWithRed(double x, double y) {
    std::vector<uint8_t> icc(128, 0);
    // ICC numbers are big-endian, so the highest byte goes first.
    const auto put = [&](uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            icc.push_back(uint8_t(value >> shift));
        }
    };
    put(1);
    put(0x7258595A);
    // The tag's data follows the 128-byte header, the 4-byte tag count and one 12-byte table
    // entry, at byte 144. Its 20 bytes are a type, a reserved word and three 4-byte numbers.
    put(128 + 4 + 12);
    put(20);
    put(0x58595A20);
    put(0);
    const double Y = 0.25;
    // Chromaticity to XYZ: X = x / y * Y and Z = (1 - x - y) / y * Y. The Y chosen cancels out
    // when x and y are worked out again.
    for (const double v : {x / y * Y, Y, (1 - x - y) / y * Y}) {
        // Signed 16.16 fixed point. Z can fall below 0: for 0.6820, 0.3196 it is about -0.00125,
        // stored as -82 in two's complement.
        put(static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 65536))));
    }
    return icc;
}

TEST(HdrRendering, PrimariesForCicp) {
    Image::ColourDescription colour;
    // With neither a profile nor nclx the answer is 1, the BT.709 primaries.
    EXPECT_EQ(CicpPrimaries(colour), 1);
    colour.icc = ProfileWithRed(0.6820, 0.3196);  // Display P3, as iPhones' profiles hold it
    EXPECT_EQ(CicpPrimaries(colour), 12);
    // Profiles hold their primaries adapted to D50, so sRGB's red is found here and not at its
    // usual 0.64, 0.33.
    colour.icc = ProfileWithRed(0.6484, 0.3309);
    EXPECT_EQ(CicpPrimaries(colour), 1);
    colour.icc = ProfileWithRed(0.7079, 0.2916);
    EXPECT_EQ(CicpPrimaries(colour), 9);
    // Only 6 of the 20 data bytes from byte 144 remain; an unreadable profile falls back to 1
    // instead of throwing.
    colour.icc.resize(150);  // the tag's data cut off
    EXPECT_EQ(CicpPrimaries(colour), 1);
    // The cut profile stays in place, and the nclx primaries are now returned as they are.
    colour.hasNclx = true;
    colour.primaries = 9;
    EXPECT_EQ(CicpPrimaries(colour), 9);
}

}  // namespace
}  // namespace Tessellix::GainMap
