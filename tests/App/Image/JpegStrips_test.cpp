/*
 * Encodes the same gradient picture once with one thread and once with seven, and expects both
 * JPEG files to decode to identical samples. Restart markers counted in the raw file bytes show
 * that the threaded file really was split, in step with the strip plan. A table then checks the
 * planner by itself, with arithmetic for picture sizes that would be slow to encode.
 */
#include "App/Image/JpegStrips.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Image/JpegReader.h"
#include "App/Image/JpegWriter.h"
#include "tests/App/Image/ImageTestSupport.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Image {
namespace {

std::vector<unsigned char> FileBytes(const std::string& path) {
    return Tessellix::Test::ReadBinaryFile(path);
}

// Inside entropy-coded data a 0xff sample byte is followed by a stuffed zero, so 0xff with 0xd0 to
// 0xd7 after it there is an RST marker. Testing i + 1 against the size keeps an empty file from
// wrapping the unsigned bound.
std::size_t RestartMarkers(const std::vector<unsigned char>& jpeg) {
    std::size_t count = 0;
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
        count += jpeg[i] == 0xff && jpeg[i + 1] >= 0xd0 && jpeg[i + 1] <= 0xd7 ? 1 : 0;
    }
    return count;
}

TEST(JpegStrips, StripsDecodeToTheSinglePassPicture) {
    const struct {
        uint32_t width;
        uint32_t height;
        int channels;
    } cases[] = {{301, 700, 3}, {64, 1000, 1}, {1000, 97, 3}, {17, 33, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" +
                     std::to_string(c.channels));
        const RgbImage image = Fixtures::GradientImage(c.width, c.height, c.channels, 8);
        const std::string single = Tessellix::Test::ScratchPath("single.jpg");
        const std::string strips = Tessellix::Test::ScratchPath("strips.jpg");
        JpegOptions options;
        options.threads = 1;
        WriteJpegFile(image, single, options);
        options.threads = 7;
        // The profile must match the picture's colour space, gray for one channel. The single-pass
        // file gets none, so the comparison also shows that the profile leaves the samples alone.
        options.icc = Fixtures::SampleIccProfile(c.channels == 1);
        WriteJpegFile(image, strips, options);
        const RgbImage expected = ReadJpegFile(single);
        const RgbImage actual = ReadJpegFile(strips);
        ASSERT_EQ(actual.Width(), c.width);
        ASSERT_EQ(actual.Height(), c.height);
        for (uint32_t y = 0; y < c.height; ++y) {
            // Decoded is compared with decoded, not with the source, so JPEG loss cancels out and
            // exact equality can be asked for.
            ASSERT_EQ(std::memcmp(expected.Row(y), actual.Row(y), expected.RowBytes()), 0) << "row " << y;
        }
        const JpegStripPlan plan = PlanJpegStrips(c.height, c.channels == 1 ? 8 : 16, 1, image.RowBytes(), 7);
        // Markers stand between strips: a plan of 3 strips gives 2.
        EXPECT_EQ(RestartMarkers(FileBytes(strips)), plan.count - 1);
        EXPECT_EQ(RestartMarkers(FileBytes(single)), 0u);
        std::remove(single.c_str());
        std::remove(strips.c_str());
    }
}

TEST(JpegStrips, PlansWholeMcuRowsWithinARestartInterval) {
    const struct {
        uint32_t height;
        uint32_t mcuColumns;
        std::size_t rowBytes;
        unsigned threads;
        uint32_t stripRows;
        std::size_t count;
    } cases[] = {
        {3024, 252, 4032 * 3, 10, 160, 19},        // a phone photo: two strips a thread
        {3024, 252, 4032 * 3, 1, 3024, 1},         // one thread: one pass
        {40, 3, 48 * 3, 8, 16, 3},                 // small: one MCU row a strip at least
        {12240, 1020, 16320 * 3, 16, 80, 153},     // wide: 4 MB of input a strip at most
        {16, 5, 80 * 3, 8, 16, 1},                 // a single MCU row
        {100000, 40000, 640000 * 3, 4, 16, 6250},  // the restart interval allows one MCU row
    };
    for (const auto& c : cases) {
        const JpegStripPlan plan = PlanJpegStrips(c.height, 16, c.mcuColumns, c.rowBytes, c.threads);
        EXPECT_EQ(plan.stripRows, c.stripRows) << c.height << " rows";
        EXPECT_EQ(plan.count, c.count) << c.height << " rows";
    }
}

}  // namespace
}  // namespace Tessellix::Image
