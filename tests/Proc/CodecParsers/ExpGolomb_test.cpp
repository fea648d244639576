/*
 * Checks the unsigned and signed Exp-Golomb readers on bit strings built by hand, from one-bit
 * codes up to codes with 32 leading zeros. A small holder keeps the bytes alive while a bit input
 * reads them, and codes are read one after another from the same input, so a wrong code length
 * would also spoil the codes behind it.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Host/BitIO.h"
#include "Proc/CodecParsers/ExpGolomb.h"
#include "tests/Proc/CodecParsers/H264TestSupport.h"

namespace {

using Quillo::Core::DataBitInput;
using Quillo::Core::DataInputMemory;
using Quillo::Proc::CodecParsers::ReadSe;
using Quillo::Proc::CodecParsers::ReadUe;
using namespace Tessellix::Test;

struct Reader {
    explicit Reader(Bytes data)
        : bytes(std::move(data)), bits(DataInputMemory::Create(bytes.data(), bytes.size())) {}
    // Must stay declared before bits: members are initialized in declaration order, and the bit
    // input is created from this member after the parameter was moved from.
    Bytes bytes;
    DataBitInput bits;
};

TEST(ExpGolombTest, ShortCodesInARow) {
    // 1 010 011 00100, then padding.
    Reader unsignedCodes(RbspWriter().U(1, 1).U(3, 2).U(3, 3).U(5, 4).Finish());
    EXPECT_EQ(ReadUe(unsignedCodes.bits), 0u);
    EXPECT_EQ(ReadUe(unsignedCodes.bits), 1u);
    EXPECT_EQ(ReadUe(unsignedCodes.bits), 2u);
    EXPECT_EQ(ReadUe(unsignedCodes.bits), 3u);
    // 1 + 3 + 3 + 5 bits, so the padding is untouched.
    EXPECT_EQ(unsignedCodes.bits.GetBitPosition(), 12u);

    Reader signedCodes(RbspWriter().U(1, 1).U(3, 2).U(3, 3).U(5, 4).Se(-7).Se(2147483647).Finish());
    // Code numbers 0, 1, 2, 3 map to 0, 1, -1, 2.
    EXPECT_EQ(ReadSe(signedCodes.bits), 0);
    EXPECT_EQ(ReadSe(signedCodes.bits), 1);
    EXPECT_EQ(ReadSe(signedCodes.bits), -1);
    EXPECT_EQ(ReadSe(signedCodes.bits), 2);
    EXPECT_EQ(ReadSe(signedCodes.bits), -7);
    EXPECT_EQ(ReadSe(signedCodes.bits), 2147483647);
}

TEST(ExpGolombTest, LongestCodesStayInThirtyTwoBits) {
    // 31 zeros, 1, 31 ones: 2^32 - 2, the largest value a 32-bit ue(v) needs.
    Reader longest(RbspWriter().U(31, 0).U(1, 1).U(31, 0x7FFFFFFF).Finish());
    EXPECT_EQ(ReadUe(longest.bits), 0xFFFFFFFEu);
    // 32 zeros: the count stops there and the next 32 bits are the value.
    Reader overlong(RbspWriter().U(32, 0).U(32, 0x12345678).Finish());
    EXPECT_EQ(ReadUe(overlong.bits), 0x12345678u);
    EXPECT_EQ(overlong.bits.GetBitPosition(), 64u);
}

TEST(ExpGolombTest, CodeCutByTheEndOfDataFailsInTheBitReader) {
    Reader cut(Bytes{0x00, 0x01});  // 15 zeros and a 1, but no suffix
    // The suffix is as long as the run of zeros, hence 15 bits.
    EXPECT_EQ(ThrownMessage([&] { ReadUe(cut.bits); }),
              "DataBitInput: read of 15 bits past the end of data (0 bits left)");
    Reader zeros(Bytes{0x00});
    EXPECT_EQ(ThrownMessage([&] { ReadSe(zeros.bits); }),
              "DataBitInput: read of 1 bits past the end of data (0 bits left)");
}

}  // namespace
