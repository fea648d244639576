/*
 * Checks that a JPEG coded in strips equals the same picture coded in one pass. One test writes
 * both files and compares decoded rows, then counts restart markers against the strip plan;
 * another compares file bytes over thread counts; the last checks the plan's arithmetic on its
 * own. SinglePass supplies the yardstick by giving CompressJpegStrip the full height, with
 * WriteAllRows as its row callback.
 */
#include "App/Formats/JpegStrips.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Formats/JpegReader.h"
#include "App/Formats/JpegWriter.h"
#include "tests/App/Image/ImageTestSupport.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Formats {
namespace {

std::vector<unsigned char> FileBytes(const std::string& path) {
    return Tessellix::Test::ReadBinaryFile(path);
}

// Counts RST0 to RST7 (0xd0 to 0xd7 behind 0xff). Coded data puts a zero behind a 0xff of its own,
// so there the pair can only be a marker; header bytes are scanned too.
std::size_t RestartMarkers(const std::vector<unsigned char>& jpeg) {
    std::size_t count = 0;
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
        count += jpeg[i] == 0xff && jpeg[i + 1] >= 0xd0 && jpeg[i + 1] <= 0xd7 ? 1 : 0;
    }
    return count;
}

// The whole picture coded in one pass, the yardstick of the strips.
void WriteAllRows(jpeg_compress_struct& cinfo, void* context) {
    const Image::RgbImage& image = *static_cast<const Image::RgbImage*>(context);
    // jpeg_write_scanlines advances next_scanline, which ends the loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPLE*>(image.Row(cinfo.next_scanline));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
}

std::vector<unsigned char> SinglePass(const Image::RgbImage& image, const JpegOptions& options) {
    JpegRowSource source;
    source.components = image.Channels();
    source.colourSpace = image.Channels() == 1 ? JCS_GRAYSCALE : JCS_RGB;
    source.writeRows = WriteAllRows;
    // The source only borrows the picture; WriteAllRows puts back the const cast away here.
    source.context = const_cast<Image::RgbImage*>(&image);
    return CompressJpegStrip(image.Width(), image.Height(), source, options, true, "single.jpg");
}

TEST(JpegStrips, StripsDecodeToTheSinglePassPicture) {
    const struct {
        uint32_t width;
        uint32_t height;
        int channels;
    } cases[] = {{301, 700, 3}, {640, 1000, 1}, {4000, 97, 3}, {17, 33, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" +
                     std::to_string(c.channels));
        const Image::RgbImage image = Image::Fixtures::GradientImage(c.width, c.height, c.channels, 8);
        const std::string single = Tessellix::Test::ScratchPath("single.jpg");
        const std::string strips = Tessellix::Test::ScratchPath("strips.jpg");
        JpegOptions options;
        options.threads = 7;
        options.icc = Image::Fixtures::SampleIccProfile(c.channels == 1);
        const std::vector<unsigned char> pass = SinglePass(image, options);
        std::ofstream(single, std::ios::binary)
            .write(reinterpret_cast<const char*>(pass.data()), static_cast<std::streamsize>(pass.size()));
        WriteJpegFile(image, strips, options);
        const Image::RgbImage expected = ReadJpegFile(single);
        const Image::RgbImage actual = ReadJpegFile(strips);
        ASSERT_EQ(actual.Width(), c.width);
        ASSERT_EQ(actual.Height(), c.height);
        // Strips may change how the data is coded but not a single decoded sample, so rows must
        // match exactly, not closely.
        for (uint32_t y = 0; y < c.height; ++y) {
            ASSERT_EQ(std::memcmp(expected.Row(y), actual.Row(y), expected.RowBytes()), 0) << "row " << y;
        }
        // A grey MCU is 8 pixels wide and a colour one 16 here; a width of 301 in colour rounds up
        // to (301 + 15) / 16 = 19 columns.
        const uint32_t mcu = c.channels == 1 ? 8 : 16;
        const JpegStripPlan plan = PlanJpegStrips(c.height, mcu, (c.width + mcu - 1) / mcu, image.RowBytes());
        // One marker stands between neighbouring strips: 301x700 in colour is cut into 288, 288
        // and 124 rows, so 3 strips have 2 markers.
        EXPECT_EQ(RestartMarkers(FileBytes(strips)), plan.count - 1);
        EXPECT_EQ(RestartMarkers(FileBytes(single)), 0u);
        std::remove(single.c_str());
        std::remove(strips.c_str());
    }
}

// A photo pipeline compares outputs by their bytes: the strips must not follow the machine.
TEST(JpegStrips, OnePictureGivesOneFileWhateverTheThreads) {
    const Image::RgbImage image = Image::Fixtures::GradientImage(640, 1200, 3, 8);
    const std::string path = Tessellix::Test::ScratchPath("threads.jpg");
    std::vector<unsigned char> first;
    for (unsigned threads : {1u, 2u, 8u}) {
        JpegOptions options;
        options.threads = threads;
        WriteJpegFile(image, path, options);
        const std::vector<unsigned char> bytes = FileBytes(path);
        if (first.empty()) {
            first = bytes;
            // Without a marker the picture would be one strip, and equal files would prove little
            // about threads.
            EXPECT_GT(RestartMarkers(bytes), 0u);
        }
        EXPECT_TRUE(bytes == first) << threads << " threads";
    }
    std::remove(path.c_str());
}

// For the phone photo a 32nd of the input is 94.5 rows, cut down to 80, a multiple of the 16-row
// MCU; 3024 / 80 rounds up to 38 strips. In the last case two MCU rows would be 80000 MCUs, beyond
// the 65535 a restart interval can hold.
TEST(JpegStrips, PlansWholeMcuRowsWithinARestartInterval) {
    const struct {
        uint32_t height;
        uint32_t mcuColumns;
        std::size_t rowBytes;
        uint32_t stripRows;
        std::size_t count;
    } cases[] = {
        {3024, 252, 4032 * 3, 80, 38},          // a phone photo: a 32nd of its input a strip
        {700, 19, 301 * 3, 288, 3},             // small: 256 KiB of input a strip at least
        {40, 3, 48 * 3, 40, 1},                 // smaller than one strip: one pass
        {12240, 1020, 16320 * 3, 80, 153},      // wide: 4 MiB of input a strip at most
        {16, 5, 80 * 3, 16, 1},                 // a single MCU row
        {100000, 40000, 640000 * 3, 16, 6250},  // the restart interval allows one MCU row
    };
    for (const auto& c : cases) {
        const JpegStripPlan plan = PlanJpegStrips(c.height, 16, c.mcuColumns, c.rowBytes);
        EXPECT_EQ(plan.stripRows, c.stripRows) << c.height << " rows";
        EXPECT_EQ(plan.count, c.count) << c.height << " rows";
    }
}

}  // namespace
}  // namespace Tessellix::Formats
