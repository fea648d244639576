/*
 * Checks the PNG reader on files made in three ways: raw layouts written straight through libpng,
 * pictures from the project's own writer, and written files whose bytes are then cut or patched.
 * Good files must return their samples, alpha plane and metadata unchanged, while damaged ones
 * must raise an ImageError that names the file. Patched headers get a fresh checksum so that the
 * claimed size is what the reader refuses. The largest claim is tested in a child process with
 * limited address space, which shows that no row memory is requested first.
 */
#include "App/Formats/PngReader.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "App/Formats/OutputMetadata.h"
#include "App/Formats/PngWriter.h"
#include "App/Image/ImageError.h"
#include "tests/App/Formats/RawPng.h"
#include "tests/App/Image/ImageTestSupport.h"
#include "tests/App/Metadata/ExifBlocks.h"
#include "tests/Support/ResidentMemory.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Formats {
namespace {

// Tests in this fixture write to one path, which is removed after each test even when an assertion
// has ended it early.
class PngReaderTest : public ::testing::Test {
protected:
    void TearDown() override { ::unlink(m_path.c_str()); }
    std::string m_path = Image::Fixtures::TempPath("png-reader.png");
};

// A sample of a pixel after the reader's expansion, as a value of `bitDepth` bits.
uint32_t SampleOf(const Image::RgbImage& image, uint32_t x, uint32_t y, int channel) {
    // Row16 is indexed in samples and not bytes, so the same index expression serves both depths.
    return image.BitDepth() == 16 ? image.Row16(y)[x * image.Channels() + channel]
                                  : image.Row(y)[x * image.Channels() + channel];
}

// Describes one stored layout and what reading must make of it. colourChannels leaves alpha out,
// so the stored rows have one channel more when alpha is set.
struct LayoutCase {
    const char* name;
    int colorType;
    int bitDepth;
    bool interlaced;
    int colourChannels;  // after reading
    bool alpha;
    int readDepth;
};

// Every stored layout reads back sample for sample, alpha split off into its own plane.
TEST_F(PngReaderTest, EveryLayoutKeepsItsSamplesDepthAndAlpha) {
    const LayoutCase cases[] = {
        {"gray8", PNG_COLOR_TYPE_GRAY, 8, false, 1, false, 8},
        {"gray16", PNG_COLOR_TYPE_GRAY, 16, false, 1, false, 16},
        {"gray+alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, 1, true, 8},
        {"rgb8", PNG_COLOR_TYPE_RGB, 8, true, 3, false, 8},
        {"rgb16", PNG_COLOR_TYPE_RGB, 16, false, 3, false, 16},
        {"rgba8 interlaced", PNG_COLOR_TYPE_RGBA, 8, true, 3, true, 8},
        {"rgba16", PNG_COLOR_TYPE_RGBA, 16, false, 3, true, 16},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixtures::RawPng png;
        png.width = 13;
        png.height = 7;
        png.colorType = c.colorType;
        png.bitDepth = c.bitDepth;
        png.interlaced = c.interlaced;
        const int channels = c.colourChannels + (c.alpha ? 1 : 0);
        const int bytes = c.bitDepth / 8;
        // Gives each position a repeatable value, so the same function fills the file and predicts
        // the result. For x 1, y 0, channel 1 the sum is 15493782, which modulo 65536 is 27286; an
        // 8-bit file stores its high byte, 106.
        const auto value = [&](uint32_t x, uint32_t y, int channel) {
            const uint32_t v =
                (x * 7919u + y * 104729u + static_cast<uint32_t>(channel) * 15485863u) % 65536u;
            return bytes == 2 ? v : v >> 8;
        };
        for (uint32_t y = 0; y < png.height; ++y) {
            std::vector<uint8_t> row;
            for (uint32_t x = 0; x < png.width; ++x) {
                for (int channel = 0; channel < channels; ++channel) {
                    const uint32_t v = value(x, y, channel);
                    // PNG stores 16-bit samples with the high byte first. The cast on the push
                    // that follows keeps only the low byte, so 27286 becomes 106, 150.
                    if (bytes == 2) {
                        row.push_back(static_cast<uint8_t>(v >> 8));
                    }
                    row.push_back(static_cast<uint8_t>(v));
                }
            }
            png.rows.push_back(row);
        }
        Fixtures::WriteRawPng(m_path, png);
        const InputPicture picture = ReadPngPicture(m_path);
        // The fatal checks here come before any dereference or indexing: a missing picture or a
        // wrong channel count would make the sample loops read outside the rows.
        ASSERT_TRUE(picture.rgb.has_value());
        EXPECT_FALSE(picture.yuv.has_value());
        ASSERT_EQ(picture.rgb->Channels(), c.colourChannels);
        ASSERT_EQ(picture.rgb->BitDepth(), c.readDepth);
        ASSERT_EQ(picture.alpha.has_value(), c.alpha);
        for (uint32_t y = 0; y < png.height; ++y) {
            for (uint32_t x = 0; x < png.width; ++x) {
                for (int channel = 0; channel < c.colourChannels; ++channel) {
                    ASSERT_EQ(SampleOf(*picture.rgb, x, y, channel), value(x, y, channel)) << x << "," << y;
                }
                if (c.alpha) {
                    ASSERT_EQ(picture.alpha->BitDepth(), c.readDepth);
                    // Alpha is the last channel in the file but the only one in its plane, so
                    // stored channel colourChannels is compared with channel 0. For RGBA that is
                    // stored channel 3.
                    ASSERT_EQ(SampleOf(*picture.alpha, x, y, 0), value(x, y, c.colourChannels))
                        << x << "," << y;
                }
            }
        }
        // The plain reader still gives 8-bit pictures without alpha.
        const Image::RgbImage plain = ReadPngFile(m_path);
        EXPECT_EQ(plain.BitDepth(), 8);
        EXPECT_EQ(plain.Channels(), c.colourChannels);
    }
}

TEST_F(PngReaderTest, PaletteTransparencyBecomesAlpha) {
    Fixtures::RawPng png;
    png.width = 4;
    png.height = 1;
    png.colorType = PNG_COLOR_TYPE_PALETTE;
    png.bitDepth = 2;
    png.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
    png.paletteAlpha = {0, 128, 255};  // the last entry stays opaque
    png.rows = {{0x1b}};               // indices 0, 1, 2, 3
    Fixtures::WriteRawPng(m_path, png);
    const InputPicture picture = ReadPngPicture(m_path);
    ASSERT_TRUE(picture.alpha.has_value());
    // The tRNS list has three entries for four colours, and PNG treats palette entries beyond the
    // list as opaque, so the fourth pixel expects 255. The byte 0x1b is 00 01 10 11 in binary,
    // which picks each colour once.
    const uint8_t expectedAlpha[] = {0, 128, 255, 255};
    for (uint32_t x = 0; x < 4; ++x) {
        EXPECT_EQ(picture.alpha->Row(0)[x], expectedAlpha[x]);
        // The indices must come back as RGB triples, so pixel x starts at byte 3 * x. Comparing
        // red and blue would reveal a swapped channel order.
        EXPECT_EQ(picture.rgb->Row(0)[3 * x], png.palette[x].red);
        EXPECT_EQ(picture.rgb->Row(0)[3 * x + 2], png.palette[x].blue);
    }
}

TEST_F(PngReaderTest, MetadataAndNamedColourSpace) {
    Metadata::ImageMetadata metadata;
    metadata.exif = ::Tessellix::Test::BuildExifBlock({});
    metadata.xmp = {'<', 'x', ':', 'x', 'm', 'p', 'm', 'e', 't', 'a', '/', '>'};
    PngOptions options;
    options.icc = Image::Fixtures::SampleIccProfile(false);
    // The profile goes in through its own option, while Exif, XMP and cICP travel as prepared
    // chunks. The reader has to collect all four from one file.
    options.chunks = Formats::PngMetadataChunks(metadata, Formats::Cicp{9, 16, 0, 1});
    WritePngFile(Image::Fixtures::GradientImage(20, 10, 3, 8), m_path, options);
    const InputPicture picture = ReadPngPicture(m_path);
    EXPECT_EQ(picture.metadata.icc, options.icc);
    EXPECT_EQ(picture.metadata.exif, metadata.exif);
    EXPECT_EQ(picture.metadata.xmp, metadata.xmp);
    ASSERT_TRUE(picture.metadata.colourSpace.has_value());
    EXPECT_EQ(picture.metadata.colourSpace->primaries, 9);
    EXPECT_EQ(picture.metadata.colourSpace->transfer, 16);
    EXPECT_TRUE(picture.metadata.colourSpace->fullRange);

    // Writing again to the same path without options checks the opposite case: absent chunks must
    // give empty fields and no colour space, not defaults.
    WritePngFile(Image::Fixtures::GradientImage(20, 10, 3, 8), m_path);
    const InputPicture bare = ReadPngPicture(m_path);
    EXPECT_TRUE(bare.metadata.icc.empty());
    EXPECT_TRUE(bare.metadata.exif.empty());
    EXPECT_TRUE(bare.metadata.xmp.empty());
    EXPECT_FALSE(bare.metadata.colourSpace.has_value());
}

TEST_F(PngReaderTest, BrokenFilesNameTheFile) {
    WritePngFile(Image::Fixtures::GradientImage(64, 64, 3, 8), m_path);
    std::vector<unsigned char> bytes = ::Tessellix::Test::ReadBinaryFile(m_path);
    // The first half still has the signature and header, so the reader accepts the start and fails
    // later; the closing IEND chunk is certainly gone.
    bytes.resize(bytes.size() / 2);
    Image::Fixtures::WriteTextFile(m_path, std::string(bytes.begin(), bytes.end()));
    try {
        ReadPngPicture(m_path);
        FAIL() << "a cut PNG was read";
    } catch (const Image::ImageError& error) {
        EXPECT_NE(std::string(error.what()).find(m_path), std::string::npos) << error.what();
    }
}

// Sizes the file claims and cannot back are refused before memory is taken for them: a text
// chunk's length (libpng allocates it before reading) and a picture size its compressed rows
// cannot fill.
TEST_F(PngReaderTest, ClaimsBeyondTheFileAreRefused) {
    WritePngFile(Image::Fixtures::GradientImage(9, 7, 3, 8), m_path);
    const std::vector<unsigned char> whole = ::Tessellix::Test::ReadBinaryFile(m_path);
    // The 25 bytes are a 4-byte length, 4-byte type, 13 bytes of data and a 4-byte checksum.
    // Offset 33 is therefore the first place where another chunk can begin.
    const std::size_t afterHeader = 8 + 25;  // the signature and the IHDR chunk
    std::vector<unsigned char> longChunk = whole;
    // The first four bytes are the big-endian length 0x7a00003b, which is 2046820411, the number
    // expected in the message below. Only three bytes of text follow before the original chunks go
    // on.
    const unsigned char chunkHead[] = {0x7a, 0x00, 0x00, 0x3b, 'i', 'T', 'X', 't', 'X', 'M', 'L'};
    longChunk.insert(longChunk.begin() + afterHeader, std::begin(chunkHead), std::end(chunkHead));
    std::vector<unsigned char> largePicture = whole;
    // Width sits at offset 16 and height at 20: 8 bytes of signature, then 4 of length and 4 of
    // type, and then the IHDR data. Both are big-endian, so 0x40 in the third byte gives 0x4000.
    for (std::size_t at : {16, 20}) {
        largePicture[at] = 0;
        largePicture[at + 1] = 0;
        largePicture[at + 2] = 0x40;  // 16384
        largePicture[at + 3] = 0;
    }
    // A chunk's checksum covers its type and data but not its length: 4 + 13 = 17 bytes from
    // offset 12. It is stored at offset 29, high byte first. With the old checksum the header
    // could be refused as corrupt, and the size check would go untested.
    const uLong crc = crc32(0, largePicture.data() + 12, 17);
    for (int i = 0; i < 4; ++i) {
        largePicture[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    }
    struct Case {
        std::vector<unsigned char> bytes;
        std::string why;
    };
    // The large picture is patched in place, so its file size still equals that of the whole file,
    // and the expected text can be built from it.
    for (const Case& c :
         {Case{longChunk, "its 'iTXt' chunk claims 2046820411 bytes, more than the file holds"},
          Case{largePicture,
               "its " + std::to_string(whole.size()) + " bytes cannot hold a picture of 16384x16384"}}) {
        Image::Fixtures::WriteTextFile(m_path, std::string(c.bytes.begin(), c.bytes.end()));
        try {
            ReadPngPicture(m_path);
            ADD_FAILURE() << "read: " << c.why;
        } catch (const Image::ImageError& error) {
            // The whole message is compared, so a refusal for a different reason, such as a
            // checksum error, does not pass.
            EXPECT_EQ(std::string(error.what()), m_path + ": cannot read PNG: " + c.why);
        }
    }
}

// Reads `path` both ways under an address-space limit of 1 GiB (where resident memory means what
// it says: sanitizers reserve far more) and exits 0 when each read is refused with `expected`.
[[noreturn]] void ExitWhenRefusedUnderAddressLimit(const std::string& path, const std::string& expected) {
    // This runs in the child process that EXPECT_EXIT starts, so the limit does not bind the other
    // tests. The hard limit is lowered together with the soft one.
    if (::Tessellix::Test::kResidentMemoryIsMeaningful) {
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = rlim_t{1} << 30;
        setrlimit(RLIMIT_AS, &limit);
    }
    // Both entry points have to refuse the file. A read that succeeds, or one refused with other
    // words, ends the child with status 1 and a note on stderr.
    for (const bool plain : {false, true}) {
        try {
            if (plain) {
                ReadPngFile(path);
            } else {
                ReadPngPicture(path);
            }
            std::fprintf(stderr, "read\n");
            std::_Exit(1);
        } catch (const Image::ImageError& error) {
            if (error.what() != expected) {
                std::fprintf(stderr, "refused as: %s\n", error.what());
                std::_Exit(1);
            }
        }
    }
    // Reached only after both reads were refused as expected. _Exit ends the child at once,
    // without running exit handlers or static destructors.
    std::_Exit(0);
}

// A header's size is checked before libpng takes row memory for it: a small file whose IHDR says
// 2147483647x7 is refused for its size, under an address-space limit far below the 8 GB of rows
// that libpng's update of the header info would take (and clear) for it.
TEST_F(PngReaderTest, HugeHeaderIsRefusedBeforeRowMemory) {
    WritePngFile(Image::Fixtures::GradientImage(9, 7, 3, 8), m_path);
    std::vector<unsigned char> bytes = ::Tessellix::Test::ReadBinaryFile(m_path);
    // Only the width at offset 16 changes. The height stays 7 from the written picture, which
    // gives the 2147483647x7 in the expected message.
    Image::Fixtures::PutBigEndian32(bytes, 16, 0x7fffffff);
    const uLong crc = crc32(0, bytes.data() + 12, 17);
    // The header needs a matching checksum again, so that the size is the reason for the refusal.
    Image::Fixtures::PutBigEndian32(bytes, 29, static_cast<uint32_t>(crc));
    Image::Fixtures::WriteTextFile(m_path, std::string(bytes.begin(), bytes.end()));
    EXPECT_EXIT(ExitWhenRefusedUnderAddressLimit(m_path, m_path + ": a picture of 2147483647x7 is too large"),
                ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace Tessellix::Formats
