// The box reader: big-endian fields, strings, nested ranges and box headers, and the exact failure
// of every read that would pass the end of its range.
#include "App/Heif/BoxReader.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Tessellix::Heif::Box;
using Tessellix::Heif::BoxReader;
using Tessellix::Heif::HeifError;
using Tessellix::Heif::MakeFourCC;
using Tessellix::Heif::ReadBox;
using Tessellix::Heif::ReadFullBoxHeader;
using Bytes = std::vector<uint8_t>;

// Turns a refusal into its text, so that a test can compare the whole message. Only HeifError is
// caught: any other exception escapes and fails the test. A read that succeeds gives a text that
// matches none of the expected messages.
std::string FailureOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const HeifError& error) {
        return error.what();
    }
    return "no failure";
}

// One reader walks all 22 bytes, so each check depends on the reads before it having consumed
// exactly their own size: 1 + 2 + 4 bytes, then the string with its terminator up to offset 10,
// one byte, a range of 3, and 8 bytes to the end.
TEST(BoxReaderTest, ReadsBigEndianFieldsStringsAndRanges) {
    const Bytes bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 'a',  'b',  0x00, 'c',
                         0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0};
    BoxReader reader(bytes.data(), bytes.size(), "test");
    EXPECT_EQ(reader.ReadU8(), 0x01);
    EXPECT_EQ(reader.ReadU16(), 0x0203);
    EXPECT_EQ(reader.ReadU32(), 0x04050607u);
    EXPECT_EQ(reader.ReadString(8), "ab");
    EXPECT_EQ(reader.Position(), 10u) << "the terminator is consumed";
    EXPECT_EQ(reader.ReadBytes(1), Bytes{'c'});
    BoxReader inner = reader.Sub(3, "inner");
    EXPECT_EQ(reader.Position(), 14u) << "the parent steps over the range it hands out";
    EXPECT_EQ(inner.ReadUInt(2), 0x1020u);
    // A field of width zero reads as 0 and consumes nothing, which leaves one of the three bytes
    // after the two-byte read.
    EXPECT_EQ(inner.ReadUInt(0), 0u);
    EXPECT_EQ(inner.Remaining(), 1u);
    EXPECT_EQ(reader.ReadU64(), 0x405060708090A0B0ull);
    EXPECT_TRUE(reader.AtEnd());
}

TEST(BoxReaderTest, ReadsPastTheEndNameTheBoxAndWhatIsMissing) {
    const Bytes bytes = {0x01, 0x02, 0x03};
    // Each read starts at offset 1 with two bytes left and must fail. A width of 3 is refused as a
    // width, not as a truncation, although three bytes are not there either.
    struct Case {
        const char* name;
        std::function<void(BoxReader&)> read;
        std::string failure;
    };
    const Case cases[] = {
        {"u32", [](BoxReader& r) { r.ReadU32(); },
         "'ispe' box: truncated: 4 bytes needed at offset 1, 2 left"},
        {"u64", [](BoxReader& r) { r.ReadU64(); },
         "'ispe' box: truncated: 8 bytes needed at offset 1, 2 left"},
        {"bytes", [](BoxReader& r) { r.ReadBytes(3); },
         "'ispe' box: truncated: 3 bytes needed at offset 1, 2 left"},
        {"skip", [](BoxReader& r) { r.Skip(5); },
         "'ispe' box: truncated: 5 bytes needed at offset 1, 2 left"},
        {"sub", [](BoxReader& r) { r.Sub(3, "x"); },
         "'ispe' box: truncated: 3 bytes needed at offset 1, 2 left"},
        {"width", [](BoxReader& r) { r.ReadUInt(3); }, "'ispe' box: field width of 3 bytes"},
        {"string", [](BoxReader& r) { r.ReadString(1); },
         "'ispe' box: string of 2 bytes is longer than the limit of 1"},
    };
    for (const Case& test : cases) {
        // Every case gets a fresh reader, and the byte read first makes the offset in the message
        // differ from zero, so a message that ignored the position would be noticed.
        BoxReader reader(bytes.data(), bytes.size(), "ispe");
        reader.ReadU8();
        EXPECT_EQ(FailureOf([&] { test.read(reader); }), test.failure) << test.name;
        EXPECT_EQ(reader.Position(), 1u) << test.name << ": a refused read consumes nothing";
    }
    // This reader's failure has no box name in front, and its offset is 0 because nothing was read
    // before.
    BoxReader top(bytes.data(), bytes.size(), "");
    EXPECT_EQ(FailureOf([&] { top.ReadU32(); }), "truncated: 4 bytes needed at offset 0, 3 left");
}

