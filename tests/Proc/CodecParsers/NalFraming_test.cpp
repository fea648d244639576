/*
 * Pins down how a buffer of NAL units is cut into spans, by length prefixes or by start codes, and
 * how its bytes are converted. Table cases hand a buffer to a splitter, turn the returned pointers
 * into offsets and compare them with the listed ones, or compare the first line of the exception.
 * A slow search written out in place checks the start code splitter on generated data. The
 * remaining tests cover the choice between both framings, the in-place swap of prefixes for start
 * codes, and the removal of emulation-prevention bytes.
 */
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Proc/CodecParsers/H264_HEVC_Common.h"
#include "tests/Proc/CodecParsers/NalFramingTestSupport.h"

namespace {

using Quillo::Proc::CodecParsers::FindAnnexBNalus;
using Quillo::Proc::CodecParsers::FindMP4Nalus;
using Quillo::Proc::CodecParsers::FindNalus;
using Quillo::Proc::CodecParsers::FramingWidth;
using Quillo::Proc::CodecParsers::NaluList;
using Quillo::Proc::CodecParsers::NaluToRbsp;
using Quillo::Proc::CodecParsers::ReplaceNaluLengthPrefixes;
using Quillo::Proc::CodecParsers::WritableNaluList;
using Tessellix::Test::LogicErrorMessage;
using Bytes = std::vector<unsigned char>;
// (offset into the buffer, size) of each unit found.
using Units = std::vector<std::pair<std::size_t, std::size_t>>;

// Offsets let the tables state results as plain numbers. Each span must point into `buffer`, since
// subtracting pointers has no meaning otherwise.
Units Offsets(const Bytes& buffer, const NaluList& nalus) {
    Units units;
    for (const auto& unit : nalus) {
        units.emplace_back(static_cast<std::size_t>(unit.first - buffer.data()), unit.second);
    }
    return units;
}

struct Mp4Case {
    const char* name;
    Bytes buffer;
    std::size_t prefixSize;
    // Not looked at when an error is expected.
    Units units;
    const char* error;  // nullptr: no failure
};

// The plain tests of the same name form a suite of their own, because the parameterized one runs
// under the prefix Cases/.
class FindMP4NalusTest : public ::testing::TestWithParam<Mp4Case> {};

TEST_P(FindMP4NalusTest, SplitsOrRefuses) {
    const Mp4Case& test = GetParam();
    NaluList nalus;
    if (test.error == nullptr) {
        FindMP4Nalus<const unsigned char>(test.buffer.data(), test.buffer.size(), nalus, test.prefixSize);
        EXPECT_EQ(Offsets(test.buffer, nalus), test.units);
    } else {
        EXPECT_EQ(LogicErrorMessage([&] {
                      FindMP4Nalus<const unsigned char>(test.buffer.data(), test.buffer.size(), nalus,
                                                        test.prefixSize);
                  }),
                  test.error);
    }
}

// In TwoUnits the first prefix, 2, gives the unit at 4; the next prefix starts at 6, so its unit
// is at 10. A prefix zero bytes wide is refused as a bad size when there is data, while an empty
// buffer passes. A width of 5 is refused even on an empty buffer, so that check does not depend on
// the data.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindMP4NalusTest,
    ::testing::Values(
        Mp4Case{"TwoUnits", {0, 0, 0, 2, 0x40, 1, 0, 0, 0, 1, 0x26}, 4, {{4, 2}, {10, 1}}, nullptr},
        Mp4Case{"UnitRunsPastEnd", {0, 0, 0, 2, 0x40, 1, 0, 0, 0, 1}, 4, {}, "out of range"},
        Mp4Case{"PrefixCutShort", {0, 0, 0, 2, 0x40, 1, 0, 0}, 4, {}, "out of range"},
        Mp4Case{"ZeroPrefix", {0, 0, 0, 2, 0x40, 1, 0, 0, 0, 0}, 4, {}, "bad naluSize"},
        Mp4Case{"PrefixSizeZeroOnData", {1, 2}, 0, {}, "bad naluSize"},
        Mp4Case{"EmptyPrefixSizeZero", {}, 0, {}, nullptr},
        Mp4Case{"EmptyPrefixSizeFour", {}, 4, {}, nullptr},
        Mp4Case{"TwoBytePrefix", {0, 3, 0x40, 1, 2}, 2, {{2, 3}}, nullptr},
        Mp4Case{"OneBytePrefix", {1, 0x26, 2, 0x40, 1}, 1, {{1, 1}, {3, 2}}, nullptr},
        Mp4Case{"ThreeBytePrefix", {0, 0, 1, 0x26}, 3, {{3, 1}}, nullptr},
        // A prefix near 2^32 must be refused by size arithmetic, never by forming an address past
        // the buffer.
        Mp4Case{"HugePrefix", {0xFF, 0xFF, 0xFF, 0xFF, 0x26}, 4, {}, "out of range"},
        Mp4Case{"PrefixSizeFive",
                {0, 0, 0, 0, 1, 0x26},
                5,
                {},
                "bad prefixSize 5: length prefixes are at most 4 bytes wide"},
        Mp4Case{"PrefixSizeFiveOnEmpty",
                {},
                5,
                {},
                "bad prefixSize 5: length prefixes are at most 4 bytes wide"}),
    [](const ::testing::TestParamInfo<Mp4Case>& param) { return std::string(param.param.name); });

