/*
 * Checks bit-level reading and writing where the highest bit of each byte comes first. The reader
 * tests compare results with values worked out by hand or rebuilt bit by bit, and also watch the
 * bit position, because a refused read must leave it where it was. The writer tests collect output
 * in a string and compare its bytes, or feed them back through the reader. A partly filled byte
 * reaches the string only through Flush, so the tests differ in whether and when they call it.
 */
#include "Host/BitIO.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Host/Exception.h"

namespace Quillo::Core {
namespace {

// Keeps the bytes and the input that reads them together for a whole test. The input is built from
// the vector's data pointer, so m_bytes must stay declared before m_input: members are initialised
// in declaration order.
class BitReader {
public:
    explicit BitReader(std::vector<unsigned char> bytes)
        : m_bytes(std::move(bytes)),
          m_input(DataBitInput(DataInputMemory::Create(m_bytes.data(), m_bytes.size()))) {}
    DataBitInput& operator*() { return m_input; }
    DataBitInput* operator->() { return &m_input; }

private:
    std::vector<unsigned char> m_bytes;
    DataBitInput m_input;
};

TEST(DataBitInputTest, ReadsFieldsAcrossByteBoundaries) {
    // 1010 1100 | 0101 0011 | 1111 0000 | 0000 0001
    BitReader reader({0xAC, 0x53, 0xF0, 0x01});
    EXPECT_EQ(reader->ReadBits(1), 1u);
    EXPECT_EQ(reader->ReadBits(3), 0b010u);
    EXPECT_EQ(reader->ReadBits(6), 0b110001u);  // 1100 | 01
    EXPECT_EQ(reader->ReadBits(0), 0u);
    // Takes the last 6 bits of 0x53 (010011) and the first 7 of 0xF0 (1111000), which leaves one
    // bit of the third byte for the next read.
    EXPECT_EQ(reader->ReadBits(13), 0b0100111111000u);
    EXPECT_EQ(reader->GetBitPosition(), 23u);
    EXPECT_EQ(reader->ReadBits(9), 0b000000001u);
    EXPECT_EQ(reader->GetBitsLeft(), 0u);
}

TEST(DataBitInputTest, ReadsSixtyFourBitsAtEveryOffset) {
    const std::vector<unsigned char> bytes = {0x81, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x5A};
    uint64_t first = 0;
    for (int i = 0; i < 8; ++i) {
        first = (first << 8) | bytes[static_cast<std::size_t>(i)];
    }
    for (unsigned int offset = 0; offset <= 8; ++offset) {
        SCOPED_TRACE("offset " + std::to_string(offset));
        BitReader reader(bytes);
        reader->SkipBits(offset);
        // The shift drops the skipped bits and the top bits of the ninth byte fill the gap. At
        // offset 3, 0x5A >> 5 supplies the low bits 010, and 72 - 3 - 64 = 5 bits remain.
        const uint64_t expected =
            offset == 0 ? first : (first << offset) | (uint64_t{bytes[8]} >> (8 - offset));
        EXPECT_EQ(reader->ReadBits(64), expected);
        EXPECT_EQ(reader->GetBitsLeft(), 8 - offset);
    }
}

// Every start and width, both far from the end (whole-word loads) and near it (the last bytes).
TEST(DataBitInputTest, MatchesABitByBitReadingEverywhere) {
    std::vector<unsigned char> bytes(20);
    // A fixed seed gives the same bytes on every run, so a reported start and width can be
    // reproduced. The unsigned arithmetic may wrap.
    uint32_t seed = 12345;
    for (unsigned char& byte : bytes) {
        seed = seed * 1103515245 + 12345;
        byte = static_cast<unsigned char>(seed >> 16);
    }
    // Independent reference for the bit order: position 9 is in byte 1, shifted right by 6.
    const auto bitAt = [&bytes](std::size_t position) {
        return (bytes[position / 8] >> (7 - position % 8)) & 1;
    };
    const std::size_t totalBits = bytes.size() * 8;
    for (std::size_t start = 0; start < totalBits; ++start) {
        for (unsigned int n = 1; n <= 64 && start + n <= totalBits; ++n) {
            uint64_t expected = 0;
            for (std::size_t i = 0; i < n; ++i) {
                expected = (expected << 1) | static_cast<uint64_t>(bitAt(start + i));
            }
            // Reading moves the position, so each start and width pair needs a fresh reader.
            BitReader reader(bytes);
            reader->SkipBits(start);
            ASSERT_EQ(reader->ReadBits(n), expected) << "start " << start << " width " << n;
            ASSERT_EQ(reader->GetBitPosition(), start + n);
        }
    }
}

// Of 16 bits, 5 are skipped and 11 remain, so asking for 12 must fail. The later read of exactly
// 11 bits returns 111 followed by eight zeros, which proves that neither failed call moved the
// position.
TEST(DataBitInputTest, ReadPastTheEndThrowsAndConsumesNothing) {
    BitReader reader({0xFF, 0x00});
    reader->SkipBits(5);
    try {
        reader->ReadBits(12);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "DataBitInput: read of 12 bits past the end of data (11 bits left)");
    }
    EXPECT_EQ(reader->GetBitPosition(), 5u);
    EXPECT_THROW(reader->SkipBits(12), Exception);
    EXPECT_EQ(reader->GetBitPosition(), 5u);
    EXPECT_EQ(reader->ReadBits(11), 0b11100000000u);
    EXPECT_THROW(reader->ReadBits(1), Exception);
}

// A read of zero bits succeeds even without data. A null pointer is accepted only with size 0,
// while a null input object is refused outright.
TEST(DataBitInputTest, EmptyInputReadsOnlyZeroBits) {
    BitReader reader({});
    EXPECT_EQ(reader->ReadBits(0), 0u);
    EXPECT_THROW(reader->ReadBits(1), Exception);
    EXPECT_EQ(DataBitInput(DataInputMemory::Create(nullptr, 0)).GetBitsLeft(), 0u);
    EXPECT_THROW(DataInputMemory::Create(nullptr, 1), Exception);
    EXPECT_THROW(DataBitInput(boost::intrusive_ptr<DataInputMemory>()), Exception);
}

TEST(DataBitInputTest, CountsFrom65To88SkipAndLargerAreRefused) {
    // All 96 bits are ones, so the 0 returned for 88 bits shows that they were passed over and not
    // read. The last byte still reads as 0xFF.
    BitReader reader(std::vector<unsigned char>(12, 0xFF));
    EXPECT_EQ(reader->ReadBits(88), 0u);
    EXPECT_EQ(reader->GetBitPosition(), 88u);
    EXPECT_EQ(reader->ReadBits(8), 0xFFu);
    EXPECT_THROW(reader->ReadBits(65), Exception);  // only 0 bits left
    EXPECT_EQ(reader->GetBitPosition(), 96u);

    // Here 128 bits are available, so the refusal of 89 comes from the width and not from a lack
    // of data.
    BitReader wide(std::vector<unsigned char>(16, 0));
    EXPECT_THROW(wide->ReadBits(89), Exception);
    EXPECT_EQ(wide->GetBitPosition(), 0u);
}

TEST(DataBitOutputTest, RoundTripsThroughTheReader) {
    struct Field {
        unsigned char value;
        unsigned int bits;
    };
    // The widths add up to 1 + 3 + 8 + 0 + 6 + 2 + 7 = 27. The zero-width field must add nothing
    // and read back as 0.
    const std::vector<Field> fields = {{1, 1}, {0x5, 3}, {0xFF, 8}, {0, 0}, {0x2A, 6}, {0x3, 2}, {0x7F, 7}};
    std::string out;
    {
        DataBitOutput writer(DataOutputString::Create(&out));
        for (const Field& field : fields) {
            writer.WriteBits(field.value, field.bits);
        }
        writer.Flush();
    }
    ASSERT_EQ(out.size(), 4u);  // 27 bits padded to 32
    BitReader reader(std::vector<unsigned char>(out.begin(), out.end()));
    // The stream holds no widths, so the fields must be read in the order and with the widths used
    // for writing.
    for (const Field& field : fields) {
        EXPECT_EQ(reader->ReadBits(field.bits), field.value);
    }
    EXPECT_EQ(reader->ReadBits(5), 0u);  // the zero padding
}

TEST(DataBitOutputTest, KeepsOnlyTheLowBitsOfAWideValue) {
    std::string out;
    DataBitOutput writer(DataOutputString::Create(&out));
    writer.WriteBits(0xF5, 4);  // 0101
    writer.WriteBits(0xFE, 1);  // 0
    writer.Flush();
    // The five bits 0101 and 0 are padded with three zeros to 01010000, which is 0x50.
    EXPECT_EQ(out, std::string(1, static_cast<char>(0x50)));
    EXPECT_THROW(writer.WriteBits(0, 9), Exception);
}

TEST(DataBitOutputTest, WriteDataAlignedAndUnaligned) {
    const unsigned char data[] = {0xDE, 0xAD};
    std::string aligned;
    DataBitOutput alignedWriter(DataOutputString::Create(&aligned));
    // On a byte boundary the data arrives in the string without a Flush.
    alignedWriter.WriteData(data, 2);
    EXPECT_EQ(aligned, "\xDE\xAD");

    std::string shifted;
    DataBitOutput shiftedWriter(DataOutputString::Create(&shifted));
    // One leading 1 bit shifts everything after it: 1 1101111, 0 1010110 and a final 1 padded with
    // zeros give EF 56 80.
    shiftedWriter.WriteBits(1, 1);
    shiftedWriter.WriteData(data, 2);
    EXPECT_EQ(shifted.size(), 2u);  // the last 1 bit waits for Flush
    shiftedWriter.Flush();
    EXPECT_EQ(shifted, "\xEF\x56\x80");
}

TEST(DataBitOutputTest, DestructorWritesNoPartialByte) {
    std::string out;
    {
        // The inner scope runs the destructor before the check. The three pending bits are
        // dropped, since only Flush pads and writes them.
        DataBitOutput writer(DataOutputString::Create(&out));
        writer.WriteBits(0xFF, 8);
        writer.WriteBits(1, 3);
    }
    EXPECT_EQ(out, "\xFF");
}

}  // namespace
}  // namespace Quillo::Core
