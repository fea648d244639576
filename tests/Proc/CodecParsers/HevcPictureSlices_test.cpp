// Cutting a packet into the coded pictures of its tiles, each with the framing of its units.
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Proc/CodecParsers/HevcPictureSlices.h"
#include "tests/Proc/CodecParsers/NalFramingTestSupport.h"

namespace {

namespace CP = Quillo::Proc::CodecParsers;
using Bytes = std::vector<unsigned char>;

// The bytes a decoder of each picture is given.
std::vector<Bytes> PictureBytes(const std::vector<CP::NaluList>& pictures) {
    std::vector<Bytes> bytes;
    for (const CP::NaluList& picture : pictures) {
        Bytes& out = bytes.emplace_back(CP::NalusSize(picture));
        EXPECT_EQ(CP::CopyNalus(picture, out.data()), out.data() + out.size());
    }
    return bytes;
}

struct FramedCase {
    const char* name;
    Bytes packet;
    std::size_t lengthSize;
    std::vector<Bytes> pictures;
};

class FramedPicturesTest : public ::testing::TestWithParam<FramedCase> {};

// A VPS, an IDR picture of one slice segment, and a picture of two segments (the second without
// first_slice_segment_in_pic_flag). The VPS is left out; the second picture's segments stay together.
TEST_P(FramedPicturesTest, GivesEachPictureWithTheFramingOfItsUnits) {
    const FramedCase& test = GetParam();
    const std::vector<CP::NaluList> pictures =
        CP::FramedPictures(test.packet.data(), test.packet.size(), test.lengthSize);
    EXPECT_EQ(PictureBytes(pictures), test.pictures);
    // Spans into the packet, not copies.
    for (const CP::NaluList& picture : pictures) {
        for (const auto& unit : picture) {
            EXPECT_GE(unit.first, test.packet.data());
            EXPECT_LE(unit.first + unit.second, test.packet.data() + test.packet.size());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FramedPicturesTest,
    ::testing::Values(
        // Four-byte start codes give their units behind 00 00 01: the leading zero is no unit's.
        FramedCase{
            "AnnexB",
            {0, 0, 0, 1,    0x40, 1,    0x0C, 0, 0, 0, 1,    0x26, 1,    0xAF, 0x11,
             0, 0, 1, 0x02, 1,    0x80, 0x22, 0, 0, 1, 0x02, 1,    0x40, 0x33},
            0,
            {{0, 0, 1, 0x26, 1, 0xAF, 0x11}, {0, 0, 1, 0x02, 1, 0x80, 0x22, 0, 0, 1, 0x02, 1, 0x40, 0x33}}},
        FramedCase{"TwoByteLengthPrefixes",
                   {0, 3,    0x40, 1,    0x0C, 0, 4, 0x26, 1, 0xAF, 0x11, 0,
                    4, 0x02, 1,    0x80, 0x22, 0, 4, 0x02, 1, 0x40, 0x33},
                   2,
                   {{0, 4, 0x26, 1, 0xAF, 0x11}, {0, 4, 0x02, 1, 0x80, 0x22, 0, 4, 0x02, 1, 0x40, 0x33}}},
        FramedCase{"ParameterSetsOnly", {0, 0, 0, 3, 0x40, 1, 0x0C}, 4, {}}, FramedCase{"Empty", {}, 4, {}}),
    [](const ::testing::TestParamInfo<FramedCase>& param) { return std::string(param.param.name); });

TEST(FramedPicturesTest, BrokenLengthPrefixesFailAsTheSplitterDoes) {
    const Bytes packet = {0, 0, 0, 5, 0x26, 1, 0xAF};
    EXPECT_EQ(
        Tessellix::Test::LogicErrorMessage([&] { CP::FramedPictures(packet.data(), packet.size(), 4); }),
        "out of range");
}

}  // namespace
