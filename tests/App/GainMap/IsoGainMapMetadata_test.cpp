// ISO 21496-1 binary gain map metadata: a real 'tmap' item's numbers, every truncation and bad
// value refused with the field named, and writing read back for one and three channels.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "App/GainMap/IsoGainMapMetadata.h"

namespace Tessellix::GainMap {
namespace {

// The 'tmap' item of an iPhone 15 Pro photo: version 0, use_base_colour_space, one channel,
// headrooms 0 and 1.69043, gains 0 to 1.69043, gamma 0.71582, offsets 0.00001.
const std::vector<uint8_t> kIphoneItem = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0f, 0x42, 0x40, 0x00, 0x19,
    0xcb, 0x3e, 0x00, 0x0f, 0x42, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0f, 0x42, 0x40, 0x00, 0x19,
    0xcb, 0x3e, 0x00, 0x0f, 0x42, 0x40, 0x00, 0x0a, 0xec, 0x2c, 0x00, 0x0f, 0x42, 0x40, 0x00, 0x00,
    0x00, 0x0a, 0x00, 0x0f, 0x42, 0x40, 0x00, 0x00, 0x00, 0x0a, 0x00, 0x0f, 0x42, 0x40};

TEST(IsoGainMapMetadata, ReadsAnIphoneToneMapItem) {
    const GainMapMetadata metadata = ReadToneMapItem(kIphoneItem);
    EXPECT_TRUE(metadata.useBaseColourSpace);
    ASSERT_EQ(metadata.channels.size(), 1u);
    EXPECT_DOUBLE_EQ(metadata.baseHdrHeadroom, 0.0);
    EXPECT_DOUBLE_EQ(metadata.alternateHdrHeadroom, 1.69043);
    EXPECT_DOUBLE_EQ(metadata.channels[0].gainMapMin, 0.0);
    EXPECT_DOUBLE_EQ(metadata.channels[0].gainMapMax, 1.69043);
    EXPECT_DOUBLE_EQ(metadata.channels[0].gamma, 0.71582);
    EXPECT_DOUBLE_EQ(metadata.channels[0].baseOffset, 0.00001);
    EXPECT_DOUBLE_EQ(metadata.channels[0].alternateOffset, 0.00001);
    // The base headroom of 0 is below the alternate's 1.69043, so the base picture is the SDR one.
    EXPECT_FALSE(metadata.BaseIsHdr());
}

// Starts at an empty item and ends one byte short of the whole. No field is optional, so each cut
// must throw GainMapError rather than read past the end or fill in a default.
TEST(IsoGainMapMetadata, EveryTruncationIsRefused) {
    for (std::size_t size = 0; size < kIphoneItem.size(); ++size) {
        const std::vector<uint8_t> cut(kIphoneItem.begin(), kIphoneItem.begin() + std::ptrdiff_t(size));
        EXPECT_THROW(ReadToneMapItem(cut), GainMapError) << size << " bytes";
    }
}

// The counterpart of the truncations: the reader takes the channels it was told of and ignores the
// rest, so extra bytes at the end don't cost the photo its gain map.
TEST(IsoGainMapMetadata, BytesAfterTheLastChannelArePassedOver) {
    std::vector<uint8_t> longer = kIphoneItem;
    longer.insert(longer.end(), {1, 2, 3});
    EXPECT_DOUBLE_EQ(ReadToneMapItem(longer).alternateHdrHeadroom, 1.69043);
}

// One patch to the good item. Everything outside the patched bytes stays valid, so the error can
// be put down to that one field. The patch must fit inside the item, since it overwrites and never
// lengthens it.
struct BadItem {
    // Becomes the suffix of the test's name, where GoogleTest accepts only letters, digits and
    // underscores, and must be unique in the list.
    const char* name;
    std::size_t offset;  // into kIphoneItem
    std::vector<uint8_t> bytes;
    // A part of the error text that must appear, not the whole of it.
    const char* message;
};

class IsoGainMapBadValues : public testing::TestWithParam<BadItem> {};

TEST_P(IsoGainMapBadValues, AreRefusedWithTheirName) {
    std::vector<uint8_t> item = kIphoneItem;
    std::copy(GetParam().bytes.begin(), GetParam().bytes.end(),
              item.begin() + std::ptrdiff_t(GetParam().offset));
    try {
        ReadToneMapItem(item);
        // Reached only if the bad item was accepted. FAIL records the failure and returns, so the
        // catch below doesn't hide it; an exception of another type fails the test too.
        FAIL() << "read";
    } catch (const GainMapError& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos) << error.what();
    }
}

