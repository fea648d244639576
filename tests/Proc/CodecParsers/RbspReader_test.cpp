#include "Proc/CodecParsers/RbspReader.h"

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "Proc/CodecParsers/SyntaxElementReader.h"

namespace {

using Quillo::Proc::CodecParsers::RbspReader;
using Quillo::Proc::CodecParsers::SyntaxElementReader;

// A reader refers to bytes of its own: it can be neither copied (the copy would read the original's
// buffer) nor built over a caller's vector that might be a temporary.
static_assert(!std::is_copy_constructible_v<RbspReader> && !std::is_move_constructible_v<RbspReader>);
static_assert(!std::is_copy_constructible_v<SyntaxElementReader>);
static_assert(!std::is_constructible_v<SyntaxElementReader, std::vector<unsigned char>, std::string>);

// 42 01 | 00 00 03 01 | 00 00 03 04: the first 03 is an emulation-prevention byte, the second is not.
const std::vector<unsigned char> kUnit = {0x42, 0x01, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x03, 0x04};

TEST(RbspReaderTest, ReadsTheUnitWithoutItsEmulationPreventionBytes) {
    RbspReader reader(kUnit.data(), kUnit.size());
    const std::vector<unsigned char> expected = {0x42, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x03, 0x04};
    EXPECT_EQ(reader.Rbsp(), expected);
    EXPECT_EQ(reader.Bits().GetBitsLeft(), expected.size() * 8);
    EXPECT_EQ(reader.Bits().ReadBits(16), 0x4201u);
    EXPECT_EQ(reader.Bits().ReadBits(24), 0x000001u);
    EXPECT_EQ(reader.Bits().ReadBits(32), 0x00000304u);
}

// The unit's bytes may go as soon as the reader is built (run under AddressSanitizer, a reader that
// kept pointing into them would read freed memory here).
TEST(RbspReaderTest, KeepsReadingAfterTheUnitIsGone) {
    auto unit = std::make_unique<std::vector<unsigned char>>(kUnit);
    RbspReader rbsp(unit->data(), unit->size());
    SyntaxElementReader elements(unit->data(), unit->size(), "test unit");
    unit.reset();
    EXPECT_EQ(rbsp.Bits().ReadBits(64), 0x4201000001000003ull);
    EXPECT_EQ(elements.Bits(16), 0x4201u);
    EXPECT_EQ(elements.Bits(32), 0x00000100u);
}

TEST(RbspReaderTest, EmptyUnitGivesAnEmptyReader) {
    RbspReader reader(nullptr, 0);
    EXPECT_TRUE(reader.Rbsp().empty());
    EXPECT_EQ(reader.Bits().GetBitsLeft(), 0u);
}

}  // namespace
