/*
 * Checks the Y4M writer byte by byte against header texts and sample data spelled out by the test.
 * Each parameterised case fills a picture with a known pattern, writes it, reads the file back as
 * plain bytes and compares the header and then the planes. Two further tests cover refusals:
 * layouts the format has no name for, and a view whose plane is too small for its picture.
 */
#include "App/Formats/Y4mWriter.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "App/Image/ImageError.h"
#include "tests/App/Image/ImageTestSupport.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Formats {
namespace {

// Planes whose every sample differs from its neighbours', so any misplaced byte shows.
Image::YuvImage NumberedPicture(const Image::YuvLayout& layout, uint32_t width, uint32_t height) {
    Image::YuvImage image = Image::YuvImage::Allocate(layout, width, height);
    for (int plane = 0; plane < layout.components; ++plane) {
        for (std::size_t i = 0; i < image.planes[plane].size(); ++i) {
            // The cast wraps at 256, and 7 per byte plus 31 per plane keeps neighbours and planes
            // apart: byte 2 of plane 1 is 14 + 31 = 45.
            image.planes[plane][i] = static_cast<uint8_t>(i * 7 + plane * 31);
        }
    }
    return image;
}

// One layout with the header line it must produce, without the line end and FRAME line that the
// test appends. Chroma sizes are given by hand, as 0 for mono, so that they check the allocation
// independently.
struct Y4mCase {
    const char* name;
    Image::YuvLayout layout;
    uint32_t width;
    uint32_t height;
    const char* header;
    std::size_t chromaWidth;
    std::size_t chromaHeight;
};

class Y4mWriterTest : public ::testing::TestWithParam<Y4mCase> {};

TEST_P(Y4mWriterTest, HeaderAndPlanesAsCoded) {
    const Y4mCase& param = GetParam();
    const Image::YuvImage picture = NumberedPicture(param.layout, param.width, param.height);
    // The case name and process id keep cases and parallel runs from sharing a file. The file is
    // removed right after it is read, so a failing assertion below leaves nothing behind.
    const std::string path =
        ::testing::TempDir() + "/y4m-" + param.name + "-" + std::to_string(::getpid()) + ".y4m";
    WriteY4mFile(picture.View(), path);
    const std::vector<unsigned char> file = ::Tessellix::Test::ReadBinaryFile(path);
    ::unlink(path.c_str());

    const std::string expectedHeader = std::string(param.header) + "\nFRAME\n";
    // Must be fatal, because the next check takes that many bytes from the start of the file.
    ASSERT_GE(file.size(), expectedHeader.size());
    EXPECT_EQ(std::string(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(expectedHeader.size())),
              expectedHeader);

    std::vector<unsigned char> planes;
    for (int plane = 0; plane < param.layout.components; ++plane) {
        planes.insert(planes.end(), picture.planes[plane].begin(), picture.planes[plane].end());
    }
    const std::size_t bytes = static_cast<std::size_t>(param.layout.BytesPerSample());
    const std::size_t chroma = param.layout.components == 1 ? 0 : 2 * param.chromaWidth * param.chromaHeight;
    // For the 420odd case this is 5 * 3 + 2 * 3 * 2 = 27 bytes. For 420p10 it is (3 * 3 + 2 * 2 *
    // 2) * 2 = 34, as deeper samples take two bytes.
    EXPECT_EQ(planes.size(), (param.width * param.height + chroma) * bytes);
    // Compares everything after the header, so missing bytes and extra bytes at the end both fail.
    EXPECT_EQ(std::vector<unsigned char>(file.begin() + static_cast<std::ptrdiff_t>(expectedHeader.size()),
                                         file.end()),
              planes);
}

using Image::Fixtures::MakeLayout;
// Odd sizes show that chroma rounds up: 4:1:1 at width 5 has 2 chroma samples per row. Full range
// adds XCOLORRANGE=FULL, while limited range adds nothing. The case names become part of the test
// names, so GoogleTest requires them to be unique and free of characters such as spaces or dashes.
INSTANTIATE_TEST_SUITE_P(
    Layouts, Y4mWriterTest,
    ::testing::Values(
        Y4mCase{"420odd", MakeLayout(3, 1, 1, 8, false), 5, 3, "YUV4MPEG2 W5 H3 F25:1 Ip A1:1 C420jpeg", 3,
                2},
        Y4mCase{"420full", MakeLayout(3, 1, 1, 8, true), 4, 2,
                "YUV4MPEG2 W4 H2 F25:1 Ip A1:1 C420jpeg XCOLORRANGE=FULL", 2, 1},
        Y4mCase{"422", MakeLayout(3, 1, 0, 8, false), 3, 2, "YUV4MPEG2 W3 H2 F25:1 Ip A1:1 C422", 2, 2},
        Y4mCase{"444", MakeLayout(3, 0, 0, 8, false), 2, 2, "YUV4MPEG2 W2 H2 F25:1 Ip A1:1 C444", 2, 2},
        Y4mCase{"411", MakeLayout(3, 2, 0, 8, false), 5, 1, "YUV4MPEG2 W5 H1 F25:1 Ip A1:1 C411", 2, 1},
        Y4mCase{"mono", MakeLayout(1, 0, 0, 8, true), 3, 3,
                "YUV4MPEG2 W3 H3 F25:1 Ip A1:1 Cmono XCOLORRANGE=FULL", 0, 0},
        Y4mCase{"420p10", MakeLayout(3, 1, 1, 10, false), 3, 3, "YUV4MPEG2 W3 H3 F25:1 Ip A1:1 C420p10", 2,
                2},
        Y4mCase{"444p12", MakeLayout(3, 0, 0, 12, true), 2, 1,
                "YUV4MPEG2 W2 H1 F25:1 Ip A1:1 C444p12 XCOLORRANGE=FULL", 2, 1},
        Y4mCase{"mono16", MakeLayout(1, 0, 0, 16, false), 2, 2, "YUV4MPEG2 W2 H2 F25:1 Ip A1:1 Cmono16", 0,
                0}),
    [](const ::testing::TestParamInfo<Y4mCase>& testCase) { return std::string(testCase.param.name); });

TEST(Y4mWriter, RefusesLayoutsWithoutName) {
    // Chroma halved only vertically has no name here, and 4:1:1 is accepted at 8 bits but not at
    // 10. Building the header alone must throw, so no file is involved.
    const Image::YuvImage picture440 = Image::YuvImage::Allocate(MakeLayout(3, 0, 1, 8, false), 4, 4);
    EXPECT_THROW(Y4mHeader(picture440.View()), Image::ImageError);
    const Image::YuvImage picture411deep = Image::YuvImage::Allocate(MakeLayout(3, 2, 0, 10, false), 4, 4);
    EXPECT_THROW(Y4mHeader(picture411deep.View()), Image::ImageError);
}

TEST(Y4mWriter, RefusesPlanesSmallerThanPictureAndWritesNothing) {
    Image::YuvImage picture = Image::YuvImage::Allocate(MakeLayout(3, 1, 1, 8, false), 4, 4);
    Image::YuvView view = picture.View();
    // A 4x4 picture in 4:2:0 needs chroma planes of 2x2. Claiming one row for the last plane must
    // be refused, and no file may remain at the path.
    view.planes[2].height = 1;
    const std::string path = ::testing::TempDir() + "/y4m-bad-" + std::to_string(::getpid()) + ".y4m";
    EXPECT_THROW(WriteY4mFile(view, path), Image::ImageError);
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace Tessellix::Formats
