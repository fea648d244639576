/*
 * Checks the HEVC helpers on hand-made bytes: naming NAL unit types, telling hvcC records from
 * Annex B data, listing a record's units, converting a record to Annex B and putting parameter
 * sets before key packets. Records are assembled from RecordHead, array headers and Filled units,
 * so that the expected offsets and sizes can be counted by hand. The conversion is also compared
 * with stored results for the grid samples. Error messages are compared as whole strings, so
 * changing their text in the parser breaks these tests.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Proc/CodecParsers/HEVCCodecParser.h"
#include "tests/Proc/CodecParsers/H264TestSupport.h"
#include "tests/Support/TestData.h"

namespace {

using namespace Quillo::Proc::CodecParsers;
using namespace Tessellix::Test;

// 23 fixed bytes of an hvcC record with the given length-size byte and array count.
Bytes RecordHead(unsigned char lengthSizeByte, unsigned char arrayCount) {
    // Byte 0 is the version, the low two bits of byte 21 are the length size minus one, and byte
    // 22 counts the arrays, which start at offset 23.
    Bytes head(23, 0);
    head[0] = 1;
    head[21] = lengthSizeByte;
    head[22] = arrayCount;
    return head;
}

// Makes a unit with a two-byte NAL header, so the size must be at least 2. The filler is nonzero,
// so the body cannot look like a start code.
Bytes Filled(std::size_t size, unsigned char first) {
    Bytes bytes(size, 0xAB);
    bytes[0] = first;
    bytes[1] = 1;
    return bytes;
}

TEST(HevcNaluTypeTest, RecognisedTypesAndVclUnits) {
    struct Case {
        Bytes unit;
        HEVC_NALU_Types type;
        bool vcl;
    };
    // The type sits in bits 1 to 6 of the first byte: 0x40 >> 1 = 32 is a VPS and 0x26 >> 1 = 19
    // an IDR slice. The last case has a single byte, too short for the two-byte header, and so
    // stays unknown.
    const std::vector<Case> cases = {
        {{0x40, 1}, VPS_NUT, false},        {{0x42, 1}, SPS_NUT, false},
        {{0x44, 1}, PPS_NUT, false},        {{0x26, 1}, IDR_W_RADL, true},
        {{0x02, 1}, TRAIL_R, true},         {{0x00, 1}, TRAIL_N, true},
        {{0x12, 1}, RASL_R, true},          {{0x20, 1}, BLA_W_LP, true},
        {{0x2A, 1}, CRA_NUT, true},         {{0x14, 1}, NALU_UNKNOWN, false},
        {{0x1E, 1}, NALU_UNKNOWN, false},   {{0x2C, 1}, NALU_UNKNOWN, false},
        {{0x3E, 1}, NALU_UNKNOWN, false},   {{0x4E, 1}, PREFIX_SEI_NUT, false},
        {{0x50, 1}, SUFFIX_SEI_NUT, false}, {{0x52, 1}, NALU_UNKNOWN, false},
        {{0x7E, 1}, NALU_UNKNOWN, false},   {{0x26}, NALU_UNKNOWN, false},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(GetHevcNaluType(test.unit.data(), test.unit.size()), test.type) << int{test.unit[0]};
        EXPECT_EQ(IsHevcVclNalu({test.unit.data(), test.unit.size()}), test.vcl) << int{test.unit[0]};
    }
    EXPECT_EQ(GetHevcNaluType(nullptr, 2), NALU_UNKNOWN);
    // Goes through all 64 values of the six-bit type. Slices are 0 to 9 and 16 to 21; the reserved
    // types between and above those ranges must not count as slices.
    for (int type = 0; type < 64; ++type) {
        const Bytes unit = {static_cast<unsigned char>(type << 1), 1};
        const bool slice = (type <= 9) || (type >= 16 && type <= 21);
        EXPECT_EQ(IsHevcVclNalu({unit.data(), unit.size()}), slice) << type;
    }
}

TEST(HvcCHeaderTest, TellsRecordsFromAnnexB) {
    struct Case {
        Bytes data;
        bool record;
    };
    // A leading 1 settles the question even for a single byte. Data with leading zeros needs a
    // look at the following bytes, to separate start codes from a record that was shifted by a
    // zero.
    const std::vector<Case> cases = {
        {{1}, true},
        {{1, 2, 3}, true},
        {{0, 0, 0, 1, 0x40}, false},
        {{0, 0, 1, 0x40}, false},
        {{0, 1, 0x60, 0}, true},
        {{0, 0, 0, 0}, true},
        {{0, 0, 2, 0}, false},
        {{2, 0, 0, 0}, false},
        {{0, 0, 0, 0, 1}, true},
        {{0, 0, 0, 0, 0, 7}, false},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(IsHvcCHeader(test.data.data(), test.data.size()), test.record);
    }
    // Two bytes with a leading zero are too few to decide and empty data is refused with a message
    // of its own.
    const Bytes shortData = {0, 1};
    EXPECT_EQ(ThrownMessage([&] { IsHvcCHeader(shortData.data(), shortData.size()); }),
              "Not enougth data to determine h264 format type");
    EXPECT_EQ(ThrownMessage([&] { IsHvcCHeader(shortData.data(), 0); }),
              "Not enougth data to determine HEVC header type");
}

TEST(HvcCHeaderTest, RecoverMovesALeadingZeroRecordBackToVersionOne) {
    // The repair works in place and keeps the size: bytes 1 and 2 move down by one, so 0x60 ends
    // up at both index 1 and index 2.
    Bytes damaged = {0, 1, 0x60, 0};
    EXPECT_TRUE(RecoverHvcCHeader(damaged.data(), damaged.size()));
    EXPECT_EQ(damaged, (Bytes{1, 0x60, 0x60, 0}));

    Bytes sound = {1, 2, 3, 4};
    EXPECT_TRUE(RecoverHvcCHeader(sound.data(), sound.size()));
    EXPECT_EQ(sound, (Bytes{1, 2, 3, 4}));

    // The return value is also true when nothing needed repair, for a sound record as for Annex B
    // data; a null pointer gives false.
    Bytes annexB = {0, 0, 0, 1, 0x40};
    EXPECT_TRUE(RecoverHvcCHeader(annexB.data(), annexB.size()));
    EXPECT_EQ(annexB, (Bytes{0, 0, 0, 1, 0x40}));

    EXPECT_FALSE(RecoverHvcCHeader(nullptr, 4));
}

TEST(HvcCHeaderTest, LengthSize) {
    // 0xFF has low bits 11, so 3 + 1 = 4; 0x0D has low bits 01, so 1 + 1 = 2.
    Bytes record = RecordHead(0xFF, 0);
    EXPECT_EQ(GetHvccNALULengthSize(record.data(), record.size()), 4u);
    record[21] = 0x0D;
    EXPECT_EQ(GetHvccNALULengthSize(record.data(), record.size()), 2u);
    const Bytes annexB = {0, 0, 0, 1, 0x40, 1};
    // Annex B data has no length prefixes, which is reported as 0 rather than as an error.
    EXPECT_EQ(GetHvccNALULengthSize(annexB.data(), annexB.size()), 0u);
    // Byte 21 would still be inside 22 bytes, but the full 23-byte head is required.
    EXPECT_EQ(ThrownMessage([&] { GetHvccNALULengthSize(record.data(), 22); }),
              "Not enougth data to determine HEVC NALU length size");
}

TEST(FindHvccHeaderNalusTest, ReadsArraysAndRefusesEveryOverrun) {
    const Bytes unit = Filled(24, 0x40);
    // An array header is the type byte, a two-byte unit count and, before each unit, a two-byte
    // length: here type 32, one unit, 24 bytes.
    const Bytes oneUnit = Concat({RecordHead(0xFF, 1), {0x20, 0, 1, 0, 24}, unit});
    NaluList nalus;
    FindHvccHeaderNalus(oneUnit.data(), oneUnit.size(), nalus);
    ASSERT_EQ(nalus.size(), 1u);
    // The list points into the caller's buffer: 23 head bytes + 1 type + 2 count + 2 length = 28.
    // The record must therefore outlive the list.
    EXPECT_EQ(nalus[0].first, oneUnit.data() + 28);
    EXPECT_EQ(nalus[0].second, 24u);

    const Bytes empty = RecordHead(0xFF, 0);
    nalus.clear();
    FindHvccHeaderNalus(empty.data(), empty.size(), nalus);
    EXPECT_TRUE(nalus.empty());

    // A unit of length 0 is listed, whatever its array says.
    const Bytes zeroLength = Concat({RecordHead(0xFF, 1), {0x20, 0, 1, 0, 0}});
    nalus.clear();
    FindHvccHeaderNalus(zeroLength.data(), zeroLength.size(), nalus);
    ASSERT_EQ(nalus.size(), 1u);
    EXPECT_EQ(nalus[0].second, 0u);

    struct Case {
        Bytes record;
        const char* error;
    };
    // The second array promises two units but the data ends after the first, so a valid first
    // array does not save the record.
    Bytes secondArrayCut = Concat({oneUnit, {0x21, 0, 2, 0, 1, 0x42}});
    secondArrayCut[22] = 2;
    Bytes notVersionOne = oneUnit;
    notVersionOne[0] = 2;
    // The cuts drop the unit's last byte, then stop inside the length, before it and inside the
    // unit count. The cases after them claim more units or arrays than there is data for.
    const std::vector<Case> refused = {
        {Bytes(oneUnit.begin(), oneUnit.end() - 1), "hvcC header has wrong structure"},
        {Bytes(oneUnit.begin(), oneUnit.begin() + 27), "hvcC header has wrong structure"},
        {Bytes(oneUnit.begin(), oneUnit.begin() + 26), "hvcC header has wrong structure"},
        {Bytes(oneUnit.begin(), oneUnit.begin() + 25), "hvcC header has wrong structure"},
        {secondArrayCut, "hvcC header has wrong structure"},
        {Concat({RecordHead(0xFF, 1), {0x20, 0xFF, 0xFF, 0xFF, 0xFF}}), "hvcC header has wrong structure"},
        {Concat({RecordHead(0xFF, 255)}), "hvcC header has wrong structure"},
        {Bytes(oneUnit.begin(), oneUnit.begin() + 22), "hvcC header is too small"},
        {notVersionOne, "Unknown hvcC version"},
    };
    for (const Case& test : refused) {
        nalus.clear();
        EXPECT_EQ(ThrownMessage([&] { FindHvccHeaderNalus(test.record.data(), test.record.size(), nalus); }),
                  test.error);
    }
}

TEST(HvcCtoAnnexBTest, ConvertsInRecordOrder) {
    const Bytes vps = Filled(24, 0x40);
    const Bytes sps = Filled(40, 0x42);
    const Bytes pps = Filled(7, 0x44);
    const Bytes record = Concat(
        {RecordHead(0xFF, 3), {0x20, 0, 1, 0, 24}, vps, {0x21, 0, 1, 0, 40}, sps, {0x22, 0, 1, 0, 7}, pps});
    const Bytes annexB = BlobBytes(HEVC_Extradata_hvcCtoAnnexB(MakeBlob(record)));
    EXPECT_EQ(annexB, Concat({{0, 0, 0, 1}, vps, {0, 0, 0, 1}, sps, {0, 0, 0, 1}, pps}));
    // The units total 24 + 40 + 7 = 71 bytes, and three 4-byte start codes bring this to 83.
    EXPECT_EQ(annexB.size(), 83u);
}

TEST(HvcCtoAnnexBTest, RepairsAPrivateCopyOfALeadingZeroRecord) {
    const Bytes vps = Filled(24, 0x40);
    Bytes record = Concat({RecordHead(0xFF, 1), {0x20, 0, 1, 0, 24}, vps});
    // Makes the head look like a record shifted by one zero byte, the form that the conversion
    // repairs before reading it.
    record[0] = 0;
    record[1] = 1;
    const auto blob = MakeBlob(record);
    EXPECT_EQ(BlobBytes(HEVC_Extradata_hvcCtoAnnexB(blob)), Concat({{0, 0, 0, 1}, vps}));
    // The repair changes bytes in place, so it has to run on a copy; the blob handed in may be
    // shared and must stay as it was.
    EXPECT_EQ(BlobBytes(blob), record);
}

TEST(HvcCtoAnnexBTest, AnnexBComesBackAsItIsAndBadInputIsRefused) {
    const auto annexB = MakeBlob({0, 0, 0, 1, 0x40, 1});
    // Compares the pointers: Annex B input is returned as the same blob, without a copy.
    EXPECT_EQ(HEVC_Extradata_hvcCtoAnnexB(annexB), annexB);
    // A record without arrays is valid and gives an empty blob, not a null one.
    EXPECT_TRUE(BlobBytes(HEVC_Extradata_hvcCtoAnnexB(MakeBlob(RecordHead(0xFF, 0)))).empty());

    struct Case {
        Bytes data;
        const char* error;
    };
    const std::vector<Case> refused = {
        {{}, "Not enougth data to determine HEVC header type"},
        {{1, 2}, "Not enougth data to determine h264 format type"},
        {{0, 1, 0}, "Not enougth data to determine h264 format type"},
        {{1, 2, 3, 4}, "hvcC header is too small"},
        {Concat({RecordHead(0xFF, 1), {0x20, 0, 1, 0, 9}}), "hvcC header has wrong structure"},
    };
    for (const Case& test : refused) {
        EXPECT_EQ(ThrownMessage([&] { HEVC_Extradata_hvcCtoAnnexB(MakeBlob(test.data)); }), test.error);
    }
    EXPECT_EQ(ThrownMessage([] { HEVC_Extradata_hvcCtoAnnexB(nullptr); }),
              "Can't convert null HEVC extradata");
}

TEST(HvcCtoAnnexBTest, GridRecordsGiveTheirAnnexBExtradata) {
    for (const std::string& name : GridSampleNames()) {
        const Bytes record = ReadGridFile(name, ".hvcc");
        const Bytes expected = ReadGridFile(name, ".annexb.extradata");
        EXPECT_EQ(BlobBytes(HEVC_Extradata_hvcCtoAnnexB(MakeBlob(record))), expected) << name;
        EXPECT_EQ(GetHvccNALULengthSize(record.data(), record.size()), 4u) << name;
    }
}

TEST(InsertHevcExtradataTest, KeyPacketsWithoutParameterSetsGetThem) {
    // A VPS and an SPS, both behind 4-byte start codes.
    const Bytes extradata = {0, 0, 0, 1, 0x40, 1, 0x0C, 0, 0, 0, 1, 0x42, 1, 1};
    const auto key = MakePacket({0, 0, 0, 1, 0x26, 1, 0xAF}, true, 3000, 40000);
    const auto inserted = InsertHEVCExtradata(key, MakeBlob(extradata));
    // A new packet is made and the original stays untouched; key flag, second timestamp and
    // duration must be carried over.
    ASSERT_NE(inserted, key);
    EXPECT_EQ(PacketBytes(inserted), Concat({extradata, {0, 0, 0, 1, 0x26, 1, 0xAF}}));
    EXPECT_TRUE(inserted->IsKeyFrame());
    EXPECT_EQ(inserted->GetSecondTimestamp(), 3000);
    EXPECT_EQ(inserted->GetDuration(), 40000);

    // The packet already starts with a VPS, so the same packet comes back and no sets are doubled.
    const auto carrying = MakePacket({0, 0, 0, 1, 0x40, 1, 0x0C, 0, 0, 1, 0x26, 1}, true);
    EXPECT_EQ(InsertHEVCExtradata(carrying, MakeBlob(extradata)), carrying);
    const auto delta = MakePacket({0, 0, 0, 1, 0x02, 1}, false);
    // The one-byte blob would pass as a record, yet nothing is thrown: a packet that is not a key
    // packet is returned before the extradata matters.
    EXPECT_EQ(InsertHEVCExtradata(delta, MakeBlob({1})), delta);
    EXPECT_EQ(InsertHEVCExtradata(key, nullptr), key);
    EXPECT_EQ(InsertHEVCExtradata(nullptr, MakeBlob(extradata)), nullptr);
}

TEST(InsertHevcExtradataTest, RecordExtradataIsRefused) {
    const auto record = MakeBlob(RecordHead(0xFF, 0));
    // The second packet already carries a VPS and would need no insertion, yet it is refused too,
    // so the form of the extradata is checked before the payload decides.
    for (const auto& packet :
         {MakePacket({0, 0, 0, 1, 0x26, 1}, true), MakePacket({0, 0, 0, 1, 0x40, 1}, true)}) {
        EXPECT_EQ(ThrownMessage([&] { InsertHEVCExtradata(packet, record); }),
                  "Trying to insert hvcC extradata into annexB packet");
    }
}

}  // namespace
