/*
 * Checks big-endian loading from raw pointers and sequential, bounds-checked reading through a
 * cursor. The expected numbers are read straight off one fixed nine-byte array, so changing one of
 * its bytes changes results in several tests. The cursor tests share no cursor: each builds its
 * own, then checks both the returned bool and the position or output left behind.
 */
#include "Proc/CodecParsers/ByteCursor.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Quillo::Proc::CodecParsers::ByteCursor;
using Quillo::Proc::CodecParsers::LoadBigEndian;
using Quillo::Proc::CodecParsers::LoadBigEndian16;
using Quillo::Proc::CodecParsers::LoadBigEndian32;

const std::vector<unsigned char> kBytes = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE};

TEST(ByteCursorTest, LoadsBigEndianNumbersOfEveryWidth) {
    struct Case {
        std::size_t width;
        uint64_t value;
    };
    const Case cases[] = {{0, 0},        {1, 0x01},       {2, 0x0123},
                          {3, 0x012345}, {4, 0x01234567}, {8, 0x0123456789ABCDEFull}};
    for (const Case& test : cases) {
        EXPECT_EQ(LoadBigEndian(kBytes.data(), test.width), test.value) << "width " << test.width;
    }
    // Offset 7 is the last place where two of the nine bytes remain: 0xEF and 0xFE.
    EXPECT_EQ(LoadBigEndian16(kBytes.data() + 7), 0xEFFEu);
    EXPECT_EQ(LoadBigEndian32(kBytes.data() + 5), 0xABCDEFFEu);
}

TEST(ByteCursorTest, ReadsFieldsInOrder) {
    ByteCursor cursor(kBytes.data(), kBytes.size());
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    const unsigned char* view = nullptr;
    // The four reads take 1 + 2 + 2 + 4 = 9 bytes, so the last one ends exactly at the end of the
    // input.
    ASSERT_TRUE(cursor.ReadU8(u8));
    ASSERT_TRUE(cursor.ReadU16(u16));
    ASSERT_TRUE(cursor.ReadBytes(2, view));
    ASSERT_TRUE(cursor.ReadU32(u32));
    EXPECT_EQ(u8, 0x01);
    EXPECT_EQ(u16, 0x2345);
    // The view points into the input itself, at offset 1 + 2 = 3.
    EXPECT_EQ(view, kBytes.data() + 3);
    EXPECT_EQ(u32, 0xABCDEFFEu);
    EXPECT_TRUE(cursor.AtEnd());
    EXPECT_EQ(cursor.Position(), kBytes.size());
}

// Every read that would pass the end fails, leaves the position where it was and changes no output;
// the bytes that are there can still be read afterwards.
TEST(ByteCursorTest, ReadsPastTheEndFailAndConsumeNothing) {
    ByteCursor cursor(kBytes.data(), kBytes.size());
    // Three bytes stay unread, so a read of four must fail by a single byte.
    ASSERT_TRUE(cursor.Skip(6));
    uint32_t u32 = 7;
    uint64_t u64 = 7;
    const unsigned char* view = nullptr;
    EXPECT_FALSE(cursor.ReadU32(u32));
    EXPECT_FALSE(cursor.ReadU64(u64));
    EXPECT_FALSE(cursor.ReadBigEndian(4, u64));
    EXPECT_FALSE(cursor.ReadBytes(4, view));
    EXPECT_FALSE(cursor.Skip(4));
    EXPECT_FALSE(cursor.ReadBigEndian(9, u64)) << "wider than any number the cursor holds";
    EXPECT_EQ(u32, 7u);
    EXPECT_EQ(u64, 7u);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(cursor.Position(), 6u);
    EXPECT_EQ(cursor.Remaining(), 3u);
    ASSERT_TRUE(cursor.ReadBigEndian(3, u64));
    EXPECT_EQ(u64, 0xCDEFFEu);
    uint8_t u8 = 0;
    EXPECT_FALSE(cursor.ReadU8(u8));
    EXPECT_TRUE(cursor.Skip(0));
}

TEST(ByteCursorTest, EmptyInputReadsOnlyNothing) {
    ByteCursor cursor(nullptr, 0);
    uint64_t value = 5;
    EXPECT_TRUE(cursor.AtEnd());
    // A zero-width read needs no byte, so it succeeds even here and overwrites the 5 with 0.
    EXPECT_TRUE(cursor.ReadBigEndian(0, value));
    EXPECT_EQ(value, 0u);
    uint16_t u16 = 0;
    EXPECT_FALSE(cursor.ReadU16(u16));
}

}  // namespace
