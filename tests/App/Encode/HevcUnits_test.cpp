/*
 * Feeds short hand-written Annex B streams to the two NAL unit helpers, then opens a real encoder
 * to look at its configuration record and its refusal of bad settings. In the streams, only the
 * type in the first header byte and the unit's bounds matter; the payload bytes are arbitrary
 * markers.
 */
#include "App/Encode/HevcUnits.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "App/Encode/TileEncoder.h"

namespace Tessellix::Encode {
namespace {

// NAL headers: VPS 0x40 0x01, PPS 0x44 0x01, IDR_N_LP 0x28 0x01, TRAIL_R 0x02 0x01, prefix SEI 0x4e 0x01.
TEST(HevcUnits, KeepsOnlyVclUnitsBehindFourByteLengths) {
    // Start codes of three and four bytes are mixed, as Annex B allows both; neither may end up in
    // a unit's bytes.
    const std::vector<uint8_t> annexB = {0, 0, 0, 1,    0x40, 0x01, 0xaa,        //
                                         0, 0, 1, 0x4e, 0x01, 0x05,              //
                                         0, 0, 0, 1,    0x28, 0x01, 0xb1, 0xb2,  //
                                         0, 0, 1, 0x28, 0x01, 0xc1};
    // Each length counts the two header bytes too: 2 + 2 = 4 for the first slice, 2 + 1 = 3 for
    // the second.
    const std::vector<uint8_t> expected = {0, 0, 0, 4, 0x28, 0x01, 0xb1, 0xb2, 0, 0, 0, 3, 0x28, 0x01, 0xc1};
    EXPECT_EQ(VclUnitsLengthPrefixed(annexB.data(), annexB.size()), expected);
    EXPECT_TRUE(IsIdrPicture(annexB.data(), annexB.size()));
}

TEST(HevcUnits, IdrTestNeedsEverySliceIdr) {
    const std::vector<uint8_t> mixed = {0, 0, 1, 0x28, 0x01, 0xb1, 0, 0, 1, 0x02, 0x01, 0xc1};
    EXPECT_FALSE(IsIdrPicture(mixed.data(), mixed.size()));
    // The last unit stops after one header byte, and still nothing here is a slice.
    const std::vector<uint8_t> noSlice = {0, 0, 1, 0x40, 0x01, 0xaa, 0, 0, 1, 0x44};
    EXPECT_FALSE(IsIdrPicture(noSlice.data(), noSlice.size()));
    EXPECT_TRUE(VclUnitsLengthPrefixed(noSlice.data(), noSlice.size()).empty());
    EXPECT_FALSE(IsIdrPicture(nullptr, 0));
}

// The encoder's record: version 1, Main profile, 4:2:0, 8 bits, 4-byte lengths, VPS/SPS/PPS arrays.
TEST(TileEncoder, HvccDescribesMainProfile420EightBit) {
    TileEncoderSettings settings;
    settings.tileWidth = 64;
    settings.tileHeight = 64;
    const std::unique_ptr<TileEncoder> encoder = OpenTileEncoder(settings);
    const std::vector<uint8_t>& hvcc = encoder->ConfigurationRecord();
    ASSERT_GE(hvcc.size(), 23u);
    EXPECT_EQ(hvcc[0], 1);
    EXPECT_EQ(hvcc[1] & 0x1f, 1);
    EXPECT_EQ(hvcc[16] & 3, 1);
    // Bytes 17 and 18 hold the bit depth minus 8.
    EXPECT_EQ(hvcc[17] & 7, 0);
    EXPECT_EQ(hvcc[18] & 7, 0);
    // The length size is stored minus one, so 3 means four bytes.
    EXPECT_EQ(hvcc[21] & 3, 3);
    EXPECT_GE(hvcc[22], 3);
}

TEST(TileEncoder, RefusesBadSettings) {
    TileEncoderSettings settings;
    settings.quality = 101;
    EXPECT_THROW(OpenTileEncoder(settings), std::runtime_error);
}

}  // namespace
}  // namespace Tessellix::Encode