TEST(BoxReaderTest, StringWithoutTerminatorRunsToTheEnd) {
    // Four characters under a limit of 4 are accepted: the limit is the longest length allowed,
    // not the first one refused.
    const Bytes bytes = {'h', 'v', 'c', '1'};
    BoxReader reader(bytes.data(), bytes.size(), "infe");
    EXPECT_EQ(reader.ReadString(4), "hvc1");
    EXPECT_TRUE(reader.AtEnd());
}

TEST(BoxReaderTest, ReadsBoxHeadersOfEveryForm) {
    // The first box is 8 header bytes and 4 of payload. The second has 1 in its size field, so the
    // real size follows the type: 17 is 16 header bytes and 1 of payload. It starts at 12 and ends
    // at 29, where the third starts; its size of 0 means it runs to the end of its range.
    const Bytes bytes = {
        0, 0, 0, 12, 'f', 't', 'y', 'p', 'h',  'e',  'i',  'c',                      // plain size
        0, 0, 0, 1,  'f', 'r', 'e', 'e', 0,    0,    0,    0,    0, 0, 0, 17, 0x2A,  // 64-bit size
        0, 0, 0, 0,  'm', 'e', 't', 'a', 0x01, 0x00, 0x00, 0x02,                     // to the end
    };
    BoxReader file(bytes.data(), bytes.size(), "");
    const Box ftyp = ReadBox(file);
    EXPECT_EQ(ftyp.type, MakeFourCC("ftyp"));
    EXPECT_EQ(ftyp.offset, 0u);
    EXPECT_EQ(ftyp.payload.Remaining(), 4u);
    Box free = ReadBox(file);
    EXPECT_EQ(free.type, MakeFourCC("free"));
    EXPECT_EQ(free.payload.ReadU8(), 0x2A);
    Box meta = ReadBox(file);
    EXPECT_EQ(meta.offset, 29u);
    EXPECT_EQ(meta.payload.Depth(), 1u);
    // The four payload bytes split into one of version (1) and three of flags (2).
    const auto header = ReadFullBoxHeader(meta.payload);
    EXPECT_EQ(header.version, 1);
    EXPECT_EQ(header.flags, 2u);
    EXPECT_TRUE(file.AtEnd());
}

TEST(BoxReaderTest, RefusesBoxesThatDoNotFitOrNestTooDeep) {
    // The declared size counts from the start of the box, header included, so it is held against
    // all 10 bytes and not the 2 after the header.
    const Bytes tooBig = {0, 0, 0, 40, 'm', 'd', 'a', 't', 0, 0};
    BoxReader file(tooBig.data(), tooBig.size(), "");
    EXPECT_EQ(FailureOf([&] { ReadBox(file); }),
              "box 'mdat' at offset 0 declares 40 bytes, but only 10 are left (the file is cut short or "
              "damaged)");
    const Bytes shortHeader = {0, 0, 0, 8, 'm'};
    BoxReader cut(shortHeader.data(), shortHeader.size(), "");
    EXPECT_EQ(FailureOf([&] { ReadBox(cut); }), "truncated box header at offset 0");
    // A 16-byte box holding an 8-byte one, under a depth limit of 1: the outer box is still
    // allowed, the inner one is refused. Its offset is reported as 0 because it counts from the
    // start of the outer payload; in the whole buffer it is 8.
    const Bytes nested = {0, 0, 0, 16, 'd', 'i', 'n', 'f', 0, 0, 0, 8, 'd', 'r', 'e', 'f'};
    BoxReader shallow(nested.data(), nested.size(), "", 1);
    Box dinf = ReadBox(shallow);
    // rfind with position 0 finds only a match at the very start, so this checks how the message
    // begins and leaves its ending open.
    EXPECT_EQ(FailureOf([&] {
                  ReadBox(dinf.payload);
              }).rfind("'dinf' box: box 'dref' at offset 0 is nested 2 deep", 0),
              0u);
}

}  // namespace