TEST(FindMP4NalusTest, AppendsToTheGivenListAndWritableFormPointsIntoTheBuffer) {
    Bytes buffer = {0, 1, 0x26};
    // The made-up entry shows that the list is added to and not cleared: one unit found makes two
    // entries. The test never follows its null pointer.
    WritableNaluList nalus = {{nullptr, 7}};
    FindMP4Nalus<unsigned char>(buffer.data(), buffer.size(), nalus, 2);
    ASSERT_EQ(nalus.size(), 2u);
    EXPECT_EQ(nalus[1].first, buffer.data() + 2);
    EXPECT_EQ(nalus[1].second, 1u);
}

TEST(FindMP4NalusTest, FailureMessageCarriesTheCallStackAfterALineFeed) {
    const Bytes buffer = {0, 0};
    NaluList nalus;
    try {
        FindMP4Nalus<const unsigned char>(buffer.data(), buffer.size(), nalus, 4);
        FAIL() << "nothing thrown";
    } catch (const std::logic_error& failure) {
        const std::string text = failure.what();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. LogicErrorMessage cuts the text at the line feed, hence the direct look at what().
        EXPECT_EQ(text.rfind("out of range\n", 0), 0u) << text;
    }
}

// Has no error field: each listed buffer, even an empty one or one without a start code, must
// split without an exception.
struct AnnexBCase {
    const char* name;
    Bytes buffer;
    Units units;
};

class FindAnnexBNalusTest : public ::testing::TestWithParam<AnnexBCase> {};

TEST_P(FindAnnexBNalusTest, Splits) {
    const AnnexBCase& test = GetParam();
    NaluList nalus;
    FindAnnexBNalus(test.buffer.data(), test.buffer.size(), nalus);
    EXPECT_EQ(Offsets(test.buffer, nalus), test.units);
}

// One zero right before 00 00 01 is counted as part of a long start code. In
// OnlyOneTrailingZeroIsCut the code is found at 7, so the unit from 3 would have 4 bytes and loses
// one: {3, 3}. The last unit has no code behind it and keeps its zeros. Two codes in a row give a
// unit of size 0, but a code at the very end gives none.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindAnnexBNalusTest,
    ::testing::Values(
        AnnexBCase{"MixedStartCodes",
                   {0, 0, 0, 1, 0x40, 1, 0, 0, 1, 0x42, 1, 0, 0, 0, 1, 0x44, 1},
                   {{4, 2}, {9, 2}, {15, 2}}},
        AnnexBCase{"NoStartCode", {0x40, 1, 2}, {}}, AnnexBCase{"StartCodeOnly", {0, 0, 1}, {}},
        AnnexBCase{"Empty", {}, {}}, AnnexBCase{"TwoBytes", {0, 0}, {}},
        AnnexBCase{"EmptyUnitBetweenStartCodes", {0, 0, 1, 0, 0, 1, 0x26, 1}, {{3, 0}, {6, 2}}},
        AnnexBCase{"OnlyOneTrailingZeroIsCut", {0, 0, 1, 0x26, 1, 0, 0, 0, 0, 1, 0x28}, {{3, 3}, {10, 1}}},
        AnnexBCase{"LeadingBytesFormNoUnit", {0x55, 0x66, 0, 0, 1, 0x26}, {{5, 1}}},
        AnnexBCase{"LastUnitKeepsTrailingZeros", {0, 0, 1, 0x26, 0, 0}, {{3, 3}}},
        // 01 bytes that are not start codes: after one zero, after none, at the very start.
        AnnexBCase{"StrayOnes", {1, 0, 1, 0, 0, 1, 1, 0, 1, 1}, {{6, 4}}},
        AnnexBCase{"StartCodeAtEndAfterUnit", {0, 0, 1, 0x26, 0, 0, 1}, {{3, 1}}}),
    [](const ::testing::TestParamInfo<AnnexBCase>& param) { return std::string(param.param.name); });

