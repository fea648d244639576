/*
 * Checks the Y4M reader in two directions: pictures written by the project's writer must come back
 * with equal layout and planes, and handmade texts must be accepted or refused. Each handmade file
 * is a header line, a FRAME line and raw sample bytes, put on disk by the fixture's WriteText.
 * Refusals are expected as ImageError, and for oversized frames and out-of-range samples the exact
 * message is compared too.
 */
#include "App/Formats/Y4mReader.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "App/Formats/Y4mWriter.h"
#include "App/Image/ImageError.h"
#include "tests/App/Image/ImageTestSupport.h"

namespace Tessellix::Formats {
namespace {

// Holds one path per test; a later WriteText replaces the earlier content, so a test can try many
// files in turn.
class Y4mReaderTest : public ::testing::Test {
protected:
    void TearDown() override { ::unlink(m_path.c_str()); }
    void WriteText(const std::string& text) const { Image::Fixtures::WriteTextFile(m_path, text); }
    std::string m_path = Image::Fixtures::TempPath("reader.y4m");
};

TEST_F(Y4mReaderTest, ReadsWhatTheWriterWrites) {
    struct Layouts {
        int components, shiftX, shiftY, depth;
        bool fullRange;
    };
    for (const Layouts& l :
         {Layouts{3, 1, 1, 8, true}, Layouts{3, 1, 0, 8, false}, Layouts{3, 0, 0, 10, false},
          Layouts{1, 0, 0, 12, true}, Layouts{3, 2, 0, 8, false}}) {
        const Image::YuvLayout layout =
            Image::Fixtures::MakeLayout(l.components, l.shiftX, l.shiftY, l.depth, l.fullRange);
        // The odd size 7x5 makes subsampled planes round up: with both shifts at 1 a chroma plane
        // is 4x3, and dropping the remainder would lose its last column and row.
        Image::YuvImage picture = Image::YuvImage::Allocate(layout, 7, 5);
        for (int plane = 0; plane < l.components; ++plane) {
            for (std::size_t i = 0; i < picture.planes[plane].size(); ++i) {
                // Samples of more than 8 bits stay within their depth (the high byte is the second).
                const unsigned highMask = l.depth > 8 ? (1u << (l.depth - 8)) - 1 : 0xffu;
                // At 10 bits the mask is (1 << 2) - 1 = 3, so a sample is at most 0x03ff, or 1023.
                // Without the mask the reader would refuse the file for samples above the depth.
                picture.planes[plane][i] =
                    static_cast<uint8_t>((i * 5 + plane) & (i % 2 == 1 ? highMask : 0xffu));
            }
        }
        WriteY4mFile(picture.View(), m_path);
        const Image::YuvImage back = ReadY4mFile(m_path);
        EXPECT_EQ(back.width, 7u);
        EXPECT_EQ(back.height, 5u);
        EXPECT_EQ(back.layout.components, l.components);
        EXPECT_EQ(back.layout.chromaShiftX, l.shiftX);
        EXPECT_EQ(back.layout.chromaShiftY, l.shiftY);
        EXPECT_EQ(back.layout.bitDepth, l.depth);
        EXPECT_EQ(back.layout.fullRange, l.fullRange);
        // All three planes are compared even for the one-component layout, so a reader that
        // invents chroma for it would fail.
        for (int plane = 0; plane < 3; ++plane) {
            EXPECT_EQ(back.planes[plane], picture.planes[plane]) << "plane " << plane;
        }
    }
}

TEST_F(Y4mReaderTest, DefaultLayoutIs420AndFrameParametersAreIgnored) {
    // Six bytes are exactly one 2x2 frame in 4:2:0: four luma samples and one for each chroma
    // plane. The header has neither a C tag nor a colour range, so the defaults apply.
    WriteText("YUV4MPEG2 W2 H2 F30000:1001 It\nFRAME Ixyz\n" + std::string(6, 'a'));
    const Image::YuvImage picture = ReadY4mFile(m_path);
    EXPECT_EQ(picture.layout.components, 3);
    EXPECT_EQ(picture.layout.chromaShiftY, 1);
    EXPECT_FALSE(picture.layout.fullRange);
}

TEST_F(Y4mReaderTest, RefusesMalformedFiles) {
    // 64 bytes are more than any 2x2 frame here needs, so those rows must fail for their header or
    // frame line. The row with five bytes is one short of the six that 4:2:0 takes.
    const std::string planes(64, 'x');
    const std::string bad[] = {
        "",
        "YUV4MPEG W2 H2\nFRAME\n" + planes,
        "YUV4MPEG2 W2\nFRAME\n" + planes,
        "YUV4MPEG2 W0 H2\nFRAME\n" + planes,
        "YUV4MPEG2 W-2 H2\nFRAME\n" + planes,
        "YUV4MPEG2 W2 H2 C420p\nFRAME\n" + planes,
        "YUV4MPEG2 W2 H2 C420p7\nFRAME\n" + planes,
        "YUV4MPEG2 W2 H2 C411p10\nFRAME\n" + planes,
        "YUV4MPEG2 W2 H2 Cfoo\nFRAME\n" + planes,
        "YUV4MPEG2 W2 H2\nFRAMES\n" + planes,
        "YUV4MPEG2 W2 H2\nFRAME\n" + std::string(5, 'x'),
        "YUV4MPEG2 W100000 H100000\nFRAME\n" + planes,
        "YUV4MPEG2 W2 H2 " + std::string(5000, 'X'),
    };
    for (const std::string& text : bad) {
        WriteText(text);
        EXPECT_THROW(ReadY4mFile(m_path), Image::ImageError) << text.substr(0, 40);
    }
}

// A header claiming a frame far beyond the file is refused before the frame's memory is taken,
// and samples above the header's depth are refused rather than handed on as another picture.
TEST_F(Y4mReaderTest, RefusesFramesTheFileCannotHoldAndSamplesAboveTheDepth) {
    struct Case {
        std::string text;
        std::string why;
    };
    // A 2x2 picture of 10-bit mono has four samples of two bytes, low byte first, so 00 04 is
    // 0x0400 = 1024, one above the limit of 1023. The strings are built with an explicit length
    // because they contain zero bytes.
    const std::string tenBit = "YUV4MPEG2 W2 H2 Cmono10\nFRAME\n";
    for (const Case& c : {
             // The frame would take 30000 * 30000 * 3 planes * 2 bytes = 5400000000 bytes, which
             // also does not fit in 32 bits.
             Case{"YUV4MPEG2 W30000 H30000 C444p16\nFRAME\n" + std::string(16, 'x'),
                  "the frame is cut short (16 of its 5400000000 bytes)"},
             Case{tenBit + std::string("\x00\x04\x00\x00\x00\x00\x00\x00", 8),
                  "a sample of 1024 is above the largest of 10 bits"},
             Case{tenBit + std::string("\x00\x00\x00\x00\x00\x00\xff\xff", 8),
                  "a sample of 65535 is above the largest of 10 bits"},
         }) {
        WriteText(c.text);
        try {
            ReadY4mFile(m_path);
            ADD_FAILURE() << "read: " << c.why;
        } catch (const Image::ImageError& error) {
            EXPECT_EQ(std::string(error.what()), m_path + ": cannot read Y4M: " + c.why);
        }
    }
    // The bytes ff 03 are 1023, the largest 10-bit sample, which must still be read. The check
    // looks at the second byte, the high half.
    WriteText(tenBit + std::string("\xff\x03\x00\x00\x00\x00\x00\x00", 8));
    EXPECT_EQ(ReadY4mFile(m_path).planes[0][1], 0x03);
}

}  // namespace
}  // namespace Tessellix::Formats