// The offsets follow the item's layout: the 'tmap' version at 0, the minimum version at 1, the
// flags at 5, the two headrooms from 6 and the first channel from 22. Each number is a 4-byte
// numerator and then a 4-byte denominator, so the base headroom's denominator is at 6 + 4 = 10,
// and the channel's minimum, maximum, gamma and first offset start at 22, 30, 38 and 46. Equal
// headrooms must be refused because the weight divides by their difference.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsoGainMapBadValues,
    testing::Values(
        BadItem{"TmapVersion", 0, {1}, "'tmap' version 1"},
        BadItem{"MinimumVersion", 1, {0, 1}, "version 1 is not known"},
        BadItem{"ZeroDenominator", 10, {0, 0, 0, 0}, "base_hdr_headroom has a denominator of 0"},
        BadItem{"ZeroGamma", 38, {0, 0, 0, 0}, "gamma is not above 0"},
        BadItem{"MaxBelowMin", 22, {0x00, 0x20, 0x00, 0x00}, "maximum is below its minimum"},
        BadItem{"OffsetMinusOne", 46, {0xff, 0xf0, 0xbd, 0xc0}, "offset is -1 or less"},
        BadItem{"EqualHeadrooms", 6, {0x00, 0x19, 0xcb, 0x3e}, "headrooms are equal"},
        // -33 and 33 stops: no use to a display, and past what a rendering can hold.
        BadItem{"GainMinimumBeyond32Stops", 22, {0xfe, 0x08, 0x75, 0xc0}, "a gain beyond 32 stops"},
        BadItem{"GainMaximumBeyond32Stops", 30, {0x01, 0xf7, 0x8a, 0x40}, "a gain beyond 32 stops"},
        // Three channels announced, one given.
        BadItem{"MissingChannels", 5, {0xc0}, "cut short in gain_map_min"}),
    [](const testing::TestParamInfo<BadItem>& item) { return item.param.name; });

// An HDR base with an SDR alternate, the reverse of the iPhone item. The gains and gamma change
// with the channel, so channels written or read in the wrong order would show: channel 2 has a
// minimum of -0.55, a maximum of 5.3 and a gamma of 2.5.
GainMapMetadata Sample(std::size_t channels) {
    GainMapMetadata metadata;
    metadata.baseHdrHeadroom = 2.5;
    metadata.alternateHdrHeadroom = 0;
    metadata.useBaseColourSpace = false;
    // Makes the count exactly what was asked for, whatever a new GainMapMetadata starts with.
    metadata.channels.clear();
    for (std::size_t c = 0; c < channels; ++c) {
        metadata.channels.push_back(
            {-0.75 + 0.1 * double(c), 3.3 + double(c), 0.5 + double(c), 1.0 / 64, 0.0001});
    }
    return metadata;
}

TEST(IsoGainMapMetadata, WritesWhatReadsBack) {
    for (const std::size_t channels : {1u, 3u}) {
        const GainMapMetadata written = Sample(channels);
        const std::vector<uint8_t> item = ToneMapItemData(written);
        // One byte of 'tmap' version, 5 of versions and flags, 16 for two headrooms and 40 per
        // channel, which is five fractions of 8 bytes: 62 bytes for one channel, 142 for three.
        EXPECT_EQ(item.size(), 1 + 5 + 16 + 40 * channels);
        const GainMapMetadata read = ReadToneMapItem(item);
        EXPECT_EQ(read.useBaseColourSpace, written.useBaseColourSpace);
        // Values are stored as fractions of whole numbers, so they come back close to what was
        // written and not bit for bit.
        EXPECT_NEAR(read.baseHdrHeadroom, written.baseHdrHeadroom, 1e-8);
        ASSERT_EQ(read.channels.size(), channels);
        for (std::size_t c = 0; c < channels; ++c) {
            EXPECT_NEAR(read.channels[c].gainMapMin, written.channels[c].gainMapMin, 1e-8);
            EXPECT_NEAR(read.channels[c].gainMapMax, written.channels[c].gainMapMax, 1e-8);
            EXPECT_NEAR(read.channels[c].gamma, written.channels[c].gamma, 1e-8);
            EXPECT_NEAR(read.channels[c].alternateOffset, written.channels[c].alternateOffset, 1e-8);
        }
    }
}

