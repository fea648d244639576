/*
 * Checks the PNG writer mostly by reading its files back with plain libpng calls, so that an error
 * shared by the project's reader and writer cannot hide. ReadRaw opens a file and owns the libpng
 * structures, while ReadRawPng does the calls that may fail and fills the result. The tests
 * compare samples, byte order, profiles and whole files across thread counts. They also cover
 * refused input, for the writer as well as for the project's reader.
 */
#include "App/Formats/PngWriter.h"

#include <png.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Formats/PngReader.h"
#include "App/Image/ImageError.h"
#include "tests/App/Image/ImageTestSupport.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Formats {
namespace {

// What libpng itself reads from a file: the layout, the raw samples (16-bit in file order) and iCCP.
struct RawPng {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    // No PNG colour type is negative, so a file that could not be read cannot match an expected
    // type by accident.
    int colorType = -1;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<uint8_t> icc;
};

// A libpng error jumps back to the setjmp below and returns false. The sample buffers belong to
// the caller's raw, so the jump does not skip their destructors, and the caller releases the
// libpng structures on both paths.
bool ReadRawPng(FILE* file, png_structp png, png_infop info, RawPng& raw) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    raw.width = png_get_image_width(png, info);
    raw.height = png_get_image_height(png, info);
    raw.bitDepth = png_get_bit_depth(png, info);
    raw.colorType = png_get_color_type(png, info);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    // The profile pointer refers to memory owned by info, so the bytes are copied before ReadRaw
    // destroys it. Without an iCCP chunk the call returns 0 and icc stays empty.
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length) != 0) {
        raw.icc.assign(profile, profile + length);
    }
    // No libpng transformation is requested, so a row has its stored size and 16-bit samples keep
    // the file's byte order.
    raw.rows.assign(raw.height, std::vector<uint8_t>(png_get_rowbytes(png, info)));
    for (auto& row : raw.rows) {
        png_read_row(png, row.data(), nullptr);
    }
    // Reads on through the closing chunk, so damage after the last row also makes the read fail.
    png_read_end(png, info);
    return true;
}

RawPng ReadRaw(const std::string& path) {
    RawPng raw;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        ADD_FAILURE() << "cannot open " << path;
        return raw;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // A non-fatal check lets the cleanup below run after a failed read.
    EXPECT_TRUE(ReadRawPng(file, png, info, raw)) << path;
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return raw;
}

class PngWriterTest : public ::testing::Test {
protected:
    void TearDown() override { ::unlink(m_path.c_str()); }
    std::string m_path = Image::Fixtures::TempPath("writer.png");
};

TEST_F(PngWriterTest, EightBitRgbAndGrayReadBackExactly) {
    for (int channels : {3, 1}) {
        const Image::RgbImage image = Image::Fixtures::GradientImage(67, 41, channels, 8);
        WritePngFile(image, m_path);
        const RawPng raw = ReadRaw(m_path);
        EXPECT_EQ(raw.colorType, channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY);
        EXPECT_EQ(raw.bitDepth, 8);
        ASSERT_EQ(raw.height, image.Height());
        ASSERT_EQ(raw.width, image.Width());
        for (uint32_t y = 0; y < image.Height(); ++y) {
            ASSERT_EQ(0, std::memcmp(raw.rows[y].data(), image.Row(y), image.RowBytes())) << "row " << y;
        }
        const Image::RgbImage back = ReadPngFile(m_path);
        EXPECT_EQ(Image::Fixtures::Psnr(image, back), 99.0);
    }
}

TEST_F(PngWriterTest, SixteenBitSamplesAreBigEndianInTheFile) {
    Image::RgbImage image(2, 1, 3, 16);
    const uint16_t samples[6] = {0x0102, 0xfffe, 0, 65535, 0x8000, 0x00ff};
    // The samples are copied in the machine's own byte order; putting the high byte first is the
    // writer's work. Values such as 0x0102 would expose a missing swap.
    std::memcpy(image.Row16(0), samples, sizeof(samples));
    WritePngFile(image, m_path, PngOptions{9, {}});
    const RawPng raw = ReadRaw(m_path);
    EXPECT_EQ(raw.bitDepth, 16);
    ASSERT_EQ(raw.rows.size(), 1u);
    ASSERT_EQ(raw.rows[0].size(), 12u);
    for (int i = 0; i < 6; ++i) {
        // Joins two file bytes with the high one first: 0x01 and 0x02 give 0x0102.
        EXPECT_EQ(raw.rows[0][2 * i] << 8 | raw.rows[0][2 * i + 1], samples[i]) << i;
    }
    // The encoder's reader narrows 16-bit samples to 8 bits.
    const Image::RgbImage narrowed = ReadPngFile(m_path);
    EXPECT_EQ(narrowed.BitDepth(), 8);
    EXPECT_EQ(narrowed.Row(0)[3], 255);
    EXPECT_EQ(narrowed.Row(0)[2], 0);
}

