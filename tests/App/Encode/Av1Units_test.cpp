#include "App/Encode/Av1Units.h"

#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "App/Encode/TileEncoder.h"
#include "App/Heif/Av1ConfigurationRecord.h"
#include "App/Image/YuvView.h"

namespace Tessellix::Encode {
namespace {

// OBU headers with obu_has_size_field: temporal delimiter 0x12, sequence header 0x0a, frame 0x32,
// padding 0x7a; the byte after each is its leb128 size.
TEST(Av1Units, TheSampleLeavesOutTemporalDelimitersAndPadding) {
    const std::vector<uint8_t> unit = {0x12, 0x00, 0x0a, 0x02, 0xaa, 0xbb, 0x7a,
                                       0x01, 0x00, 0x32, 0x81, 0x00, 0xcc};
    // The frame's size takes two leb128 bytes (0x81 0x00: 1).
    const std::vector<uint8_t> expected = {0x0a, 0x02, 0xaa, 0xbb, 0x32, 0x81, 0x00, 0xcc};
    EXPECT_EQ(Av1SampleObus(unit.data(), unit.size()), expected);
    EXPECT_TRUE(HoldsSequenceHeaderAndFrame(unit.data(), unit.size()));
    EXPECT_EQ(Av1SequenceHeaderObu(unit.data(), unit.size()), (std::vector<uint8_t>{0x0a, 0x02, 0xaa, 0xbb}));
}

TEST(Av1Units, MalformedUnitsAreRefused) {
    const std::vector<std::vector<uint8_t>> bad = {
        {0x0a, 0x05, 0xaa},  // the size runs past the data
        {0x08, 0xaa},        // no size field
        {0x8a, 0x00},        // the forbidden bit
        {0x0a, 0x80, 0x80},  // the size's leb128 runs past the data
    };
    for (const std::vector<uint8_t>& unit : bad) {
        EXPECT_THROW(Av1SampleObus(unit.data(), unit.size()), std::runtime_error);
    }
    const std::vector<uint8_t> frameOnly = {0x32, 0x01, 0x00};
    EXPECT_FALSE(HoldsSequenceHeaderAndFrame(frameOnly.data(), frameOnly.size()));
}

TEST(Av1Units, TheRecordWrittenReadsBackFieldByField) {
    Heif::Av1CodecConfigurationRecord record;
    record.seq_profile = 2;
    record.seq_level_idx_0 = 13;
    record.seq_tier_0 = 1;
    record.high_bitdepth = 1;
    record.twelve_bit = 1;
    record.chroma_subsampling_x = 1;
    record.chroma_sample_position = 2;
    record.configOBUs = {0x0a, 0x01, 0x00};
    const std::vector<uint8_t> bytes = Heif::WriteAv1CodecConfigurationRecord(record);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x81, 0x4d, 0xea, 0x00, 0x0a, 0x01, 0x00}));
    const Heif::Av1CodecConfigurationRecord read = Heif::ReadAv1CodecConfigurationRecord(bytes);
    EXPECT_EQ(read.seq_profile, 2);
    EXPECT_EQ(read.seq_level_idx_0, 13);
    EXPECT_EQ(read.seq_tier_0, 1);
    EXPECT_EQ(read.BitDepth(), 12u);
    EXPECT_STREQ(read.ChromaText(), "4:2:2");
    EXPECT_EQ(read.chroma_sample_position, 2);
    EXPECT_EQ(read.configOBUs, record.configOBUs);
}

// The record of what libaom codes, per layout: the profile AV1 gives it, the depth and chroma the
// settings asked for, and the frame's own sequence header as configOBUs.
TEST(Av1Units, TheEncodersRecordDescribesEachLayout) {
    struct Case {
        Image::YuvLayout layout;
        int profile;
        const char* chroma;
    };
    const Case cases[] = {
        {{3, 1, 1, 8, true}, 0, "4:2:0"},  {{3, 1, 1, 10, true}, 0, "4:2:0"},
        {{1, 0, 0, 8, true}, 0, "4:0:0"},  {{3, 0, 0, 8, true}, 1, "4:4:4"},
        {{3, 1, 0, 8, true}, 2, "4:2:2"},  {{3, 1, 1, 12, true}, 2, "4:2:0"},
        {{1, 0, 0, 12, true}, 2, "4:0:0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.chroma) + " " + std::to_string(c.layout.bitDepth));
        TileEncoderSettings settings;
        settings.codec = Codec::Av1;
        settings.tileWidth = 48;
        settings.tileHeight = 32;
        settings.layout = c.layout;
        settings.speed = 9;
        const Image::YuvImage picture = Image::YuvImage::Allocate(c.layout, 48, 32);
        const std::unique_ptr<TileEncoder> encoder = OpenTileEncoder(settings);
        encoder->Encode(picture.View(), 0, 0);
        const std::vector<std::vector<uint8_t>> tiles = encoder->Finish();
        ASSERT_EQ(tiles.size(), 1u);
        const Heif::Av1CodecConfigurationRecord record =
            Heif::ReadAv1CodecConfigurationRecord(encoder->ConfigurationRecord());
        EXPECT_EQ(record.seq_profile, c.profile);
        EXPECT_EQ(record.BitDepth(), static_cast<unsigned>(c.layout.bitDepth));
        EXPECT_STREQ(record.ChromaText(), c.chroma);
        EXPECT_LT(record.seq_level_idx_0, 31) << "a level is named";
        EXPECT_EQ(record.configOBUs, Av1SequenceHeaderObu(tiles[0].data(), tiles[0].size()));
    }
}

}  // namespace
}  // namespace Tessellix::Encode
