/*
 * Checks the reading, rewriting and stripping of EXIF data on small TIFF blocks that
 * BuildExifBlock makes in memory. A test sets the fields of an ExifBlockSpec, builds the block,
 * passes it to the function under test and looks at the result, for example by reading it back
 * with SummarizeExif. The default spec writes every tag the builder knows, so a test changes just
 * the fields it is about. Input that is not TIFF has to end in an ExifError. The tests share no
 * state and write no files.
 */
#include "App/Metadata/Exif.h"

#include <gtest/gtest.h>

#include "tests/App/Metadata/ExifBlocks.h"

namespace Tessellix::Metadata {
namespace {

using Tessellix::Test::BuildExifBlock;
using Tessellix::Test::ExifBlockSpec;

TEST(Exif, Summary) {
    ExifBlockSpec bare;
    // With all fields cleared the builder still writes a header and an IFD0 without entries, 8 + 2
    // + 4 = 14 bytes. That is a valid block, so the summary must hold its default values and
    // nothing may be thrown.
    bare.make = bare.model = bare.dateTaken = "";
    bare.orientation = 0;
    bare.gps = false;
    ExifBlockSpec bigEndian;
    bigEndian.bigEndian = true;
    struct Case {
        const char* what;
        ExifBlockSpec spec;
        ExifSummary expected;
    };
    const ExifSummary full{"Apple", "iPhone 12", "2021:07:04 10:20:30", 6, true};
    const Case cases[] = {
        {"little-endian", {}, full},
        {"big-endian", bigEndian, full},
        {"no tags", bare, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ExifSummary summary = SummarizeExif(BuildExifBlock(c.spec));
        EXPECT_EQ(summary.make, c.expected.make);
        EXPECT_EQ(summary.model, c.expected.model);
        EXPECT_EQ(summary.dateTaken, c.expected.dateTaken);
        EXPECT_EQ(summary.orientation, c.expected.orientation);
        EXPECT_EQ(summary.gpsPresent, c.expected.gpsPresent);
    }
}

TEST(Exif, OrientationOutOfRangeReadsAsAbsent) {
    ExifBlockSpec spec;
    spec.orientation = 9;
    EXPECT_EQ(ReadExifOrientation(BuildExifBlock(spec)), 0);
}

TEST(Exif, TiffBlockOfAHeifItem) {
    const std::vector<uint8_t> tiff = BuildExifBlock({});
    // The offset field holds 6 and counts from its own end, so the block starts at byte 4 + 6 =
    // 10, behind "Exif\0\0".
    EXPECT_EQ(TiffFromHeifExifItem(Tessellix::Test::HeifExifItem(tiff)), tiff);
    // Some writers put the TIFF header right after the offset field.
    std::vector<uint8_t> bare{0, 0, 0, 0};
    bare.insert(bare.end(), tiff.begin(), tiff.end());
    EXPECT_EQ(TiffFromHeifExifItem(bare), tiff);
}

TEST(Exif, HeifItemWithABadOffsetIsRefused) {
    const std::vector<uint8_t> item = Tessellix::Test::HeifExifItem(BuildExifBlock({}));
    struct Case {
        const char* what;
        std::vector<uint8_t> item;
        const char* message;
    };
    // The offset 0xffffffff also tests the arithmetic: 4 + 0xffffffff wraps to 3 in 32 bits, which
    // would look like a position inside the item.
    std::vector<Case> cases{
        {"shorter than the offset field", {0, 0, 0}, "shorter than its 4-byte header offset"},
        {"offset past the end", {0xff, 0xff, 0xff, 0xff, 'I', 'I', 42, 0, 8, 0, 0, 0}, "reaches past"},
        {"offset to the last bytes", item, "reaches past"},
        {"offset to no TIFF header", item, "no TIFF header at offset 2"},
    };
    // The default block has 158 bytes and its item 168, so nearEnd is 168 - 4 - 3 = 161. A header
    // there would start at byte 165 with 3 bytes left, too few for the byte-order mark and the
    // number 42. The offset is stored big-endian whatever the order of the block.
    const uint32_t nearEnd = uint32_t(item.size() - 4 - 3);
    cases[2].item[0] = uint8_t(nearEnd >> 24);
    cases[2].item[1] = uint8_t(nearEnd >> 16);
    cases[2].item[2] = uint8_t(nearEnd >> 8);
    cases[2].item[3] = uint8_t(nearEnd);
    cases[3].item[3] = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            TiffFromHeifExifItem(c.item);
            ADD_FAILURE() << "accepted";
        } catch (const ExifError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

TEST(Exif, OrientationIsRewrittenInPlace) {
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        ExifBlockSpec spec;
        spec.bigEndian = bigEndian;
        const std::vector<uint8_t> original = BuildExifBlock(spec);
        const std::vector<uint8_t> upright = WithExifOrientation(original, 1);
        EXPECT_EQ(ReadExifOrientation(upright), 1);
        ASSERT_EQ(upright.size(), original.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < original.size(); ++i) {
            // A differing pair adds 1. Going from 6 to 1 changes one byte in either order: 06 00
            // becomes 01 00, or 00 06 becomes 00 01.
            differing += original[i] != upright[i];
        }
        EXPECT_EQ(differing, 1u);  // the low byte of the SHORT value, nothing else
        const ExifSummary summary = SummarizeExif(upright);
        EXPECT_EQ(summary.make, "Apple");
        EXPECT_TRUE(summary.gpsPresent);
    }
}

TEST(Exif, BlockWithoutOrientationIsKept) {
    ExifBlockSpec spec;
    spec.orientation = 0;
    const std::vector<uint8_t> original = BuildExifBlock(spec);
    EXPECT_EQ(WithExifOrientation(original, 1), original);
    // The new value is checked against 1 to 8 even though this block has no tag to write it to.
    EXPECT_THROW(WithExifOrientation(original, 0), ExifError);
    EXPECT_THROW(WithExifOrientation(original, 9), ExifError);
}

TEST(Exif, GpsIsStrippedAndEverythingElseKept) {
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        ExifBlockSpec spec;
        spec.bigEndian = bigEndian;
        const std::vector<uint8_t> stripped = WithoutExifGps(BuildExifBlock(spec));
        const ExifSummary summary = SummarizeExif(stripped);
        EXPECT_FALSE(summary.gpsPresent);
        EXPECT_EQ(summary.make, "Apple");
        EXPECT_EQ(summary.model, "iPhone 12");
        EXPECT_EQ(summary.dateTaken, "2021:07:04 10:20:30");
        EXPECT_EQ(summary.orientation, 6);
    }
    ExifBlockSpec noGps;
    noGps.gps = false;
    const std::vector<uint8_t> original = BuildExifBlock(noGps);
    EXPECT_EQ(WithoutExifGps(original), original);
}

TEST(Exif, NotTiffIsRefused) {
    EXPECT_THROW(SummarizeExif({}), ExifError);
    // The TIFF header must come first here; skipping an "Exif\0\0" prefix is left to
    // TiffFromHeifExifItem.
    EXPECT_THROW(SummarizeExif({'E', 'x', 'i', 'f', 0, 0, 'I', 'I'}), ExifError);
    EXPECT_THROW(WithExifOrientation({'I', 'I', 42}, 1), ExifError);
}

// Damaged blocks must never crash or hang: every cut of a valid block, and every byte of it bent,
// either reads or is refused with ExifError.
TEST(Exif, DamagedBlocksAreReadOrRefused) {
    const std::vector<uint8_t> original = BuildExifBlock({});
    // ExifError is the one exception caught, so any other type escapes and fails the test.
    auto exercise = [](const std::vector<uint8_t>& block) {
        try {
            SummarizeExif(block);
            WithExifOrientation(block, 1);
            WithoutExifGps(block);
        } catch (const ExifError&) {
        }
    };
    for (std::size_t size = 0; size < original.size(); ++size) {
        exercise(std::vector<uint8_t>(original.begin(), original.begin() + std::ptrdiff_t(size)));
    }
    for (std::size_t at = 0; at < original.size(); ++at) {
        std::vector<uint8_t> bent = original;
        // Flipping all bits throws counts and offsets far off: the IFD0 offset 8 becomes 247,
        // beyond the 158 bytes of the block.
        bent[at] ^= 0xff;
        exercise(bent);
    }
}

}  // namespace
}  // namespace Tessellix::Metadata
