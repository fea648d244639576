// The MPF segment: its fixed layout, each picture's size and offset (counted from the TIFF header
// for all but the first) for several sizes and places of the segment, read back by the reader;
// the reader's refusals of segments cut short, of the other byte order's and of lists out of range.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "App/GainMap/GainMapMetadata.h"
#include "App/GainMap/MultiPicture.h"

namespace Tessellix::GainMap {
namespace {

// Reads four bytes as a big-endian number. Each byte is widened before its shift because a
// promoted int shifted by 24 would run into the sign bit from 0x80 on. Nothing checks the range,
// so `at` must leave four bytes.
uint32_t Load32(const std::vector<uint8_t>& bytes, std::size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
           bytes[at + 3];
}
uint16_t Load16(const std::vector<uint8_t>& bytes, std::size_t at) {
    return uint16_t(bytes[at] << 8 | bytes[at + 1]);
}

// Picture sizes in file order, the first being the primary, and the file position of the segment's
// first byte, the M of "MPF\0".
struct Layout {
    std::vector<uint32_t> sizes;
    std::size_t segmentOffset;
};

class MultiPictureLayouts : public testing::TestWithParam<Layout> {};

TEST_P(MultiPictureLayouts, EntriesGiveEverySizeAndOffset) {
    const Layout& layout = GetParam();
    const std::vector<uint8_t> segment = MultiPictureSegment(layout.sizes, layout.segmentOffset);
    ASSERT_EQ(segment.size(), MultiPictureSegmentSize(layout.sizes.size()));
    // The length 8 is spelled out on both sides because the text holds zero bytes, at which a
    // plain C string would end.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(segment.data()), 8), std::string("MPF\0MM\0*", 8));
    const std::size_t tiff = 4;
    EXPECT_EQ(Load32(segment, tiff + 4), 8u);
    // The IFD is a 2-byte count, three 12-byte entries and a 4-byte link. The tags therefore lie
    // at 2, 14 and 26, each value 8 bytes after its tag, and the link at 2 + 36 = 38.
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
        // With sizes 1000 and 200 and the segment at 20, the second picture starts at 1000 and its
        // TIFF header at 24, so the stored offset is 976.
        const uint32_t offset = Load32(segment, entry + 8);
        // Where the picture really starts, from the TIFF header that follows "MPF\0".
        EXPECT_EQ(i == 0 ? 0 : offset + layout.segmentOffset + tiff, i == 0 ? 0 : start) << "picture " << i;
        start += layout.sizes[i];
    }
}

TEST_P(MultiPictureLayouts, ReaderGivesBackEveryPicture) {
    const Layout& layout = GetParam();
    const std::vector<uint8_t> segment = MultiPictureSegment(layout.sizes, layout.segmentOffset);
    // The reader needs the segment's place because it returns offsets from the start of the file,
    // not the stored ones from the TIFF header.
    const std::vector<MultiPictureEntry> pictures =
        ReadMultiPictureSegment(segment.data(), segment.size(), layout.segmentOffset);
    ASSERT_EQ(pictures.size(), layout.sizes.size());
    uint64_t start = 0;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(pictures[i].size, layout.sizes[i]);
        EXPECT_EQ(pictures[i].offset, start) << "picture " << i;
        start += layout.sizes[i];
    }
    // Cut anywhere: refused, never read beyond.
    for (std::size_t size = 0; size < segment.size(); ++size) {
        EXPECT_THROW(ReadMultiPictureSegment(segment.data(), size, layout.segmentOffset), GainMapError)
            << "cut at " << size;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, MultiPictureLayouts,
                         testing::Values(Layout{{1000, 200}, 20}, Layout{{5'000'000, 60'000}, 4000},
                                         Layout{{70'000, 1, 9}, 65'600}, Layout{{3000}, 40}));

TEST(MultiPicture, PicturesBeyondFourGigabytesAreRefused) {
    // Each size fits in 32 bits, but the third picture would start at 8,589,934,560, which no
    // 32-bit offset holds.
    EXPECT_THROW(MultiPictureSegment({0xFFFFFFF0u, 0xFFFFFFF0u, 10}, 20), std::length_error);
    EXPECT_THROW(MultiPictureSegment({}, 20), std::invalid_argument);
}

// A little-endian segment as some cameras write it: two pictures, the second 5000 bytes at 60000.
TEST(MultiPicture, LittleEndianSegmentsAreRead) {
    // The IFD has the single entry 0xB002, so the reader must manage without 0xB000 and 0xB001.
    // Its list of 32 bytes, two entries of 16, starts at 8 + 2 + 12 + 4 = 26 from the TIFF header.
    std::vector<uint8_t> segment = {'M',  'P', 'F', 0,  'I', 'I', '*', 0,  8, 0, 0, 0, 1, 0, 0x02,
                                    0xB0, 7,   0,   32, 0,   0,   0,   26, 0, 0, 0, 0, 0, 0, 0};
    // Low byte first: 0x2710 is 10000, 0x1388 is 5000 and 0xEA60 is 60000.
    const std::vector<uint8_t> entries = {0, 0, 3, 0, 0x10, 0x27, 0, 0, 0,    0,    0, 0, 0, 0, 0, 0,
                                          0, 0, 0, 0, 0x88, 0x13, 0, 0, 0x60, 0xEA, 0, 0, 0, 0, 0, 0};
    segment.insert(segment.end(), entries.begin(), entries.end());
    const std::vector<MultiPictureEntry> pictures =
        ReadMultiPictureSegment(segment.data(), segment.size(), 100);
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].size, 10000u);
    EXPECT_EQ(pictures[1].size, 5000u);
    EXPECT_EQ(pictures[1].offset, 100u + 4 + 60000);
}

// Each case changes one byte of a good 86-byte segment. The third IFD entry starts at 12 + 2 + 24
// = 38. A count of 17 is no whole number of 16-byte entries, and the offsets 200 and 250 point
// past the end.
TEST(MultiPicture, DamagedSegmentsAreRefused) {
    std::vector<uint8_t> good = MultiPictureSegment({1000, 200}, 20);
    struct Case {
        const char* name;
        std::size_t at;
        uint8_t value;
    };
    for (const Case& bad :
         {Case{"identifier", 0, 'X'}, Case{"byte order", 4, 'X'}, Case{"IFD offset", 11, 200},
          Case{"MPEntry tag", 12 + 2 + 24 + 1, 0}, Case{"MPEntry count", 12 + 2 + 24 + 7, 17},
          Case{"MPEntry at", 12 + 2 + 24 + 11, 250}}) {
        std::vector<uint8_t> segment = good;
        segment[bad.at] = bad.value;
        EXPECT_THROW(ReadMultiPictureSegment(segment.data(), segment.size(), 20), GainMapError) << bad.name;
    }
}

}  // namespace
}  // namespace Tessellix::GainMap
