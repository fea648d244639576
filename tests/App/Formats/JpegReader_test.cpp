#include "App/Formats/JpegReader.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Formats/JpegWriter.h"
#include "App/Formats/OutputMetadata.h"
#include "App/Image/ImageError.h"
#include "tests/App/Image/ImageTestSupport.h"
#include "tests/App/Metadata/ExifBlocks.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Formats {
namespace {

class JpegReaderTest : public ::testing::Test {
protected:
    void TearDown() override { ::unlink(m_path.c_str()); }

    // The file with an APP2 segment of `payload` put right after its SOI marker.
    void InsertApp2(const std::vector<uint8_t>& payload) {
        std::vector<unsigned char> bytes = ::Tessellix::Test::ReadBinaryFile(m_path);
        std::vector<unsigned char> segment = {0xff, 0xe2,
                                              static_cast<unsigned char>((payload.size() + 2) >> 8),
                                              static_cast<unsigned char>(payload.size() + 2)};
        segment.insert(segment.end(), payload.begin(), payload.end());
        bytes.insert(bytes.begin() + 2, segment.begin(), segment.end());
        Image::Fixtures::WriteTextFile(m_path, std::string(bytes.begin(), bytes.end()));
    }

    std::string m_path = Image::Fixtures::TempPath("jpeg-reader.jpg");
};

// A file cut inside its coded data (or with its data damaged) is refused: libjpeg would fill the
// rest of the picture in gray and only warn.
TEST_F(JpegReaderTest, RefusesCodedDataCutShortOrDamaged) {
    WriteJpegFile(Image::Fixtures::GradientImage(64, 48, 3, 8), m_path, JpegOptions{});
    const std::vector<unsigned char> whole = ::Tessellix::Test::ReadBinaryFile(m_path);
    ASSERT_NO_THROW(ReadJpegPicture(m_path));
    std::vector<unsigned char> damaged = whole;
    // A marker in the middle of the entropy-coded data.
    damaged[damaged.size() * 3 / 4] = 0xff;
    damaged[damaged.size() * 3 / 4 + 1] = 0xd0;
    for (const std::vector<unsigned char>& bytes :
         {std::vector<unsigned char>(whole.begin(), whole.begin() + whole.size() * 3 / 4), damaged}) {
        Image::Fixtures::WriteTextFile(m_path, std::string(bytes.begin(), bytes.end()));
        try {
            ReadJpegPicture(m_path);
            ADD_FAILURE() << "a damaged file of " << bytes.size() << " bytes was read";
        } catch (const Image::ImageError& error) {
            EXPECT_NE(std::string(error.what()).find(m_path + ": cannot read JPEG: "), std::string::npos)
                << error.what();
        }
    }
}

// A frame header may claim any size: one the coded data cannot cover (every block's DC takes at
// least a bit of Huffman code) is refused before memory is taken for the picture.
TEST_F(JpegReaderTest, RefusesAPictureSizeTheFileCannotHold) {
    WriteJpegFile(Image::Fixtures::GradientImage(64, 48, 3, 8), m_path, JpegOptions{});
    std::vector<unsigned char> bytes = ::Tessellix::Test::ReadBinaryFile(m_path);
    std::size_t frame = 2;
    while (frame + 9 < bytes.size() && !(bytes[frame] == 0xff && bytes[frame + 1] == 0xc0)) {
        ++frame;
    }
    ASSERT_LT(frame + 9, bytes.size());
    for (std::size_t at : {frame + 5, frame + 7}) {  // height, then width: 8000
        bytes[at] = 0x1f;
        bytes[at + 1] = 0x40;
    }
    Image::Fixtures::WriteTextFile(m_path, std::string(bytes.begin(), bytes.end()));
    try {
        ReadJpegPicture(m_path);
        ADD_FAILURE() << "a picture of 8000x8000 was read from " << bytes.size() << " bytes";
    } catch (const Image::ImageError& error) {
        EXPECT_EQ(std::string(error.what()), m_path + ": cannot read JPEG: its " +
                                                 std::to_string(bytes.size()) +
                                                 " bytes cannot hold a picture of 8000x8000");
    }
}

// Arithmetic coding in several scans (progressive, SOF10) makes libjpeg take memory for every
// coefficient of the picture before it reads a scan, and arithmetic-coded data says little about
// the picture's size: this 157-byte file (found by fuzzing) claims 64265x10753 and took 3 GB.
TEST_F(JpegReaderTest, RefusesAnArithmeticPictureOfSeveralScansTooLargeToHoldWhole) {
    const std::vector<unsigned char> bytes = {
        0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x30, 0x15, 0x01, 0x00, 0x30, 0x60, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x08, 0x06, 0x06, 0x07, 0x06, 0x05, 0x08,
        0x07, 0x07, 0x07, 0x09, 0x09, 0x08, 0x0a, 0x0c, 0x14, 0x0d, 0x0c, 0x0b, 0x0b, 0x0c, 0x19, 0x12,
        0x13, 0x0f, 0x14, 0x13, 0x1a, 0x1f, 0x9e, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x27, 0x1a, 0x1c,
        0x1c, 0x26, 0x1d, 0x01, 0x20, 0x20, 0x22, 0x2c, 0x23, 0x1c, 0x1c, 0x28, 0x37, 0x29, 0x2c, 0x30,
        0x31, 0x14, 0x34, 0x34, 0x1f, 0x27, 0x39, 0x3d, 0x7e, 0x32, 0x3c, 0x2e, 0x33, 0x34, 0x32, 0xff,
        0xca, 0x00, 0x0b, 0x08, 0x2a, 0x01, 0xfb, 0x09, 0x01, 0x01, 0x11, 0x00, 0xff, 0xc4, 0x00, 0x15,
        0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x04, 0x05, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0x3d, 0x7f, 0xff,
        0x00, 0x03, 0x01, 0x00, 0x00, 0x00, 0xc0, 0xef, 0x57, 0x31, 0xff, 0xff, 0xd9,
    };
    Image::Fixtures::WriteTextFile(m_path, std::string(bytes.begin(), bytes.end()));
    try {
        ReadJpegPicture(m_path);
        ADD_FAILURE() << "a picture of 64265x10753 was read from " << bytes.size() << " bytes";
    } catch (const Image::ImageError& error) {
        EXPECT_EQ(std::string(error.what()),
                  m_path +
                      ": cannot read JPEG: a 64265x10753 picture coded arithmetically in several scans "
                      "is held whole while it is read, more than the 256 MB this reader allows");
    }
}

// Each scan of a progressive file passes over the whole picture again, so a small file of many
// scans keeps the decoder busy without end; honest encoders write a few dozen at most.
TEST_F(JpegReaderTest, RefusesAProgressiveFileOfTooManyScans) {
    const std::vector<unsigned char> progressive = ::Tessellix::Test::ReadBinaryFile(
        std::string(TESSELLIX_SOURCE_DIR) + "/fuzz/seeds/jpeg/gray_progressive.jpg");
    ASSERT_GT(progressive.size(), 4u);
    // The first scan (DC, which needs no earlier scan), up to the marker behind its coded data.
    std::size_t start = 2;
    while (start + 1 < progressive.size() &&
           !(progressive[start] == 0xff && progressive[start + 1] == 0xda)) {
        ++start;
    }
    std::size_t end = start + 2;
    while (end + 1 < progressive.size() && !(progressive[end] == 0xff && progressive[end + 1] != 0 &&
                                             (progressive[end + 1] < 0xd0 || progressive[end + 1] > 0xd7))) {
        ++end;
    }
    ASSERT_LT(end + 1, progressive.size());
    const std::vector<unsigned char> scan(progressive.begin() + static_cast<std::ptrdiff_t>(start),
                                          progressive.begin() + static_cast<std::ptrdiff_t>(end));
    std::vector<unsigned char> bytes(progressive.begin(), progressive.end() - 2);
    for (int copy = 0; copy < 600; ++copy) {
        bytes.insert(bytes.end(), scan.begin(), scan.end());
    }
    bytes.push_back(0xff);
    bytes.push_back(0xd9);
    Image::Fixtures::WriteTextFile(m_path, std::string(progressive.begin(), progressive.end()));
    ASSERT_NO_THROW(ReadJpegPicture(m_path));
    Image::Fixtures::WriteTextFile(m_path, std::string(bytes.begin(), bytes.end()));
    try {
        ReadJpegPicture(m_path);
        ADD_FAILURE() << "a file of over 600 scans was read";
    } catch (const Image::ImageError& error) {
        EXPECT_EQ(std::string(error.what()), m_path + ": cannot read JPEG: it has more than 500 scans");
    }
}

// EXIF and XMP from their APP1 segments; an ICC profile too large for one APP2 segment is put
// back together from its chunks.
TEST_F(JpegReaderTest, KeepsExifXmpAndAChunkedProfile) {
    Metadata::ImageMetadata metadata;
    metadata.exif = ::Tessellix::Test::BuildExifBlock({});
    metadata.xmp = {'<', 'x', ':', 'x', 'm', 'p', 'm', 'e', 't', 'a', '/', '>'};
    std::vector<std::string> warnings;
    JpegOptions options;
    options.markers = Formats::JpegMetadataMarkers(metadata, warnings);
    options.icc = Image::Fixtures::SampleIccProfile(false);
    // Over 65519 bytes: two APP2 chunks. The header's size field follows the new length.
    options.icc.resize(150000, 7);
    Image::Fixtures::PutBigEndian32(options.icc, 0, static_cast<uint32_t>(options.icc.size()));
    WriteJpegFile(Image::Fixtures::GradientImage(40, 30, 3, 8), m_path, options);
    const InputPicture picture = ReadJpegPicture(m_path);
    ASSERT_TRUE(picture.rgb.has_value());
    EXPECT_EQ(picture.rgb->Width(), 40u);
    EXPECT_EQ(picture.metadata.exif, metadata.exif);
    EXPECT_EQ(picture.metadata.xmp, metadata.xmp);
    EXPECT_EQ(picture.metadata.icc, options.icc);
}

TEST_F(JpegReaderTest, InconsistentProfileChunksAreRefusedNamingTheFile) {
    const auto chunk = [](uint8_t sequence, uint8_t count) {
        std::vector<uint8_t> payload(12 + 2 + 16, 0x55);
        std::memcpy(payload.data(), "ICC_PROFILE", 12);  // with its terminating zero
        payload[12] = sequence;
        payload[13] = count;
        return payload;
    };
    const std::vector<std::vector<uint8_t>> bad[] = {
        {chunk(1, 2)},               // one chunk of two missing
        {chunk(0, 1)},               // chunks count from 1
        {chunk(1, 2), chunk(1, 2)},  // the same chunk twice
        {chunk(1, 2), chunk(2, 3)},  // the count changes
    };
    for (std::size_t i = 0; i < sizeof(bad) / sizeof(bad[0]); ++i) {
        WriteJpegFile(Image::Fixtures::GradientImage(16, 16, 3, 8), m_path, JpegOptions{});
        for (auto it = bad[i].rbegin(); it != bad[i].rend(); ++it) {
            InsertApp2(*it);
        }
        try {
            ReadJpegPicture(m_path);
            ADD_FAILURE() << "case " << i << " was read";
        } catch (const Image::ImageError& error) {
            EXPECT_NE(std::string(error.what()).find(m_path), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace Tessellix::Formats