TEST(FindAnnexBNalusTest, AgreesWithAPlainPositionByPositionSearchOnRandomZeroRichData) {
    // Bytes drawn mostly from {00, 01} so that start codes, runs of zeros and near misses abound.
    uint32_t state = 12345;
    // Lengths run from 0 to 39 five times over, so buffers too short for a start code are covered.
    // The fixed seed gives the same buffers on each run, and the round number in a failure is
    // enough to find one again.
    for (int round = 0; round < 200; ++round) {
        Bytes buffer(static_cast<std::size_t>(round % 40));
        for (unsigned char& byte : buffer) {
            // Relies on unsigned arithmetic wrapping at 2^32. The pick comes from the top byte
            // because the low bits of such a generator repeat after short periods.
            state = state * 1664525u + 1013904223u;
            const unsigned int pick = (state >> 24) % 4;
            byte = static_cast<unsigned char>(pick == 3 ? 0x26 : (pick == 2 ? 1 : 0));
        }
        Units expected;
        std::size_t unitStart = 0;
        // Stays false until the first start code, which keeps the bytes in front of it from
        // becoming a unit.
        bool inUnit = false;
        for (std::size_t pos = 0;;) {
            std::size_t found = pos;
            // Written as a sum because size() - 3 would wrap round for a buffer of fewer than
            // three bytes.
            while (found + 3 <= buffer.size() &&
                   !(buffer[found] == 0 && buffer[found + 1] == 0 && buffer[found + 2] == 1)) {
                ++found;
            }
            const bool atEnd = found + 3 > buffer.size();
            if (atEnd) {
                found = buffer.size();
            }
            if (inUnit) {
                // Index found - 1 is valid, as a unit starts at 3 or later. For an empty unit that
                // byte is the 01 of the code before it, so nothing is trimmed and the size cannot
                // drop below zero.
                const std::size_t trim = (!atEnd && buffer[found - 1] == 0) ? 1 : 0;
                expected.emplace_back(unitStart, found - unitStart - trim);
            }
            // A start code that ends the buffer opens no unit. For 00 00 01 26 00 00 01 found is
            // 4, and 4 + 3 is the size 7, so {3, 1} stays the only unit.
            if (atEnd || found + 3 == buffer.size()) {
                break;
            }
            // The search resumes behind the start code, so each turn moves on by at least three
            // bytes and the loop ends.
            unitStart = pos = found + 3;
            inUnit = true;
        }
        NaluList nalus;
        FindAnnexBNalus(buffer.data(), buffer.size(), nalus);
        ASSERT_EQ(Offsets(buffer, nalus), expected) << "round " << round;
    }
}

// The length size of a configuration record picks the splitter: 0 (Annex B extradata) start codes,
// anything else length prefixes of that width, refused as FindMP4Nalus refuses them.
TEST(FindNalusTest, SplitsInTheFramingTheLengthSizeNames) {
    const Bytes annexB = {0, 0, 0, 1, 0x40, 1, 0, 0, 1, 0x42, 1};
    NaluList nalus;
    FindNalus(annexB.data(), annexB.size(), nalus, 0);
    EXPECT_EQ(Offsets(annexB, nalus), (Units{{4, 2}, {9, 2}}));
    // Only the last three bytes of a start code count as framing. The loop finds 00 00 01 in front
    // of both units, though the first has the four-byte form.
    EXPECT_EQ(FramingWidth(0), 3u);
    for (const auto& unit : nalus) {
        EXPECT_EQ(Bytes(unit.first - FramingWidth(0), unit.first), (Bytes{0, 0, 1}));
    }

    const Bytes prefixed = {0, 3, 0x40, 1, 2, 0, 1, 0x26};
    NaluList units;
    FindNalus(prefixed.data(), prefixed.size(), units, 2);
    EXPECT_EQ(Offsets(prefixed, units), (Units{{2, 3}, {7, 1}}));
    EXPECT_EQ(FramingWidth(2), 2u);

    // One byte less cuts off the last unit, while its prefix at offset 5 still says 1.
    EXPECT_EQ(LogicErrorMessage([&] { FindNalus(prefixed.data(), prefixed.size() - 1, units, 2); }),
              "out of range");
    EXPECT_EQ(LogicErrorMessage([&] {
                  FindNalus(prefixed.data(), prefixed.size(), units, 5);
              }).rfind("bad prefixSize 5", 0),
              0u);
}

