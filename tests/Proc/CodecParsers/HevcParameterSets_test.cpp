/*
 * Checks the conversion of HEVC Annex B parameter sets into an hvcC record, together with the
 * related SPS and profile_tier_level parsing. Field structs with plain defaults feed small bit
 * writers that produce synthetic VPS and SPS units; a test changes the fields it is about, joins
 * the units and converts them. The resulting record is compared at fixed byte offsets or split
 * back into its units. Later tests send real streams through the same path and compare the outcome
 * with records that came with the samples. The tests share no mutable state, so they can run in
 * any order.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Host/BitIO.h"
#include "Proc/CodecParsers/HEVCCodecParser.h"
#include "tests/Proc/CodecParsers/H264TestSupport.h"
#include "tests/Support/Mp4Reader.h"
#include "tests/Support/TestData.h"

namespace {

using namespace Quillo::Proc::CodecParsers;
using namespace Tessellix::Test;

// The two presence flags of one sub-layer. They decide which optional parts WriteProfileTierLevel
// emits: 88 bits for the profile, 8 bits for the level.
struct SubLayer {
    bool profilePresent;
    bool levelPresent;
};

// Inputs of MakeVps. The number of subLayers entries has to match maxSubLayersMinus1, because the
// count goes into the bitstream separately and a reader uses it to find the end of
// profile_tier_level.
struct VpsFields {
    unsigned int maxSubLayersMinus1 = 0;
    bool temporalIdNesting = true;
    unsigned int profileIdc = 1;
    unsigned int level = 93;
    std::vector<SubLayer> subLayers;  // maxSubLayersMinus1 entries
};

// Inputs of MakeSps. The defaults describe a 320x240, 8-bit, 4:2:0 picture with a single
// sub-layer. Bit depths are held as coded, minus 8, so 2 means 10 bits.
struct SpsFields {
    unsigned int maxSubLayersMinus1 = 0;
    uint32_t chromaFormatIdc = 1;
    uint32_t width = 320;
    uint32_t height = 240;
    bool conformanceWindow = false;
    uint32_t bitDepthLumaMinus8 = 0;
    uint32_t bitDepthChromaMinus8 = 0;
};

// profile_tier_level( 1, maxNumSubLayersMinus1 ) of a Main profile stream; the sub-layer parts carry
// marker values that a misaligned reader would pick up.
void WriteProfileTierLevel(RbspWriter& rbsp, unsigned int profileIdc, unsigned int level,
                           const std::vector<SubLayer>& subLayers) {
    // The general part is 88 bits of profile data and an 8-bit level, 12 bytes in all. Bytes 1 to
    // 12 of an hvcC record have the same layout, which is why the tests can compare them directly.
    rbsp.U(2, 0).U(1, 0).U(5, profileIdc);
    rbsp.U(32, 0x60000000u);      // compatibility flags 1 and 2
    rbsp.U(16, 0x9000).U(32, 0);  // progressive, frame-only; no other constraints
    rbsp.U(8, level);
    for (const SubLayer& layer : subLayers) {
        rbsp.Flag(layer.profilePresent).Flag(layer.levelPresent);
    }
    // With at least one sub-layer the flag pairs are padded to eight pairs, 16 bits. Two
    // sub-layers give 4 flag bits and 12 zero bits; none gives no padding at all. More than eight
    // entries would make the unsigned subtraction wrap.
    if (!subLayers.empty()) {
        rbsp.U(static_cast<unsigned int>(16 - 2 * subLayers.size()), 0);
    }
    // The data follows in a second loop because the syntax puts the flags of all sub-layers, and
    // the padding, ahead of the first sub-layer's data.
    for (const SubLayer& layer : subLayers) {
        if (layer.profilePresent) {
            rbsp.U(32, 0xFFFFFFFFu).U(32, 0xFFFFFFFFu).U(24, 0xFFFFFFu);
        }
        if (layer.levelPresent) {
            rbsp.U(8, 0xFF);
        }
    }
}

// Builds a VPS unit with its start code. The first header byte 0x40 is NAL type 32 shifted left by
// one; the second is written as part of the payload.
Bytes MakeVps(const VpsFields& fields) {
    RbspWriter rbsp;
    rbsp.U(8, 0x01);  // second NAL unit header byte
    rbsp.U(4, 0).Flag(true).Flag(true).U(6, 0);
    // These bits complete five whole bytes of payload, so profile_tier_level starts byte-aligned.
    // The test that cuts a VPS short depends on this position.
    rbsp.U(3, fields.maxSubLayersMinus1).Flag(fields.temporalIdNesting).U(16, 0xFFFF);
    WriteProfileTierLevel(rbsp, fields.profileIdc, fields.level, fields.subLayers);
    rbsp.Flag(false).Ue(4).Ue(1).Ue(0);  // the rest of the VPS is not read
    return AnnexBUnit(0x40, rbsp.Finish());
}

// Builds an SPS unit up to the picture order count length; 0x42 is NAL type 33 shifted left by
// one. Profile 1 and level 93 are fixed here, so a record showing another level took it from the
// VPS.
Bytes MakeSps(const SpsFields& fields) {
    RbspWriter rbsp;
    rbsp.U(8, 0x01);
    rbsp.U(4, 0).U(3, fields.maxSubLayersMinus1).Flag(true);
    // Every sub-layer carries both optional parts, so a parser that skips too few bits runs into
    // the 0xFF markers instead of the chroma format and picture size.
    WriteProfileTierLevel(rbsp, 1, 93,
                          std::vector<SubLayer>(fields.maxSubLayersMinus1, SubLayer{true, true}));
    rbsp.Ue(0).Ue(fields.chromaFormatIdc);
    // The syntax has separate_colour_plane_flag for chroma_format_idc 3 alone. Writing it for
    // another format would shift every later field by one bit.
    if (fields.chromaFormatIdc == 3) {
        rbsp.Flag(false);
    }
    rbsp.Ue(fields.width).Ue(fields.height).Flag(fields.conformanceWindow);
    if (fields.conformanceWindow) {
        // Left, right, top and bottom offsets differ from each other so that a swapped pair shows
        // up in the test.
        rbsp.Ue(1).Ue(2).Ue(3).Ue(4);
    }
    rbsp.Ue(fields.bitDepthLumaMinus8).Ue(fields.bitDepthChromaMinus8).Ue(4);
    return AnnexBUnit(0x42, rbsp.Finish());
}

const Bytes kPps = {0, 0, 0, 1, 0x44, 0x01, 0xC1, 0x72, 0xB4, 0x62, 0x40};

Bytes MakeRecord(const Bytes& annexB) {
    return BlobBytes(HEVC_Extradata_AnnexBtohvcC(MakeBlob(annexB)));
}

// The units of one record array of the given type, as stored.
std::vector<Bytes> RecordUnitsOfType(const Bytes& record, HEVC_NALU_Types type) {
    // The list holds pointer and length pairs. Matching units are copied out so that they compare
    // by content. Units are gathered across the whole record, so the result does not tell whether
    // they sat in one array or several.
    NaluList nalus;
    FindHvccHeaderNalus(record.data(), record.size(), nalus);
    std::vector<Bytes> units;
    for (const auto& unit : nalus) {
        if (GetHevcNaluType(unit.first, unit.second) == type) {
            units.emplace_back(unit.first, unit.first + unit.second);
        }
    }
    return units;
}

// Removes a four-byte start code, leaving the unit as a record stores it. A unit behind a
// three-byte start code would lose its first header byte.
Bytes Strip(const Bytes& annexBUnit) {
    return Bytes(annexBUnit.begin() + 4, annexBUnit.end());
}

// Offsets 0 to 22 are the fixed part and the arrays start at 23. Byte 21 is 0x0F, in bits 00 001 1
// 11: no constant frame rate, one temporal layer, nesting set, and a length size of 3 + 1 = 4
// bytes. Byte 22 counts the three arrays.
TEST(HevcRecordBuildTest, MainProfileRecordHasTheExpectedFixedPartAndThreeArrays) {
    const Bytes vps = MakeVps({});
    const Bytes sps = MakeSps({});
    const Bytes record = MakeRecord(Concat({vps, sps, kPps}));
    ASSERT_GE(record.size(), 23u);
    EXPECT_EQ(record[0], 0x01);
    EXPECT_EQ(record[1], 0x01);
    EXPECT_EQ(record[12], 0x5D);
    EXPECT_EQ(Bytes(record.begin() + 13, record.begin() + 23),
              (Bytes{0xF0, 0x00, 0xFC, 0xFD, 0xF8, 0xF8, 0x00, 0x00, 0x0F, 0x03}));
    EXPECT_EQ(Bytes(record.begin() + 2, record.begin() + 12), (Bytes{0x60, 0, 0, 0, 0x90, 0, 0, 0, 0, 0}));
    // The units are stored as found, emulation-prevention bytes included.
    const Bytes expectedArrays = Concat({{0x20, 0, 1, 0, static_cast<unsigned char>(vps.size() - 4)},
                                         Strip(vps),
                                         {0x21, 0, 1, 0, static_cast<unsigned char>(sps.size() - 4)},
                                         Strip(sps),
                                         {0x22, 0, 1, 0, static_cast<unsigned char>(kPps.size() - 4)},
                                         Strip(kPps)});
    EXPECT_EQ(Bytes(record.begin() + 23, record.end()), expectedArrays);
    // The zero bytes in the compatibility and constraint flags force an escape sequence into the
    // VPS. This check proves that the comparison above really covered escaped bytes.
    const Bytes emulationPrevention = {0, 0, 3};
    EXPECT_NE(std::search(vps.begin(), vps.end(), emulationPrevention.begin(), emulationPrevention.end()),
              vps.end());
}

// A depth of 10 bits is coded as 2 in the low three bits under five set reserved bits, giving
// 0xFA.
TEST(HevcRecordBuildTest, TenBitDepthsAndSubLayers) {
    SpsFields tenBit;
    tenBit.bitDepthLumaMinus8 = 2;
    tenBit.bitDepthChromaMinus8 = 2;
    Bytes record = MakeRecord(Concat({MakeVps({}), MakeSps(tenBit), kPps}));
    EXPECT_EQ(record[17], 0xFA);
    EXPECT_EQ(record[18], 0xFA);

    VpsFields threeLayers;
    threeLayers.maxSubLayersMinus1 = 2;
    threeLayers.subLayers = {{true, true}, {false, true}};
    threeLayers.level = 120;
    record = MakeRecord(Concat({MakeVps(threeLayers), MakeSps({}), kPps}));
    // 0x1F is 00 011 1 11, so three temporal layers. The SPS here declares one sub-layer and level
    // 93, so both the layer count and the level 120 below must come from the VPS.
    EXPECT_EQ(record[21], 0x1F);
    EXPECT_EQ(record[12], 120);
}

// The first header bytes 0x46, 0x4C, 0x26 and 0x4E are types 35, 38, 19 and 39. Four arrays
// remain: VPS, SPS with two units, PPS and SEI.
TEST(HevcRecordBuildTest, OnlyParameterSetsAndSeiGoIntoTheRecordInTheirOrder) {
    const Bytes aud = {0, 0, 0, 1, 0x46, 0x01, 0x50};
    const Bytes filler = {0, 0, 0, 1, 0x4C, 0x01, 0xFF, 0x80};
    const Bytes slice = {0, 0, 0, 1, 0x26, 0x01, 0xAF};
    const Bytes sei = {0, 0, 0, 1, 0x4E, 0x01, 0x05, 0x01, 0x80};
    SpsFields second;
    second.bitDepthLumaMinus8 = 2;
    const Bytes firstSps = MakeSps({});
    const Bytes secondSps = MakeSps(second);
    const Bytes record =
        MakeRecord(Concat({aud, MakeVps({}), firstSps, filler, secondSps, kPps, sei, slice}));
    EXPECT_EQ(record[22], 4);
    EXPECT_EQ(record[17], 0xF8);  // the first SPS decides
    EXPECT_EQ(RecordUnitsOfType(record, SPS_NUT), (std::vector<Bytes>{Strip(firstSps), Strip(secondSps)}));
    EXPECT_EQ(RecordUnitsOfType(record, PREFIX_SEI_NUT), (std::vector<Bytes>{Strip(sei)}));
    EXPECT_TRUE(RecordUnitsOfType(record, AUD_NUT).empty());
    EXPECT_TRUE(RecordUnitsOfType(record, IDR_W_RADL).empty());
}

// Most inputs break one rule and pin the exact message. The cases that expect a VPS or SPS field
// error carry no PPS, so that error has to be the one reported.
TEST(HevcRecordBuildTest, RefusedExtradata) {
    const Bytes vps = MakeVps({});
    const Bytes sps = MakeSps({});
    VpsFields eightLayers;
    eightLayers.maxSubLayersMinus1 = 7;
    eightLayers.subLayers = std::vector<SubLayer>(7, SubLayer{false, false});
    SpsFields badChroma;
    badChroma.chromaFormatIdc = 4;
    SpsFields sixteenBit;
    // A coded depth of 8 passes the SPS limit of 8 but not the record's 3-bit field, which ends at
    // 7. It therefore fails later and with a different message than the value 9 below.
    sixteenBit.bitDepthLumaMinus8 = 8;
    SpsFields badDepth;
    badDepth.bitDepthChromaMinus8 = 9;
    struct Case {
        Bytes extradata;
        const char* error;
    };
    const std::vector<Case> cases = {
        {Concat({sps, kPps}), "Can't find nalu of type 32"},
        {Concat({vps, kPps}), "Can't find nalu of type 33"},
        {{1, 1, 0x60, 0}, "Finding HEVC NALUs in hvcC is not implemented yet"},
        {Concat({MakeVps(eightLayers), sps}), "HEVC VPS: vps_max_sub_layers_minus1 7 is above 6"},
        {Concat({vps, MakeSps(badChroma)}), "HEVC SPS: chroma_format_idc 4 is above 3"},
        {Concat({vps, MakeSps(badDepth)}), "HEVC SPS: bit_depth_chroma_minus8 9 is above 8"},
        {Concat({vps, MakeSps(sixteenBit)}),
         "hvcC record: a bit depth of 16 does not fit the 3-bit bitDepthLumaMinus8 field"},
        // Cut inside the profile_tier_level: the bit reader's end-of-data failure.
        {Concat({Bytes(vps.begin(), vps.begin() + 12), sps}),
         "DataBitInput: read of 8 bits past the end of data (0 bits left)"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(ThrownMessage([&] { HEVC_Extradata_AnnexBtohvcC(MakeBlob(test.extradata)); }), test.error);
    }
    EXPECT_EQ(ThrownMessage([] { HEVC_Extradata_AnnexBtohvcC(nullptr); }),
              "Can't convert null HEVC extradata");
}

// Tests both sides of the 16-bit limit: 65536 is refused for a length and for a count, while a
// length of 65535 is written.
TEST(HevcRecordBuildTest, UnitsThatDoNotFitTheSixteenBitFieldsAreRefused) {
    std::string out;
    Quillo::Core::DataBitOutput writer(Quillo::Core::DataOutputString::Create(&out));
    const Bytes big(65536, 0x44);
    EXPECT_EQ(
        ThrownMessage([&] {
            WriteHvccNaluArray(writer, PPS_NUT, {{big.data(), big.size()}});
        }),
        "hvcC record: a NAL unit of type 34 of 65536 bytes does not fit the 16-bit nalUnitLength field");
    // All 65536 entries point at the same two bytes, so the count limit is reached without a large
    // buffer.
    const NaluList many(65536, {big.data(), 2});
    EXPECT_EQ(ThrownMessage([&] { WriteHvccNaluArray(writer, PPS_NUT, many); }),
              "hvcC record: 65536 NAL units of type 34 do not fit the 16-bit numNalus field");
    WriteHvccNaluArray(writer, PPS_NUT, {{big.data(), 65535}});
    WriteHvccNaluArray(writer, SPS_NUT, {});
    writer.Flush();
    // The size also proves that the two refused calls and the empty SPS array left nothing in the
    // output. The 5 bytes are type, count and length, the length being 0xFF 0xFF.
    ASSERT_EQ(out.size(), 5u + 65535u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 5), (Bytes{0x22, 0x00, 0x01, 0xFF, 0xFF}));
}

// Nearly every field gets a distinct value so that reading a neighbour is noticed. The one
// sub-layer and the 4:4:4 format add the optional bits that precede the picture size.
TEST(HevcSpsTest, ReadsPictureSizeConformanceWindowAndFourFourFour) {
    SpsFields fields;
    fields.chromaFormatIdc = 3;
    fields.width = 1920;
    fields.height = 1088;
    fields.conformanceWindow = true;
    fields.bitDepthLumaMinus8 = 4;
    fields.bitDepthChromaMinus8 = 1;
    fields.maxSubLayersMinus1 = 1;
    const Bytes sps = MakeSps(fields);
    HevcSpsInfo info;
    ParseHevcSps(sps.data(), sps.size(), info);
    EXPECT_EQ(info.chroma_format_idc, 3u);
    EXPECT_EQ(info.pic_width_in_luma_samples, 1920u);
    EXPECT_EQ(info.pic_height_in_luma_samples, 1088u);
    EXPECT_EQ(info.conformance_window_flag, 1);
    EXPECT_EQ(info.conf_win_left_offset, 1u);
    EXPECT_EQ(info.conf_win_right_offset, 2u);
    EXPECT_EQ(info.conf_win_top_offset, 3u);
    EXPECT_EQ(info.conf_win_bottom_offset, 4u);
    EXPECT_EQ(info.bitDepthLuma, 12u);
    EXPECT_EQ(info.bitDepthChroma, 9u);
    EXPECT_EQ(info.sps_temporal_id_nesting_flag, 1);
}

TEST(HevcProfileTierLevelTest, SubLayerCountAboveTheThreeBitFieldIsRefused) {
    const Bytes bits(64, 0);
    Quillo::Core::DataBitInput reader(Quillo::Core::DataInputMemory::Create(bits.data(), bits.size()));
    HevcProfileTierLevel out;
    EXPECT_EQ(ThrownMessage([&] { ParseProfileTierLevel(reader, 8, out); }),
              "profile_tier_level: maxNumSubLayersMinus1 8 is above 7");
    // Position 0 shows that the count is checked before any bit is consumed. The 64 zero bytes
    // rule out running out of data as the cause.
    EXPECT_EQ(reader.GetBitPosition(), 0u);
}

// The fields that a record built from the parameter sets must share with the encoder's own record.
void ExpectRecordsAgree(const Bytes& built, const Bytes& real, const std::string& name) {
    ASSERT_GE(built.size(), 23u) << name;
    ASSERT_GE(real.size(), 23u) << name;
    EXPECT_EQ(Bytes(built.begin() + 1, built.begin() + 13), Bytes(real.begin() + 1, real.begin() + 13))
        << name << ": profile space, tier, profile, compatibility and constraint flags, level";
    // The masks drop the reserved high bits, so writers that fill those differently still agree.
    EXPECT_EQ(built[16] & 0x03, real[16] & 0x03) << name << ": chroma format";
    EXPECT_EQ(built[17] & 0x07, real[17] & 0x07) << name << ": luma bit depth";
    EXPECT_EQ(built[18] & 0x07, real[18] & 0x07) << name << ": chroma bit depth";
    // numTemporalLayers 0 says the writer did not know the layering (ISO/IEC 14496-15): nothing to agree on.
    if ((real[21] & 0x38) != 0) {
        EXPECT_EQ(built[21] & 0x3C, real[21] & 0x3C) << name << ": numTemporalLayers, temporalIdNested";
    }
    // The low two bits are the length size minus one. They are checked on the built record alone,
    // which has to announce four-byte lengths.
    EXPECT_EQ(built[21] & 0x03, 3) << name;
    for (const HEVC_NALU_Types type : {VPS_NUT, SPS_NUT, PPS_NUT}) {
        EXPECT_EQ(RecordUnitsOfType(built, type), RecordUnitsOfType(real, type)) << name << ": type " << type;
    }
}

TEST(HevcRecordBuildTest, GridExtradataGivesRecordsThatAgreeWithTheReadOnes) {
    for (const std::string& name : GridSampleNames()) {
        const Bytes real = ReadGridFile(name, ".hvcc");
        const Bytes annexB = ReadGridFile(name, ".annexb.extradata");
        ExpectRecordsAgree(MakeRecord(annexB), real, name);
    }
}

// Takes the same video as a raw stream and as an MP4, builds a record from the raw one's leading
// units and compares it with the MP4's. The 10-bit sample instead goes from hvcC to Annex B and
// back.
TEST(HevcRecordBuildTest, StreamParameterSetsGiveRecordsThatAgreeWithTheContainers) {
    const auto raw = ReadContainerVideoStream(SamplePath("video/hevc_bframes.hevc"));
    const auto mp4 = ReadContainerVideoStream(SamplePath("video/hevc_bframes.mp4"));
    ASSERT_FALSE(raw.packets.empty());
    // The units in front of the first slice, each behind a long start code.
    const Bytes& first = raw.packets.front().bytes;
    NaluList nalus;
    FindAnnexBNalus(first.data(), first.size(), nalus);
    Bytes parameterSets;
    for (const auto& unit : nalus) {
        // Stopping at the first slice keeps picture data out; whatever precedes it is passed on,
        // and the conversion chooses what it stores.
        if (IsHevcVclNalu(unit)) {
            break;
        }
        parameterSets.insert(parameterSets.end(), {0, 0, 0, 1});
        parameterSets.insert(parameterSets.end(), unit.first, unit.first + unit.second);
    }
    ExpectRecordsAgree(MakeRecord(parameterSets), mp4.extradata, "hevc_bframes");

    const auto main10 = ReadContainerVideoStream(SamplePath("video/hevc_main10.mp4"));
    const Bytes annexB = BlobBytes(HEVC_Extradata_hvcCtoAnnexB(MakeBlob(main10.extradata)));
    const Bytes record = MakeRecord(annexB);
    ExpectRecordsAgree(record, main10.extradata, "hevc_main10");
    EXPECT_EQ(record[17], 0xFA);

    HevcSpsInfo sps;
    // The parser gets the whole extradata here, not a lone SPS, so it has to find the SPS among
    // the other units itself.
    ParseHevcSps(annexB.data(), annexB.size(), sps);
    EXPECT_EQ(sps.pic_width_in_luma_samples, 320u);
    EXPECT_EQ(sps.pic_height_in_luma_samples, 240u);
    EXPECT_EQ(sps.bitDepthLuma, 10u);
}

}  // namespace
