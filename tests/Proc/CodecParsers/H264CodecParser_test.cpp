/*
 * Checks reading, conversion, merging and insertion of H.264 parameter sets in both framings:
 * Annex B units behind start codes, and the avcC record with its counts and lengths. Small
 * hand-made units are assembled into extradata or packets, handed to the parser's free functions,
 * and the results compared byte for byte. Malformed input is judged by the message thrown. Where
 * nothing needs to change, the tests compare handles and expect the very object that went in. A
 * closing parameterized test repeats the round trip on records from sample files.
 */
#include "Proc/CodecParsers/H264CodecParser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "App/Nal/NalInput.h"
#include "Proc/CodecParsers/AvcConfigurationRecord.h"
#include "tests/Proc/CodecParsers/H264TestSupport.h"
#include "tests/Support/TestData.h"

namespace Quillo::Proc::CodecParsers {
namespace {

using namespace Tessellix::Test;
using ::testing::HasSubstr;

// An 8-byte SPS and a 4-byte PPS, header bytes included.
const Bytes kSps = {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80, 0xBF};
const Bytes kPps = {0x68, 0xCE, 0x3C, 0x80};
const Bytes kSei = {0x06, 0x05, 0x01, 0x80};

Bytes StartCoded(const Bytes& unit) {
    return Concat({{0, 0, 0, 1}, unit});
}

// Built from the constants above, so their order matters: these objects are initialised from top
// to bottom. The size is 12 + 8 + 8 = 28 bytes.
const Bytes kAnnexBExtradata = Concat({StartCoded(kSps), StartCoded(kPps), StartCoded(kSei)});
// Bytes 1 to 3 repeat the SPS's profile, compatibility and level; 0xFF & 3 = 3 means a length size
// of 4; 0xE1 & 0x1F = 1 SPS. With two-byte lengths before the units this makes 8 + 8 + 3 + 4 = 23
// bytes. The SEI has no place here.
const Bytes kRecord =
    Concat({{0x01, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0x00, 0x08}, kSps, {0x01, 0x00, 0x04}, kPps});

// Copies each pointer and length pair into bytes of its own, so that lists compare by content
// rather than by address. The buffer behind the pairs must still be alive.
std::vector<Bytes> Units(const NaluList& nalus) {
    std::vector<Bytes> units;
    for (const auto& unit : nalus) {
        units.emplace_back(unit.first, unit.first + unit.second);
    }
    return units;
}

TEST(H264CodecParserTest, TellsTheFramingsApart) {
    const Bytes record = {0x01};
    const Bytes annexB = {0, 0, 0, 1, 0x67};
    EXPECT_TRUE(IsAvcCHeader(record.data(), record.size()));
    EXPECT_FALSE(IsAvcCHeader(annexB.data(), annexB.size()));
    // Zero is the answer for Annex B, which has no length field. A record gives (byte 4 & 3) + 1,
    // so 0xFF means 4 and the 0xFD below means 2.
    EXPECT_EQ(GetAvccNALULengthSize(annexB.data(), annexB.size()), 0u);
    EXPECT_EQ(GetAvccNALULengthSize(kRecord.data(), kRecord.size()), 4u);
    const Bytes twoByteRecord = {0x01, 0x42, 0xC0, 0x1E, 0xFD};
    EXPECT_EQ(GetAvccNALULengthSize(twoByteRecord.data(), twoByteRecord.size()), 2u);
    EXPECT_EQ(ThrownMessage([] { IsAvcCHeader(nullptr, 0); }),
              "Not enougth data to determine h264 header type");
    const Bytes shortRecord = {0x01, 0x42, 0xC0, 0x1E};
    EXPECT_EQ(ThrownMessage([&] { GetAvccNALULengthSize(shortRecord.data(), shortRecord.size()); }),
              "Not enougth data to determine h264 NALU length size");
}

TEST(H264CodecParserTest, ListsTheUnitsOfARecord) {
    NaluList nalus;
    FindAvccHeaderNalus(kRecord.data(), kRecord.size(), nalus);
    EXPECT_EQ(Units(nalus), (std::vector<Bytes>{kSps, kPps}));

    // Seven bytes are the shortest record that parses: 0xE0 & 0x1F = 0 SPS, then a PPS count of 0.
    // An empty list is a valid result, not an error.
    const Bytes empty = {0x01, 0x42, 0xC0, 0x1E, 0xFF, 0xE0, 0x00};
    NaluList none;
    FindAvccHeaderNalus(empty.data(), empty.size(), none);
    EXPECT_TRUE(none.empty());

    // The upper three bits of the SPS count are reserved; the PPS count has no mask.
    Bytes many =
        Concat({{0x01, 0x42, 0xC0, 0x1E, 0xFF, 0xE2, 0x00, 0x02, 0x67, 0x01, 0x00, 0x02, 0x67, 0x02, 0x81}});
    // 0x81 read whole means 129 PPS; under the SPS mask it would shrink to 1. Each unit ends in
    // its own index, so the last one must end in 0x80.
    for (int pps = 0; pps < 0x81; ++pps) {
        many.insert(many.end(), {0x00, 0x02, 0x68, static_cast<unsigned char>(pps)});
    }
    NaluList manyUnits;
    FindAvccHeaderNalus(many.data(), many.size(), manyUnits);
    ASSERT_EQ(manyUnits.size(), 2u + 129u);
    EXPECT_EQ(Units(manyUnits).back(), (Bytes{0x68, 0x80}));
}

TEST(H264CodecParserTest, RefusesRecordsThatPointPastTheirEnd) {
    struct Case {
        const char* what;
        Bytes record;
        const char* message;
    };
    // The records break off at different steps of the walk, and the messages count units from one.
    // In the first SPS case 9 bytes are announced and 2 are left; in the cut one a single byte
    // remains for a two-byte length; in the last, 0xFFFF asks for 65535 bytes with 1 left.
    const std::vector<Case> cases = {
        {"six bytes", {0x01, 0x42, 0xC0, 0x1E, 0xFF, 0xE0}, "avcC header is too small"},
        {"version 2", {0x02, 0x42, 0xC0, 0x1E, 0xFF, 0xE0, 0x00}, "Unknown avcC version"},
        {"SPS length past the end",
         {0x01, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0x00, 0x09, 0x67, 0x42},
         "SPS 1 of 1"},
        {"SPS length cut", {0x01, 0x42, 0xC0, 0x1E, 0xFF, 0xE2, 0x00, 0x01, 0x67, 0x00}, "SPS 2 of 2"},
        {"no PPS count", {0x01, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0x00, 0x01, 0x67}, "PPS count"},
        {"PPS count too high", {0x01, 0x42, 0xC0, 0x1E, 0xFF, 0xE0, 0x02, 0x00, 0x01, 0x68}, "PPS 2 of 2"},
        {"PPS length past the end",
         {0x01, 0x42, 0xC0, 0x1E, 0xFF, 0xE0, 0x01, 0xFF, 0xFF, 0x68},
         "PPS 1 of 1"},
    };
    for (const Case& c : cases) {
        NaluList nalus;
        EXPECT_THAT(ThrownMessage([&] { FindAvccHeaderNalus(c.record.data(), c.record.size(), nalus); }),
                    HasSubstr(c.message))
            << c.what;
    }
    // The conversions and lookups that read records refuse them the same way.
    const Bytes truncated = {0x01, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0x00, 0x09, 0x67, 0x42};
    EXPECT_THAT(ThrownMessage([&] { H264_Extradata_Mp4toAnnexB(MakeBlob(truncated)); }),
                HasSubstr("SPS 1 of 1"));
    EXPECT_THAT(
        ThrownMessage([&] { FirstH264NaluWithPayload(truncated.data(), truncated.size(), NALU_TYPE_SPS); }),
        HasSubstr("SPS 1 of 1"));
}

TEST(H264CodecParserTest, FindsTheFirstUsableUnitOfAType) {
    const Bytes data = Concat({StartCoded({0x67}), StartCoded(kPps), StartCoded(kSps)});
    // The SPS of the header byte alone is passed over for the whole one behind it.
    const auto sps = FirstH264NaluWithPayload(data.data(), data.size(), NALU_TYPE_SPS);
    EXPECT_EQ(Bytes(sps.first, sps.first + sps.second), kSps);
    const auto fromRecord = FirstH264NaluWithPayload(kRecord.data(), kRecord.size(), NALU_TYPE_PPS);
    EXPECT_EQ(Bytes(fromRecord.first, fromRecord.first + fromRecord.second), kPps);
    EXPECT_EQ(ThrownMessage([&] { FirstH264NaluWithPayload(data.data(), data.size(), NALU_TYPE_IDR); }),
              "Can't find nalu of type 5");

    NaluList nalus;
    FindAnnexBNalus(kAnnexBExtradata.data(), kAnnexBExtradata.size(), nalus);
    EXPECT_EQ(Units(FilterNalusOfType(nalus, NALU_TYPE_SEI)), (std::vector<Bytes>{kSei}));
}

// Extradata in either framing gives its units; extradata without a byte gives none.
TEST(H264CodecParserTest, ListsTheUnitsOfExtradataInEitherFraming) {
    const struct {
        const char* what;
        Bytes extradata;
        std::vector<Bytes> units;
    } cases[] = {
        {"avcC record", kRecord, {kSps, kPps}},
        {"Annex B", kAnnexBExtradata, {kSps, kPps, kSei}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        NaluList nalus;
        // No framing is passed in, so it has to be found from the bytes. The empty vector's data()
        // may be null, which must give an empty list as well.
        FindH264ExtradataNalus(c.extradata.data(), c.extradata.size(), nalus);
        EXPECT_EQ(Units(nalus), c.units) << c.what;
    }
}

TEST(H264CodecParserTest, ConvertsExtradataBothWays) {
    const auto record = H264_Extradata_AnnexBtoMp4(MakeBlob(kAnnexBExtradata));
    // The 28 bytes of Annex B become the 23-byte record: start codes give way to counts and
    // lengths, and the SEI is left out. It stays lost on the way back, hence 12 + 8 = 20 bytes
    // below.
    EXPECT_EQ(BlobBytes(record), kRecord);
    const auto annexB = H264_Extradata_Mp4toAnnexB(record);
    EXPECT_EQ(BlobBytes(annexB), Concat({StartCoded(kSps), StartCoded(kPps)}));
    EXPECT_EQ(BlobBytes(annexB).size(), 20u);
    EXPECT_EQ(BlobBytes(H264_Extradata_AnnexBtoMp4(annexB)), kRecord);

    // Already in the target framing: the same blob comes back.
    EXPECT_EQ(H264_Extradata_AnnexBtoMp4(record), record);
    EXPECT_EQ(H264_Extradata_Mp4toAnnexB(annexB), annexB);

    EXPECT_EQ(ThrownMessage([] { H264_Extradata_AnnexBtoMp4(MakeBlob(StartCoded(kSps))); }),
              "No sps or pps found!");
    EXPECT_EQ(
        ThrownMessage([] {
            // The record takes its profile, compatibility and level from bytes 1 to 3 of the first
            // SPS; this one ends after byte 2.
            H264_Extradata_AnnexBtoMp4(MakeBlob(Concat({StartCoded({0x67, 0x42, 0xC0}), StartCoded(kPps)})));
        }),
        "At least 4 bytes requires from first sps to form the avcc header");
}

Bytes RepeatedUnits(const Bytes& unit, std::size_t count) {
    Bytes all;
    for (std::size_t index = 0; index < count; ++index) {
        const Bytes coded = StartCoded(unit);
        all.insert(all.end(), coded.begin(), coded.end());
    }
    return all;
}

TEST(H264CodecParserTest, RefusesExtradataThatNoRecordCanHold) {
    const Bytes fullest = Concat({RepeatedUnits(kSps, 31), RepeatedUnits(kPps, 255)});
    // 31 SPS fill the five-bit count, 0xE0 | 31 = 0xFF at byte 5, and 255 PPS fill the count byte.
    // Repeated units are kept, not merged. Counts of 32 or 256 would come out as 0 in their
    // fields, so the cases below must throw.
    const Bytes record = BlobBytes(H264_Extradata_AnnexBtoMp4(MakeBlob(fullest)));
    EXPECT_EQ(record[5], 0xFF);
    NaluList nalus;
    FindAvccHeaderNalus(record.data(), record.size(), nalus);
    EXPECT_EQ(nalus.size(), 31u + 255u);

    EXPECT_THAT(ThrownMessage([&] {
                    H264_Extradata_AnnexBtoMp4(MakeBlob(Concat({RepeatedUnits(kSps, 32), StartCoded(kPps)})));
                }),
                HasSubstr("at most 31 SPS and 255 PPS"));
    EXPECT_THAT(
        ThrownMessage([&] {
            H264_Extradata_AnnexBtoMp4(MakeBlob(Concat({StartCoded(kSps), RepeatedUnits(kPps, 256)})));
        }),
        HasSubstr("at most 31 SPS and 255 PPS"));
    Bytes hugeSps = kSps;
    // The filler has no zero byte, so no start code can arise inside the unit and split it. 65536
    // is one more than a two-byte length can hold; the 65535 tried afterwards just fits.
    hugeSps.resize(65536, 0x55);
    EXPECT_THAT(ThrownMessage([&] {
                    H264_Extradata_AnnexBtoMp4(MakeBlob(Concat({StartCoded(hugeSps), StartCoded(kPps)})));
                }),
                HasSubstr("65536 bytes does not fit"));
    hugeSps.resize(65535);
    EXPECT_NO_THROW(H264_Extradata_AnnexBtoMp4(MakeBlob(Concat({StartCoded(hugeSps), StartCoded(kPps)}))));
}

TEST(H264CodecParserTest, MergesTwoStreamsExtradata) {
    const Bytes otherSps = {0x67, 0x4D, 0x40, 0x1F, 0xAA};
    const Bytes otherPps = {0x68, 0xEE, 0x01};
    const auto second = MakeBlob(Concat({StartCoded(otherSps), StartCoded(otherPps)}));
    // The first argument sets the framing, so a record plus Annex B gives a record. Its header
    // comes from the first stream, the SPS count becomes 0xE0 | 2 = 0xE2, and both SPS stand
    // before both PPS.
    const Bytes merged = BlobBytes(MergeH264Extradata(MakeBlob(kRecord), second));
    EXPECT_EQ(merged, Concat({{0x01, 0x42, 0xC0, 0x1E, 0xFF, 0xE2, 0x00, 0x08},
                              kSps,
                              {0x00, 0x05},
                              otherSps,
                              {0x02, 0x00, 0x04},
                              kPps,
                              {0x00, 0x03},
                              otherPps}));

    // With Annex B first, the record's units get start codes. The SPS that both sides share is
    // kept twice: 12 + 12 + 8 = 32 bytes.
    const Bytes annexB = BlobBytes(MergeH264Extradata(MakeBlob(StartCoded(kSps)), MakeBlob(kRecord)));
    EXPECT_EQ(annexB, Concat({StartCoded(kSps), StartCoded(kSps), StartCoded(kPps)}));

    EXPECT_EQ(ThrownMessage([&] {
                  MergeH264Extradata(MakeBlob({0x01, 0x42, 0xC0, 0x1E, 0xFF, 0xE0}), second);
              }),
              "avcC header is too small");
}

TEST(H264CodecParserTest, InsertsParameterSetsOnlyInFrontOfBareKeyFrames) {
    const Bytes idr = StartCoded({0x65, 0x88, 0x84});
    const auto extradata = MakeBlob(Concat({StartCoded(kSps), StartCoded(kPps)}));

    const auto key = MakePacket(idr, true, 1000, 40000);
    const auto inserted = InsertH264Extradata(key, extradata);
    // A different handle means that a new packet was made, and the key flag and times have to be
    // carried over to it. The extradata goes in front unchanged: 20 + 7 = 27 bytes.
    ASSERT_NE(inserted, key);
    EXPECT_EQ(PacketBytes(inserted), Concat({BlobBytes(extradata), idr}));
    EXPECT_TRUE(inserted->IsKeyFrame());
    EXPECT_EQ(inserted->GetSecondTimestamp(), 1000);
    EXPECT_EQ(inserted->GetDuration(), 40000);

    // Five cases hand back the very packet given: no key frame, extradata that is a record, null
    // extradata, an SPS already in the packet, and no packet at all.
    const auto nonKey = MakePacket(idr, false);
    EXPECT_EQ(InsertH264Extradata(nonKey, extradata), nonKey);
    EXPECT_EQ(InsertH264Extradata(key, MakeBlob(kRecord)), key);
    EXPECT_EQ(InsertH264Extradata(key, nullptr), key);
    const auto withSps = MakePacket(Concat({StartCoded(kSps), idr}), true);
    EXPECT_EQ(InsertH264Extradata(withSps, extradata), withSps);
    EXPECT_EQ(InsertH264Extradata(nullptr, extradata), nullptr);
}

TEST(H264CodecParserTest, ReplacesAKeyFramesParameterSets) {
    const Bytes idr = {0x65, 0x88, 0x84};
    const Bytes staleSps = {0x67, 0x64, 0x00, 0x0D};
    const auto key = MakePacket(Concat({StartCoded(staleSps), StartCoded(kSei), StartCoded(idr)}), true);
    // Unlike insertion, this accepts a record and writes its units with start codes. The old SPS
    // is removed, while the SEI and the slice keep their order behind the new sets.
    const auto replaced = ReplaceH264ParameterSets(key, kRecord.data(), kRecord.size());
    EXPECT_EQ(PacketBytes(replaced),
              Concat({StartCoded(kSps), StartCoded(kPps), StartCoded(kSei), StartCoded(idr)}));
    const auto nonKey = MakePacket(StartCoded(idr), false);
    EXPECT_EQ(ReplaceH264ParameterSets(nonKey, kRecord.data(), kRecord.size()), nonKey);
}

// Missing extradata (a null blob) and extradata without a byte are "no parameter sets": nothing is
// dereferenced, conversions give an empty result, and packets pass through unchanged.
TEST(H264CodecParserTest, NullOrEmptyExtradataHoldsNoParameterSets) {
    const boost::intrusive_ptr<const IBlob> none;
    const auto empty = MakeBlob({});
    for (const auto& extradata : {none, empty}) {
        const char* label = extradata ? "empty" : "null";
        // The result is a blob of size 0, not a null handle, even when the input is null.
        EXPECT_EQ(H264_Extradata_Mp4toAnnexB(extradata)->GetSize(), 0u) << label;
        EXPECT_EQ(H264_Extradata_AnnexBtoMp4(extradata)->GetSize(), 0u) << label;
        // An empty first side does not count as a record, so the merge comes out as Annex B
        // although the second side is a record.
        EXPECT_EQ(BlobBytes(MergeH264Extradata(extradata, MakeBlob(kRecord))),
                  Concat({StartCoded(kSps), StartCoded(kPps)}))
            << label;
        EXPECT_EQ(BlobBytes(MergeH264Extradata(MakeBlob(kAnnexBExtradata), extradata)), kAnnexBExtradata)
            << label;
        const auto key = MakePacket(StartCoded({0x65, 0x88, 0x84}), true);
        EXPECT_EQ(InsertH264Extradata(key, extradata), key) << label;
    }
    const auto key = MakePacket(Concat({StartCoded(kSps), StartCoded({0x65, 0x88})}), true);
    EXPECT_EQ(ReplaceH264ParameterSets(key, nullptr, 0), key);
    EXPECT_EQ(ReplaceH264ParameterSets(key, nullptr, 16), key);
    EXPECT_EQ(ReplaceH264ParameterSets(nullptr, kRecord.data(), kRecord.size()), nullptr);
    EXPECT_EQ(ThrownMessage([] { FirstH264NaluWithPayload(nullptr, 8, NALU_TYPE_SPS); }),
              "Can't find nalu of type 7");
}

class H264StreamRecordTest : public ::testing::TestWithParam<const char*> {};

TEST_P(H264StreamRecordTest, RecordOfARealStreamSurvivesTheRoundTrip) {
    const Tessellix::Nal::NalStream stream = Tessellix::Nal::ReadNalStream(SamplePath(GetParam()));
    ASSERT_TRUE(stream.extradata);
    NaluList nalus;
    FindAvccHeaderNalus(stream.extradata->GetBytes(), stream.extradata->GetSize(), nalus);
    ASSERT_EQ(nalus.size(), 2u);
    const Bytes rebuilt = BlobBytes(H264_Extradata_AnnexBtoMp4(H264_Extradata_Mp4toAnnexB(stream.extradata)));
    // The high profiles' extension fields after the last PPS are neither read nor written.
    const Bytes original = BlobBytes(stream.extradata);
    // This has to stop the test: a longer rebuilt record would make the range below run past the
    // end of the original.
    ASSERT_LE(rebuilt.size(), original.size());
    EXPECT_EQ(rebuilt,
              Bytes(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(rebuilt.size())));
    // The record's fields say the same, and give the same bytes again.
    const AVCDecoderConfigurationRecord record =
        ReadAVCDecoderConfigurationRecord(original.data(), original.size());
    EXPECT_EQ(record.LengthSize(), 4u);
    // Unit 0 is the SPS, since a record lists its SPS first, and byte 1, right after the unit
    // header, is the profile.
    EXPECT_EQ(record.AVCProfileIndication, nalus[0].first[1]);
    const std::string written = WriteAVCDecoderConfigurationRecord(record);
    EXPECT_EQ(Bytes(written.begin(), written.end()), rebuilt);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, H264StreamRecordTest,
                         ::testing::Values("video/h264_baseline.mp4", "video/h264_main_bframes.mp4",
                                           "video/h264_high_pyramid.mp4"));

}  // namespace
}  // namespace Quillo::Proc::CodecParsers