TEST(IsoGainMapMetadata, JpegSegmentsStartWithTheIdentifier) {
    const std::vector<uint8_t> segment = IsoGainMapSegment(Sample(1));
    // Must stop the test on failure: the size subtraction below is unsigned and would wrap for a
    // shorter segment.
    ASSERT_GT(segment.size(), kIsoGainMapUrnSize);
    // The string is built up to the first zero byte, so this also requires the identifier to be
    // zero-terminated in the segment.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(segment.data())), kIsoGainMapUrn);
    EXPECT_NEAR(
        ReadIsoGainMapMetadata(segment.data() + kIsoGainMapUrnSize, segment.size() - kIsoGainMapUrnSize)
            .channels[0]
            .gainMapMax,
        3.3, 1e-8);
    const std::vector<uint8_t> version = IsoVersionSegment();
    // The version segment has no gain map numbers: after the identifier come 4 bytes, as many as
    // the versions take between bytes 1 and 5 of a 'tmap' item.
    EXPECT_EQ(version.size(), kIsoGainMapUrnSize + 4);
}

TEST(IsoGainMapMetadata, ValuesTheFieldsCannotHoldAreRefused) {
    GainMapMetadata metadata = Sample(1);
    // Above 2147483647, the largest signed 32-bit numerator, so no denominator of 1 or more can
    // make it fit.
    metadata.channels[0].gainMapMax = 3e9;
    EXPECT_THROW(WriteIsoGainMapMetadata(metadata), GainMapError);
    // Starts afresh, so that the second refusal is due to the gamma alone.
    metadata = Sample(1);
    // Every ordered comparison with NaN is false, so a check such as "gamma <= 0" would let it
    // through.
    metadata.channels[0].gamma = std::nan("");
    EXPECT_THROW(WriteIsoGainMapMetadata(metadata), GainMapError);
}

TEST(GainMapMetadata, WeightAndGainFollowTheFormula) {
    GainMapMetadata metadata;
    metadata.baseHdrHeadroom = 0;
    metadata.alternateHdrHeadroom = 2;
    EXPECT_DOUBLE_EQ(GainMapWeight(metadata, 0), 0);
    EXPECT_DOUBLE_EQ(GainMapWeight(metadata, 1), 0.5);
    // The weight is (display - base) / (alternate - base), held between 0 and 1: here 3 / 2 is cut
    // to 1.
    EXPECT_DOUBLE_EQ(GainMapWeight(metadata, 3), 1);
    metadata.baseHdrHeadroom = 2;
    metadata.alternateHdrHeadroom = 0;  // an HDR base: the weight falls as the display's headroom does
    // (0.5 - 2) / (0 - 2) = 0.75: both differences are negative, so the same formula serves an HDR
    // base.
    EXPECT_DOUBLE_EQ(GainMapWeight(metadata, 0.5), 0.75);
    const GainMapChannel channel{0, 2, 0.5, 0, 0};
    // The sample is raised to 1/gamma: 0.25^2 = 0.0625 of the way from 0 to 2 stops.
    EXPECT_DOUBLE_EQ(ChannelGain(channel, 0.25, 1), std::exp2(2 * 0.0625));
    // The last argument is the weight, applied to the stops and not to the gain: 2 x 0.5 = 1 stop,
    // a gain of 2.
    EXPECT_DOUBLE_EQ(ChannelGain(channel, 1, 0.5), 2);
}

}  // namespace
}  // namespace Tessellix::GainMap
