/*
 * Checks the conversions between length-prefixed and Annex B packets on payloads small enough to
 * compare byte by byte. HvccRecord and TimedPacket build the input, and ExpectSameTimes checks
 * that a newly made packet keeps the times and key flag of its source. A recurring question is
 * whether a call rewrites the given packet or makes a new one, so the tests compare pointers as
 * well as bytes. Refused input must leave the packet unchanged.
 */
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Host/Format.h"
#include "Proc/CodecParsers/H264CodecParser.h"
#include "Proc/CodecParsers/HEVCCodecParser.h"
#include "tests/Proc/CodecParsers/H264TestSupport.h"
#include "tests/Proc/CodecParsers/NalFramingTestSupport.h"
#include "tests/Proc/Support/PacketWithoutAVPacket.h"

namespace {

using namespace Quillo::Proc::CodecParsers;
using Quillo::Proc::IDataPacket;
using namespace Tessellix::Test;
using PacketPtr = boost::intrusive_ptr<IDataPacket>;
using ConstPacketPtr = boost::intrusive_ptr<const IDataPacket>;

// In HEVC the unit type is the first byte shifted right by one, so these three give 32, 33 and 34,
// the types of VPS, SPS and PPS.
const Bytes kVps = {0x40, 0x01, 0x0C, 0x01, 0xFF};
const Bytes kSps = {0x42, 0x01, 0x01, 0x60};
const Bytes kPps = {0x44, 0x01, 0xC1};
const std::string kHevc = Quillo::Conf::IFormatCodecVideo::CODEC_ID_HEVC;
const std::string kH264 = Quillo::Conf::IFormatCodecVideo::CODEC_ID_H264;

// Builds an hvcC record: 23 fixed bytes, then one array for each of the three parameter sets. The
// low two bits of byte 21 hold the prefix width minus one, here 4 bytes, and byte 22 is the number
// of arrays. The tests also pass widths of 2 and 3 with this record, so the width argument decides
// how a packet is read.
Bytes HvccRecord() {
    Bytes record(23, 0);
    record[0] = 1;
    record[21] = 0xFF;
    record[22] = 3;
    for (const Bytes* unit : {&kVps, &kSps, &kPps}) {
        const unsigned char type = static_cast<unsigned char>((*unit)[0] >> 1);
        // Type, a 16-bit count of 1, then a 16-bit size whose high byte is fixed at 0, so a unit
        // here must stay below 256 bytes.
        record.insert(record.end(), {type, 0, 1, 0, static_cast<unsigned char>(unit->size())});
        record.insert(record.end(), unit->begin(), unit->end());
    }
    return record;
}

Bytes Bytes4(const Bytes& unit) {
    return Concat({{0, 0, 0, 1}, unit});
}

PacketPtr TimedPacket(const Bytes& payload, bool key) {
    PacketPtr packet = MakePacket(payload, key, 5000, 40000);
    // Set after MakePacket, so that the presentation time is 85000 whatever MakePacket derived
    // from its own arguments.
    packet->SetTime(85000);
    return packet;
}

// Takes pointers to const so that packets from both kinds of overload fit. The media type is
// compared with video itself, not with that of the source.
void ExpectSameTimes(const ConstPacketPtr& made, const ConstPacketPtr& source) {
    EXPECT_EQ(made->GetTime(), source->GetTime());
    EXPECT_EQ(made->GetSecondTimestamp(), source->GetSecondTimestamp());
    EXPECT_EQ(made->GetDuration(), source->GetDuration());
    EXPECT_EQ(made->IsKeyFrame(), source->IsKeyFrame());
    EXPECT_EQ(made->GetMediaType(), Quillo::Proc::MEDIA_TYPE_VIDEO);
}

// A prefix of 3 or 4 bytes is as wide as a start code, so it can be overwritten where it stands:
// 0, 0, 0, 2 becomes 0, 0, 0, 1. The returned pointer must be the very packet passed in, even
// through the const overload, which changes the payload too.
TEST(Mp4toAnnexBTest, DeltaPacketWithFourBytePrefixesIsRewrittenInPlace) {
    const PacketPtr packet = TimedPacket({0, 0, 0, 2, 0x26, 1}, false);
    EXPECT_EQ(Mp4toAnnexB(packet, 4, MakeBlob(HvccRecord()), kHevc), packet);
    EXPECT_EQ(PacketBytes(packet), (Bytes{0, 0, 0, 1, 0x26, 1}));

    const ConstPacketPtr constPacket = TimedPacket({0, 0, 2, 0x02, 1}, false);
    EXPECT_EQ(Mp4toAnnexB(constPacket, 3, MakeBlob(HvccRecord()), kHevc), constPacket);
    // PacketBytes is given a pointer to non-const, hence the cast; it is used only to read the
    // result.
    EXPECT_EQ(PacketBytes(PacketPtr(const_cast<IDataPacket*>(constPacket.get()))), (Bytes{0, 0, 1, 0x02, 1}));
}

// The header needs room in front, so a key packet is copied and the source keeps its length
// prefixes. The second unit is one byte long, so its prefix 0, 0, 0, 1 already looks like a start
// code and stays the same.
TEST(Mp4toAnnexBTest, KeyPacketGetsTheParameterSetsInFront) {
    const PacketPtr packet = TimedPacket({0, 0, 0, 2, 0x26, 1, 0, 0, 0, 1, 0x28}, true);
    const PacketPtr converted = Mp4toAnnexB(packet, 4, MakeBlob(HvccRecord()), kHevc);
    ASSERT_NE(converted, packet);
    EXPECT_EQ(PacketBytes(converted),
              Concat({Bytes4(kVps), Bytes4(kSps), Bytes4(kPps), {0, 0, 0, 1, 0x26, 1, 0, 0, 0, 1, 0x28}}));
    ExpectSameTimes(converted, packet);
    EXPECT_EQ(PacketBytes(packet), (Bytes{0, 0, 0, 2, 0x26, 1, 0, 0, 0, 1, 0x28}));
}

// A 2-byte prefix is too narrow for a start code, so the payload grows from 4 to 6 bytes in a new
// packet. The delta packet gets no parameter sets, yet a broken record still makes the call throw.
TEST(Mp4toAnnexBTest, NarrowPrefixesGiveANewPacketWithoutHeaderButStillConvertTheExtradata) {
    const PacketPtr packet = TimedPacket({0, 2, 0x26, 1}, false);
    const PacketPtr converted = Mp4toAnnexB(packet, 2, MakeBlob(HvccRecord()), "");
    ASSERT_NE(converted, packet);
    EXPECT_EQ(PacketBytes(converted), (Bytes{0, 0, 0, 1, 0x26, 1}));
    ExpectSameTimes(converted, packet);
    EXPECT_EQ(ThrownMessage([&] {
                  Mp4toAnnexB(packet, 2, MakeBlob({1, 2}), kHevc);
              }),
              "Not enougth data to determine h264 format type");
    EXPECT_EQ(PacketBytes(packet), (Bytes{0, 2, 0x26, 1}));
}

TEST(Mp4toAnnexBTest, H264ExtradataTakesTheAvcCConversion) {
    const Bytes sps = {0x67, 0x42, 0xC0, 0x1E};
    const Bytes pps = {0x68, 0xCE, 0x3C, 0x80};
    // The record repeats the three SPS bytes after its header byte, then lists one SPS and one
    // PPS, each behind a 16-bit size of 4.
    const Bytes avcc = Concat({{1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0, 4}, sps, {1, 0, 4}, pps});
    const PacketPtr packet = TimedPacket({0, 0, 0, 2, 0x65, 0x88}, true);
    const PacketPtr converted = Mp4toAnnexB(packet, 4, MakeBlob(avcc), kH264);
    EXPECT_EQ(PacketBytes(converted), Concat({Bytes4(sps), Bytes4(pps), {0, 0, 0, 1, 0x65, 0x88}}));
}

TEST(Mp4toAnnexBTest, RefusedInputLeavesThePacketAsItWas) {
    // With 2-byte prefixes this payload reads as a unit of size 0 followed by one of 2 bytes that
    // fits exactly, so the zero size alone is what gets refused. With 3-byte prefixes it reads as
    // size 0 and then 0x022601 with no bytes left.
    const Bytes payload = {0, 0, 0, 2, 0x26, 1};
    const PacketPtr delta = TimedPacket(payload, false);
    const PacketPtr key = TimedPacket(payload, true);
    const auto record = MakeBlob(HvccRecord());
    struct Case {
        std::string expected;
        std::function<std::string()> run;
    };
    const std::vector<Case> logicCases = {
        {"Invalid header size",
         [&] { return LogicErrorMessage([&] { Mp4toAnnexB(delta, 0, record, kHevc); }); }},
        {"Invalid header size 5: length prefixes are 1 to 4 bytes wide",
         [&] { return LogicErrorMessage([&] { Mp4toAnnexB(delta, 5, record, kHevc); }); }},
        {"Invalid header size 8: length prefixes are 1 to 4 bytes wide",
         [&] { return LogicErrorMessage([&] { InsertAnnexBHeader(key, 8, record, kHevc); }); }},
        {"Invalid header size",
         [&] { return LogicErrorMessage([&] { InsertAnnexBHeader(key, 0, record, kHevc); }); }},
        {"Invalid header size 5: length prefixes are 1 to 4 bytes wide",
         [&] { return LogicErrorMessage([&] { AnnexBtoMp4(key, 5); }); }},
        {"Invalid header size", [&] { return LogicErrorMessage([&] { AnnexBtoMp4(key, 0); }); }},
        {"bad naluSize", [&] { return LogicErrorMessage([&] { Mp4toAnnexB(delta, 3, record, kHevc); }); }},
        {"bad naluSize", [&] { return LogicErrorMessage([&] { Mp4toAnnexB(key, 2, record, kHevc); }); }},
        {"bad prefixSize 2: only 3- and 4-byte prefixes can become start codes",
         [&] { return LogicErrorMessage([&] { Mp4toAnnexBInPlace(delta, 2); }); }},
        {"Can't insert the parameter sets of null extradata",
         [&] { return ThrownMessage([&] { Mp4toAnnexB(key, 4, nullptr, kHevc); }); }},
        {"Can't convert the framing of a null packet",
         [&] { return ThrownMessage([&] { Mp4toAnnexB(PacketPtr(), 4, record, kHevc); }); }},
        {"Can't convert the framing of a null packet",
         [&] { return ThrownMessage([&] { Mp4toAnnexBInPlace(PacketPtr(), 4); }); }},
    };
    // The cases share both packets, so the bytes are compared after every call; a change made
    // before the exception shows up at the case that caused it.
    for (const Case& test : logicCases) {
        EXPECT_EQ(test.run(), test.expected);
        EXPECT_EQ(PacketBytes(delta), payload);
        EXPECT_EQ(PacketBytes(key), payload);
    }
}

TEST(AnnexBtoMp4Test, WritesPrefixesOfTheChosenWidthAndDropsEmptyUnits) {
    // The 0x55 before the first start code belongs to no unit and is dropped. The two 3-byte start
    // codes in a row enclose an empty unit, which gets no prefix, so two units of 2 bytes remain.
    const Bytes annexB = {0x55, 0, 0, 0, 1, 0x40, 1, 0, 0, 1, 0, 0, 1, 0x26, 1};
    const PacketPtr packet = TimedPacket(annexB, true);
    struct Case {
        std::size_t lengthSize;
        Bytes expected;
    };
    const std::vector<Case> cases = {
        {4, {0, 0, 0, 2, 0x40, 1, 0, 0, 0, 2, 0x26, 1}},
        {3, {0, 0, 2, 0x40, 1, 0, 0, 2, 0x26, 1}},
        {2, {0, 2, 0x40, 1, 0, 2, 0x26, 1}},
        {1, {2, 0x40, 1, 2, 0x26, 1}},
    };
    for (const Case& test : cases) {
        const PacketPtr converted = AnnexBtoMp4(packet, test.lengthSize);
        EXPECT_EQ(PacketBytes(converted), test.expected) << test.lengthSize;
        ExpectSameTimes(converted, packet);
    }
    const ConstPacketPtr constPacket = packet;
    EXPECT_EQ(AnnexBtoMp4(constPacket, 4)->GetPayloadSize(), 12);
    // A null packet simply gives null here, whereas Mp4toAnnexB throws on one.
    EXPECT_EQ(AnnexBtoMp4(PacketPtr(), 4), nullptr);
    EXPECT_EQ(PacketBytes(packet), annexB);
}

TEST(AnnexBtoMp4Test, UnitTooLargeForThePrefixIsRefused) {
    Bytes annexB = {0, 0, 0, 1};
    // 256 is one more than a single byte can hold. The filler has no zeros, so it cannot form
    // another start code, and with a 2-byte prefix the result is 2 + 256 = 258 bytes.
    annexB.resize(4 + 256, 0x26);
    const PacketPtr packet = TimedPacket(annexB, false);
    EXPECT_EQ(ThrownMessage([&] { AnnexBtoMp4(packet, 1); }),
              "A NAL unit of 256 bytes does not fit a 1-byte length prefix");
    EXPECT_EQ(PacketBytes(AnnexBtoMp4(packet, 2)).size(), 258u);
}

// A host packet need not sit on an FFmpeg packet; every conversion that builds a new packet refuses
// one that has no properties to copy, and leaves it as it was.
TEST(CreatePacketLikeTest, PacketWithoutAVPacketIsRefusedNotDereferenced) {
    // The same 3-byte unit is given in both framings, since InsertAnnexBHeader reads length
    // prefixes and the other three conversions read start codes.
    const Bytes annexB = {0, 0, 0, 1, 0x26, 1, 0xAF};
    const PacketPtr bare = new PacketWithoutAVPacket(TimedPacket(annexB, true));
    const Bytes lengthPrefixed = {0, 0, 0, 3, 0x26, 1, 0xAF};
    const PacketPtr bareMp4 = new PacketWithoutAVPacket(TimedPacket(lengthPrefixed, true));
    const Bytes h264Extradata = Concat({Bytes4({0x67, 0x42, 0, 0x1E}), Bytes4({0x68, 0xCE})});
    const Bytes hevcExtradata = Concat({Bytes4(kVps), Bytes4(kSps), Bytes4(kPps)});
    const std::vector<std::pair<const char*, std::function<void()>>> conversions = {
        {"InsertHEVCExtradata", [&] { InsertHEVCExtradata(bare, MakeBlob(hevcExtradata)); }},
        {"InsertH264Extradata", [&] { InsertH264Extradata(bare, MakeBlob(h264Extradata)); }},
        {"AnnexBtoMp4", [&] { AnnexBtoMp4(bare, 4); }},
        {"InsertAnnexBHeader", [&] { InsertAnnexBHeader(bareMp4, 4, MakeBlob(HvccRecord()), kHevc); }},
    };
    for (const auto& conversion : conversions) {
        EXPECT_EQ(ThrownMessage(conversion.second), "Can't copy packet properties") << conversion.first;
    }
    EXPECT_EQ(PacketBytes(bare), annexB);
    EXPECT_EQ(PacketBytes(bareMp4), lengthPrefixed);
}

}  // namespace