TEST(ReplaceNaluLengthPrefixesTest, FourBytePrefixesBecomeLongStartCodes) {
    // The leading 2 becomes 1, while the second prefix already reads as a start code, being a
    // length of 1. Both forms are four bytes wide, so no unit has to move.
    Bytes buffer = {0, 0, 0, 2, 0x40, 1, 0, 0, 0, 1, 0x26};
    ReplaceNaluLengthPrefixes(buffer.data(), buffer.size(), 4);
    EXPECT_EQ(buffer, (Bytes{0, 0, 0, 1, 0x40, 1, 0, 0, 0, 1, 0x26}));
}

TEST(ReplaceNaluLengthPrefixesTest, ThreeBytePrefixesBecomeShortStartCodes) {
    // Three bytes leave room for the short start code only.
    Bytes buffer = {0, 0, 2, 0x40, 1, 0, 0, 1, 0x26};
    ReplaceNaluLengthPrefixes(buffer.data(), buffer.size(), 3);
    EXPECT_EQ(buffer, (Bytes{0, 0, 1, 0x40, 1, 0, 0, 1, 0x26}));
}

TEST(ReplaceNaluLengthPrefixesTest, RefusedInputLeavesEveryByte) {
    struct Case {
        Bytes buffer;
        std::size_t prefixSize;
        const char* error;
    };
    // The first two buffers begin with a valid unit and fail at the second. Rewriting prefixes
    // while still checking would already have turned the leading 2 into 1, which the comparison of
    // the buffers would show.
    const std::vector<Case> cases = {
        {{0, 0, 0, 2, 0x40, 1, 0, 0, 0, 9, 0x26}, 4, "out of range"},
        {{0, 0, 0, 2, 0x40, 1, 0, 0, 0, 0}, 4, "bad naluSize"},
        {{0, 0, 0, 2, 0x40, 1}, 0, "bad prefixSize 0: only 3- and 4-byte prefixes can become start codes"},
        {{0, 2, 0x40, 1}, 2, "bad prefixSize 2: only 3- and 4-byte prefixes can become start codes"},
        {{0, 0, 0, 0, 2, 0x40, 1}, 5, "bad prefixSize 5: only 3- and 4-byte prefixes can become start codes"},
    };
    for (const Case& test : cases) {
        // Works on a copy, so the case keeps the bytes to compare with.
        Bytes buffer = test.buffer;
        EXPECT_EQ(LogicErrorMessage(
                      [&] { ReplaceNaluLengthPrefixes(buffer.data(), buffer.size(), test.prefixSize); }),
                  test.error);
        EXPECT_EQ(buffer, test.buffer);
    }
}

TEST(NaluToRbspTest, RemovesOnlyEmulationPreventionBytes) {
    struct Case {
        Bytes in;
        Bytes out;
    };
    // A 03 behind two zeros goes only when a byte of at most 3 follows: 00 00 03 01 loses it,
    // while 00 00 03 04 and a 03 at the very end keep it. Counting zeros starts afresh after a
    // dropped 03, so 00 00 03 00 00 03 01 becomes 00 00 00 00 01, and 00 00 03 03 keeps its second
    // 03.
    const std::vector<Case> cases = {
        {{0x42, 1, 0, 0, 3, 1}, {0x42, 1, 0, 0, 1}},
        {{0x42, 1, 0, 0, 3, 4}, {0x42, 1, 0, 0, 3, 4}},
        {{0x42, 1, 0, 0, 3}, {0x42, 1, 0, 0, 3}},
        {{0, 0, 3, 0, 0, 3, 1}, {0, 0, 0, 0, 1}},
        {{0, 0, 3, 3}, {0, 0, 3}},
        {{0, 0, 3, 0, 0, 0, 3, 2, 5}, {0, 0, 0, 0, 0, 2, 5}},
        {{0x40, 1, 0x0C}, {0x40, 1, 0x0C}},
        {{}, {}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(NaluToRbsp(test.in.data(), test.in.size()), test.out);
    }
}

}  // namespace
