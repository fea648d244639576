/*
 * Writes generated pictures as JPEG and checks them by reading them back: lossy pixels by PSNR,
 * quality by file size, profiles byte for byte. Profiles are read through libjpeg directly,
 * EmbeddedIcc owning the file and decoder while ReadIcc makes the calls that can fail. The grey
 * plane test needs no file, comparing encoded bytes in memory, and the last test turns to the
 * reader's refusals.
 */
#include "App/Formats/JpegWriter.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Formats/JpegError.h"
#include "App/Formats/JpegReader.h"
#include "App/Image/ImageError.h"
#include "tests/App/Image/ImageTestSupport.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Formats {
namespace {

// The ICC profile that libjpeg-turbo reassembles from the file's APP2 markers.
bool ReadIcc(jpeg_decompress_struct& cinfo, FILE* file, std::vector<uint8_t>& icc) {
    JpegErrorManager& errors = *reinterpret_cast<JpegErrorManager*>(cinfo.err);
    // Must be set before the first libjpeg call, as errors jump back here; the caller still
    // destroys the decoder and closes the file.
    if (setjmp(errors.jump) != 0) {
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    // Has to come before jpeg_read_header, which otherwise skips APP2 segments; 0xffff keeps each
    // one whole.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xffff);
    jpeg_read_header(&cinfo, TRUE);
    JOCTET* data = nullptr;
    unsigned int length = 0;
    // The library allocates the buffer with malloc and leaves it to the caller to free. Without a
    // profile icc stays empty and the result is still true.
    if (jpeg_read_icc_profile(&cinfo, &data, &length)) {
        icc.assign(data, data + length);
        std::free(data);
    }
    return true;
}

std::vector<uint8_t> EmbeddedIcc(const std::string& path) {
    std::vector<uint8_t> icc;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        ADD_FAILURE() << "cannot open " << path;
        return icc;
    }
    JpegErrorManager errors;
    // Zeroed so that jpeg_destroy_decompress is valid even if creating the decoder fails.
    jpeg_decompress_struct cinfo = {};
    cinfo.err = InitJpegErrors(errors);
    EXPECT_TRUE(ReadIcc(cinfo, file, icc)) << errors.message;
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return icc;
}

class JpegWriterTest : public ::testing::Test {
protected:
    void TearDown() override { ::unlink(m_path.c_str()); }
    std::string m_path = Image::Fixtures::TempPath("writer.jpg");
};

TEST_F(JpegWriterTest, RgbAndGrayReadBackClose) {
    for (int channels : {3, 1}) {
        const Image::RgbImage image = Image::Fixtures::GradientImage(97, 61, channels, 8);
        WriteJpegFile(image, m_path);
        const Image::RgbImage back = ReadJpegFile(m_path);
        EXPECT_EQ(back.Channels(), channels);
        EXPECT_GT(Image::Fixtures::Psnr(image, back), 38.0) << channels << " channels";
    }
}

TEST_F(JpegWriterTest, SixteenBitPicturesAreNarrowed) {
    const Image::RgbImage deep = Image::Fixtures::GradientImage(40, 30, 3, 16);
    WriteJpegFile(deep, m_path, JpegOptions{95, {}});
    // Compared with the 8-bit gradient of the same size, so a wrong scaling of the samples would
    // lower the PSNR.
    EXPECT_GT(Image::Fixtures::Psnr(Image::Fixtures::GradientImage(40, 30, 3, 8), ReadJpegFile(m_path)),
              38.0);
}

TEST_F(JpegWriterTest, QualityChangesTheSize) {
    const Image::RgbImage image = Image::Fixtures::GradientImage(128, 128, 3, 8);
    WriteJpegFile(image, m_path, JpegOptions{20, {}});
    const std::size_t small = ::Tessellix::Test::ReadBinaryFile(m_path).size();
    WriteJpegFile(image, m_path, JpegOptions{98, {}});
    EXPECT_LT(small, ::Tessellix::Test::ReadBinaryFile(m_path).size());
}

TEST_F(JpegWriterTest, IccProfileIsEmbeddedEvenOverSeveralMarkers) {
    std::vector<uint8_t> icc = Image::Fixtures::SampleIccProfile(false);
    WriteJpegFile(Image::Fixtures::GradientImage(16, 16, 3, 8), m_path, JpegOptions{90, icc});
    EXPECT_EQ(EmbeddedIcc(m_path), icc);

    // Larger than one marker segment (65519 bytes of profile each).
    std::vector<uint8_t> large(150000);
    for (std::size_t i = 0; i < large.size(); ++i) {
        // The i >> 8 term keeps the pattern from repeating every 256 bytes, so swapped chunks
        // would show; 150000 bytes need three segments, 65519 + 65519 + 18962.
        large[i] = static_cast<uint8_t>(i * 31 + (i >> 8));
    }
    WriteJpegFile(Image::Fixtures::GradientImage(16, 16, 3, 8), m_path, JpegOptions{90, large});
    EXPECT_EQ(EmbeddedIcc(m_path), large);
}

TEST_F(JpegWriterTest, RefusesBadQualityAndLeavesNoFile) {
    for (int quality : {0, 101}) {
        EXPECT_THROW(
            WriteJpegFile(Image::Fixtures::GradientImage(4, 4, 3, 8), m_path, JpegOptions{quality, {}}),
            Image::ImageError);
        // This test wrote nothing to m_path before, so a file here would come from the refused
        // call.
        EXPECT_NE(::access(m_path.c_str(), F_OK), 0);
    }
}

// A grey plane coded through a table of values is byte for byte the JPEG of the picture those
// values make, strips and all (a tall picture codes in several), with a stride wider than its rows.
TEST(JpegWriter, AGreyPlaneThroughATableIsThePicturesJpeg) {
    const uint32_t width = 301, height = 2100, stride = 320;
    // The 19 bytes behind each 301-sample row keep 0xEE; an encoder that read them as picture
    // would give other bytes.
    std::vector<uint8_t> samples(std::size_t(stride) * height, 0xEE);
    std::array<uint8_t, 256> values{};
    for (int i = 0; i < 256; ++i) {
        // As 7 is odd the 256 values all differ (0 gives 255, 1 gives 248), so a table left unused
        // would show.
        values[i] = static_cast<uint8_t>(255 - (i * 7) % 256);
    }
    Image::RgbImage picture(width, height, 1, 8);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            samples[std::size_t(y) * stride + x] = static_cast<uint8_t>((x * 3 + y) ^ (y >> 3));
            picture.Row(y)[x] = values[samples[std::size_t(y) * stride + x]];
        }
    }
    const Image::PlaneView plane{samples.data(), stride, width, height};
    JpegOptions options;
    options.threads = 3;
    options.markers = {{0xE1, {'a', 'b', 'c'}}};
    const StripBytes expected = EncodeJpeg(picture, options, "picture");
    EXPECT_EQ(EncodeGreyJpeg(plane, values, options, "plane"), expected);
    options.threads = 1;
    EXPECT_EQ(EncodeGreyJpeg(plane, values, options, "plane"), expected);
}

TEST(JpegReader, RefusesFilesThatAreNotJpeg) {
    const std::string path = Image::Fixtures::TempPath("not.jpg");
    // Behind the SOI and APP0 markers the text is taken as the segment length: a space and a 't'
    // make 0x2074, 8308 bytes, far more than the file has.
    Image::Fixtures::WriteTextFile(path, "\xff\xd8\xff\xe0 truncated");
    EXPECT_THROW(ReadJpegFile(path), Image::ImageError);
    ::unlink(path.c_str());
    EXPECT_THROW(ReadJpegFile(path), Image::ImageError);
}

}  // namespace
}  // namespace Tessellix::Formats