TEST_F(PngWriterTest, RowsCompressedInManyBandsJoinIntoOneValidStream) {
    for (int depth : {8, 16}) {
        // Several strips of at least 256 KiB of rows each.
        const Image::RgbImage image = Image::Fixtures::GradientImage(300, 1200, 3, depth);
        // At 8 bits the rows hold 300 * 3 * 1200 = 1080000 bytes, enough for at most four strips
        // of 256 KiB, so seven threads outnumber the strips.
        for (unsigned threads : {1u, 7u}) {
            PngOptions options;
            options.threads = threads;
            WritePngFile(image, m_path, options);
            const RawPng raw = ReadRaw(m_path);
            ASSERT_EQ(raw.rows.size(), image.Height());
            for (uint32_t y = 0; y < image.Height(); ++y) {
                for (std::size_t i = 0; i < image.RowBytes(); ++i) {
                    // In a 16-bit row, even byte positions hold the high half of sample i / 2 and
                    // odd ones the low half, whatever the machine's byte order.
                    const uint32_t expected =
                        depth == 8 ? image.Row(y)[i]
                                   : (i % 2 == 0 ? image.Row16(y)[i / 2] >> 8 : image.Row16(y)[i / 2] & 0xff);
                    ASSERT_EQ(raw.rows[y][i], expected)
                        << "depth " << depth << " threads " << threads << " row " << y;
                }
            }
        }
    }
}

// A photo pipeline compares outputs by their bytes: the strips must not follow the machine.
TEST_F(PngWriterTest, OnePictureGivesOneFileWhateverTheThreads) {
    const Image::RgbImage image = Image::Fixtures::GradientImage(300, 1200, 3, 8);
    std::vector<unsigned char> first;
    for (unsigned threads : {1u, 2u, 8u}) {
        PngOptions options;
        options.threads = threads;
        WritePngFile(image, m_path, options);
        const std::vector<unsigned char> bytes = Tessellix::Test::ReadBinaryFile(m_path);
        if (first.empty()) {
            first = bytes;
        }
        // The first file becomes the reference for the later thread counts. Comparing inside
        // EXPECT_TRUE keeps a failure from printing both files.
        EXPECT_TRUE(bytes == first) << threads << " threads";
    }
}

TEST_F(PngWriterTest, IccProfileIsEmbedded) {
    const std::vector<uint8_t> icc = Image::Fixtures::SampleIccProfile(false);
    WritePngFile(Image::Fixtures::GradientImage(8, 8, 3, 8), m_path, PngOptions{2, icc});
    EXPECT_EQ(ReadRaw(m_path).icc, icc);
}

TEST_F(PngWriterTest, ProfileUnfitForThePictureIsLeftOut) {
    // A gray profile on an RGB picture: the picture is still written, without iCCP.
    WritePngFile(Image::Fixtures::GradientImage(8, 8, 3, 8), m_path,
                 PngOptions{2, Image::Fixtures::SampleIccProfile(true)});
    const RawPng raw = ReadRaw(m_path);
    // The width is 0 in an unread RawPng, so this check shows that the empty profile comes from a
    // real picture and not from a failed read.
    EXPECT_EQ(raw.width, 8u);
    EXPECT_TRUE(raw.icc.empty());
}

TEST_F(PngWriterTest, RefusesBadLevelAndLeavesNoFile) {
    // Compression levels end at 9, so 10 must be refused, and the check below requires that no
    // file is left at the path.
    EXPECT_THROW(WritePngFile(Image::Fixtures::GradientImage(4, 4, 3, 8), m_path, PngOptions{10, {}}),
                 Image::ImageError);
    EXPECT_NE(::access(m_path.c_str(), F_OK), 0);
}

TEST(PngReader, RefusesFilesThatAreNotPng) {
    const std::string path = Image::Fixtures::TempPath("not.png");
    Image::Fixtures::WriteTextFile(path, "\x89PNG\r\n\x1a\n but then nothing sensible");
    EXPECT_THROW(ReadPngFile(path), Image::ImageError);
    ::unlink(path.c_str());
    // The file is gone by now, so this second call checks that a path that cannot be opened raises
    // the same error type as bad content.
    EXPECT_THROW(ReadPngFile(path), Image::ImageError);
}

}  // namespace
}  // namespace Tessellix::Formats
