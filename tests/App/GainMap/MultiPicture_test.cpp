// The MPF segment: its fixed layout, each picture's size and offset (counted from the TIFF header
// for all but the first) for several sizes and places of the segment.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "App/GainMap/MultiPicture.h"

namespace Tessellix::GainMap {
namespace {

uint32_t Load32(const std::vector<uint8_t>& bytes, std::size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
           bytes[at + 3];
}
uint16_t Load16(const std::vector<uint8_t>& bytes, std::size_t at) {
    return uint16_t(bytes[at] << 8 | bytes[at + 1]);
}

struct Layout {
    std::vector<uint32_t> sizes;
    std::size_t segmentOffset;
};

class MultiPictureLayouts : public testing::TestWithParam<Layout> {};

TEST_P(MultiPictureLayouts, EntriesGiveEverySizeAndOffset) {
    const Layout& layout = GetParam();
    const std::vector<uint8_t> segment = MultiPictureSegment(layout.sizes, layout.segmentOffset);
    ASSERT_EQ(segment.size(), MultiPictureSegmentSize(layout.sizes.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(segment.data()), 8), std::string("MPF\0MM\0*", 8));
    const std::size_t tiff = 4;
    EXPECT_EQ(Load32(segment, tiff + 4), 8u);
    const std::size_t ifd = tiff + 8;
    ASSERT_EQ(Load16(segment, ifd), 3u);
    EXPECT_EQ(Load16(segment, ifd + 2), 0xB000);
    EXPECT_EQ(Load32(segment, ifd + 2 + 8), 0x30313030u);  // "0100"
    EXPECT_EQ(Load16(segment, ifd + 14), 0xB001);
    EXPECT_EQ(Load32(segment, ifd + 14 + 8), layout.sizes.size());
    EXPECT_EQ(Load16(segment, ifd + 26), 0xB002);
    EXPECT_EQ(Load32(segment, ifd + 26 + 4), 16 * layout.sizes.size());
    const std::size_t entries = tiff + Load32(segment, ifd + 26 + 8);
    EXPECT_EQ(Load32(segment, ifd + 38), 0u);  // no next IFD
    uint64_t start = 0;
    for (std::size_t i = 0; i < layout.sizes.size(); ++i) {
        const std::size_t entry = entries + 16 * i;
        EXPECT_EQ(Load32(segment, entry), i == 0 ? 0x030000u : 0u);
        EXPECT_EQ(Load32(segment, entry + 4), layout.sizes[i]);
        const uint32_t offset = Load32(segment, entry + 8);
        // Where the picture really starts, from the TIFF header that follows "MPF\0".
        EXPECT_EQ(i == 0 ? 0 : offset + layout.segmentOffset + tiff, i == 0 ? 0 : start) << "picture " << i;
        start += layout.sizes[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, MultiPictureLayouts,
                         testing::Values(Layout{{1000, 200}, 20}, Layout{{5'000'000, 60'000}, 4000},
                                         Layout{{70'000, 1, 9}, 65'600}, Layout{{3000}, 40}));

TEST(MultiPicture, PicturesBeyondFourGigabytesAreRefused) {
    EXPECT_THROW(MultiPictureSegment({0xFFFFFFF0u, 0xFFFFFFF0u, 10}, 20), std::length_error);
    EXPECT_THROW(MultiPictureSegment({}, 20), std::invalid_argument);
}

}  // namespace
}  // namespace Tessellix::GainMap
