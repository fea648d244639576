/*
 * Encodes small generated pictures to HEIF files and judges each file by what comes back out of
 * it. A test writes its source to the fixture's input path, encodes it through EncodeImageFile,
 * EncodeGrid with WriteHeifFile, or RunEncodeCommand, and then decodes the output with the
 * project's reader and, where installed, heif-convert. The coding is lossy here, so pictures are
 * compared by PSNR or mean squared error against a limit and not for equality. Tests of refusals
 * check the exception or exit status and then that no output file exists.
 */
#include "App/Encode/EncodeImage.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "App/Decode/DecodeHeifFile.h"
#include "App/Encode/EncodeCommand.h"
#include "App/Encode/RgbToYuv.h"
#include "App/Formats/JpegWriter.h"
#include "App/Formats/PngReader.h"
#include "App/Formats/PngWriter.h"
#include "App/Formats/Y4mWriter.h"
#include "App/Heif/HeifParser.h"
#include "App/Image/ImageError.h"
#include "App/Pixels/Transforms.h"
#include "App/Pixels/YuvToRgb.h"
#include "tests/App/Encode/DecodedRgb.h"
#include "tests/App/Image/ImageTestSupport.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Encode {
namespace {

namespace Fixtures = Image::Fixtures;

double PlanePsnr(const Image::PlaneView& a, const Image::PlaneView& b) {
    double squares = 0;
    for (uint32_t y = 0; y < a.height; ++y) {
        for (uint32_t x = 0; x < a.width; ++x) {
            const double d = static_cast<double>(a.Row(y)[x]) - b.Row(y)[x];
            squares += d * d;
        }
    }
    const double mse = squares / (static_cast<double>(a.width) * a.height);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// TearDown runs even after a failed ASSERT, so no file is left for a later test to take for its
// own output. Where a path was never written, unlink fails and the result is ignored.
class EncodeImageTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const std::string& path : {m_input, m_input + ".jpg", m_output, m_theirs}) {
            ::unlink(path.c_str());
        }
    }
    // Has no extension, though PNG and Y4M are both written to it: the encoder has to tell the
    // format from the content.
    std::string m_input = Fixtures::TempPath("encode-input");
    std::string m_output = Fixtures::TempPath("encode-output.heic");
    std::string m_theirs = Fixtures::TempPath("encode-heif-convert.png");
};

// 700x389 in tiles of 256: a 3x2 grid whose last column and row are cut.
TEST_F(EncodeImageTest, PngRoundTripThroughOwnDecoder) {
    const Image::RgbImage original = Fixtures::GradientImage(700, 389, 3, 8);
    Formats::WritePngFile(original, m_input);
    EncodeOptions options;
    options.tileSize = 256;
    const EncodeSummary summary = EncodeImageFile(m_input, m_output, options);
    EXPECT_EQ(summary.columns, 3u);
    EXPECT_EQ(summary.rows, 2u);

    Decode::DecodedImage decoded;
    const Image::RgbImage back = DecodeToRgb(m_output, &decoded);
    EXPECT_TRUE(decoded.colour.hasNclx);
    EXPECT_EQ(decoded.colour.matrix, 6);
    EXPECT_TRUE(decoded.colour.fullRange);
    EXPECT_TRUE(decoded.transforms.empty());
    const double psnr = Fixtures::Psnr(original, back);
    RecordProperty("psnr_own_decoder", std::to_string(psnr));
    EXPECT_GT(psnr, 35.0);

    // Main profile (what the 'heic' brand asks for), every tile one IDR picture.
    const std::vector<unsigned char> file = ::Tessellix::Test::ReadBinaryFile(m_output);
    const Heif::HeifFileModel model = Heif::ParseHeif(file.data(), file.size(), Heif::HeifLimits{});
    // The sole reference is the one from the grid to its tiles; alpha, a thumbnail or metadata
    // would add others.
    ASSERT_EQ(model.references.size(), 1u);
    for (Heif::ItemId tile : model.references[0].to) {
        const Heif::HeifItem& item = model.items.at(tile);
        ASSERT_TRUE(item.properties.hvcC.has_value());
        ASSERT_GE(item.properties.hvcC->size(), 2u);
        // The low five bits of byte 1 are the profile number, 1 being Main; the bits above hold
        // the profile space and the tier.
        EXPECT_EQ((*item.properties.hvcC)[1] & 0x1f, 1);
        const Heif::HeifExtent& extent = item.location->extents.at(0);
        ASSERT_GE(extent.length, 5u);
        // Skips the four-byte length before the NAL unit. The type is in bits 1 to 6 of the first
        // header byte, so 0x26 gives 19 and 0x28 gives 20, the two IDR types; hence the 5 bytes
        // asked for above.
        const int nalType = (file[extent.offset + 4] >> 1) & 0x3f;
        EXPECT_TRUE(nalType == 19 || nalType == 20) << "tile " << tile << " type " << nalType;
    }
}

TEST_F(EncodeImageTest, HeifConvertReadsTheFile) {
    if (std::system("command -v heif-convert >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "heif-convert is not installed";
    }
    const Image::RgbImage original = Fixtures::GradientImage(517, 301, 3, 8);
    Formats::WritePngFile(original, m_input);
    EncodeOptions options;
    options.tileSize = 128;
    EncodeImageFile(m_input, m_output, options);
    const std::string command = "heif-convert " + m_output + " " + m_theirs + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    const Image::RgbImage theirs = Formats::ReadPngFile(m_theirs);
    const double psnr = Fixtures::Psnr(original, theirs);
    RecordProperty("psnr_heif_convert", std::to_string(psnr));
    EXPECT_GT(psnr, 35.0);
    // Both readers see the same picture.
    EXPECT_GT(Fixtures::Psnr(DecodeToRgb(m_output), theirs), 45.0);
}

// Puts the value into the field that belongs to the kind: degrees for a Turn, the axis for a
// Mirror. A Crop gets neither, and its crop has to be filled in by the caller.
Heif::HeifTransform Transform(Heif::HeifTransform::Kind kind, int value) {
    Heif::HeifTransform transform;
    transform.kind = kind;
    transform.rotation = kind == Heif::HeifTransform::Turn ? value : 0;
    transform.mirrorAxis = kind == Heif::HeifTransform::Mirror ? value : 0;
    return transform;
}

// The display transforms as written, read by the project's reader and applied by the writers'
// transforms, give the picture that heif-convert shows.
TEST_F(EncodeImageTest, TransformsShowAsHeifConvertShowsThem) {
    if (std::system("command -v heif-convert >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "heif-convert is not installed";
    }
    Heif::HeifTransform clap;
    clap.kind = Heif::HeifTransform::Crop;
    // Offsets move the centre. In the 190x130 picture the left edge is (190 - 101) / 2 - 3.5 = 41
    // and the top edge (130 - 77) / 2 + 5 = 31.5.
    clap.crop = Heif::HeifClap{101, 1, 77, 1, -7, 2, 5, 1};  // the top edge at 31.5 rounds to 32
    Heif::HeifClap fractional{203, 2, 61, 1, 3, 4, -1, 2};   // 101.5 wide, edges at 44.5 and 34
    using Kind = Heif::HeifTransform::Kind;
    // Transforms apply in list order. After a quarter turn the picture is 130x190, so the same
    // clap then has its left edge at (130 - 101) / 2 - 3.5 = 11.
    std::vector<std::vector<Heif::HeifTransform>> cases = {
        {Transform(Kind::Turn, 90)},
        {Transform(Kind::Turn, 180)},
        {Transform(Kind::Turn, 270)},
        {Transform(Kind::Mirror, 0)},
        {Transform(Kind::Mirror, 1)},
        {clap},
        {Transform(Kind::Turn, 90), Transform(Kind::Mirror, 0)},
        {clap, Transform(Kind::Turn, 270)},
        {Transform(Kind::Turn, 90), clap},
    };
    cases.push_back({clap});
    cases.back()[0].crop = fractional;
    const Image::YuvImage yuv = RgbToYuv420(Fixtures::GradientImage(190, 130, 3, 8));
    // Has to describe how RgbToYuv420 made the planes: EncodeGrid is given samples and not RGB,
    // and readers return to RGB by this description.
    Heif::HeifColour colour;
    colour.hasNclx = true;
    colour.matrix = 6;
    colour.fullRange = true;
    EncodeOptions options;
    options.tileSize = 64;
    options.quality = 90;
    // Encoded once. The loop swaps only the transforms and writes the file again, so the coded
    // tiles are the same in each case.
    GridImage grid = EncodeGrid(yuv.View(), options, colour);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        grid.transforms = cases[i];
        WriteHeifFile(grid, m_output);
        Decode::DecodedImage decoded;
        const Image::RgbImage ours =
            Pixels::ApplyTransforms(DecodeToRgb(m_output, &decoded), decoded.transforms);
        EXPECT_EQ(decoded.transforms.size(), cases[i].size()) << "case " << i;
        const std::string command = "heif-convert " + m_output + " " + m_theirs + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const Image::RgbImage theirs = Formats::ReadPngFile(m_theirs);
        ASSERT_EQ(ours.Width(), theirs.Width()) << "case " << i;
        ASSERT_EQ(ours.Height(), theirs.Height()) << "case " << i;
        EXPECT_GT(Fixtures::Psnr(ours, theirs), 45.0) << "case " << i;
    }
}

TEST_F(EncodeImageTest, JpegAndGrayInputs) {
    const Image::RgbImage gray = Fixtures::GradientImage(90, 70, 1, 8);
    Formats::WritePngFile(gray, m_input);
    EncodeOptions options;
    options.tileSize = 64;
    EncodeImageFile(m_input, m_output, options);
    // Gray pictures are coded as monochrome and decode to gray.
    const Image::RgbImage back = DecodeToRgb(m_output);
    ASSERT_EQ(back.Channels(), 1);
    double squares = 0;
    for (uint32_t y = 0; y < gray.Height(); ++y) {
        for (uint32_t x = 0; x < gray.Width(); ++x) {
            const double d = static_cast<double>(gray.Row(y)[x]) - back.Row(y)[x];
            // The 3 cancels against the one in the divisor, leaving the mean squared error of gray
            // seen as three equal channels. The limit of 10 is about 38 dB.
            squares += 3 * d * d;
        }
    }
    EXPECT_LT(squares / (3.0 * gray.Width() * gray.Height()), 10.0);

    const Image::RgbImage colour = Fixtures::GradientImage(90, 70, 3, 8);
    Formats::WriteJpegFile(colour, m_input + ".jpg", Formats::JpegOptions{95, {}});
    EncodeImageFile(m_input + ".jpg", m_output, options);
    EXPECT_GT(Fixtures::Psnr(colour, DecodeToRgb(m_output)), 33.0);
}

TEST_F(EncodeImageTest, Y4mInputKeepsItsSamplesAndRange) {
    Image::YuvImage planes = RgbToYuv420(Fixtures::GradientImage(200, 120, 3, 8));
    planes.layout.fullRange = false;
    for (int plane = 0; plane < 3; ++plane) {
        for (uint8_t& sample : planes.planes[plane]) {
            // Maps 0..255 onto the limited range 16..235, to agree with the flag cleared above: 0
            // becomes 16, 128 becomes 16 + 109 = 125 and 255 becomes 235.
            sample = static_cast<uint8_t>(16 + sample * 219 / 255);
        }
    }
    Formats::WriteY4mFile(planes.View(), m_input);
    EncodeOptions options;
    options.tileSize = 64;
    options.quality = 80;
    EncodeImageFile(m_input, m_output, options);
    const Decode::DecodedImage decoded = Decode::DecodeHeifFile(m_output);
    EXPECT_FALSE(decoded.colour.fullRange);
    const Image::YuvView view = Image::ViewOf(*decoded.picture);
    EXPECT_FALSE(view.layout.fullRange);
    // PlanePsnr walks the source's size, so the sizes must agree before planes are compared.
    ASSERT_EQ(view.width, 200u);
    ASSERT_EQ(view.height, 120u);
    for (int plane = 0; plane < 3; ++plane) {
        EXPECT_GT(PlanePsnr(planes.View().planes[plane], view.planes[plane]), 40.0) << "plane " << plane;
    }
}

TEST_F(EncodeImageTest, RefusesWhatItCannotEncodeAndWritesNothing) {
    Formats::WritePngFile(Fixtures::GradientImage(4200, 16, 3, 8), m_input);
    EncodeOptions options;
    // A HEIF grid stores its column count less one in a byte, so 256 is the most it can name.
    options.tileSize = 16;  // 263 tiles across
    EXPECT_THROW(EncodeImageFile(m_input, m_output, options), std::invalid_argument);
    // 4200 pixels make 248 tiles of 17, few enough for a grid, so here the tile size itself is
    // refused.
    options.tileSize = 17;
    EXPECT_THROW(EncodeImageFile(m_input, m_output, options), std::invalid_argument);
    options.tileSize = 512;
    options.quality = 101;
    EXPECT_THROW(EncodeImageFile(m_input, m_output, options), std::runtime_error);

    // 4:1:1 has no HEVC chroma format; a 9-bit picture needs to be told its depth.
    Fixtures::WriteTextFile(m_input, "YUV4MPEG2 W8 H8 C411\nFRAME\n" + std::string(96, 'a'));
    EXPECT_THROW(EncodeImageFile(m_input, m_output, EncodeOptions{}), Image::ImageError);
    Fixtures::WriteTextFile(m_input, "YUV4MPEG2 W8 H8 C420p9\nFRAME\n" + std::string(192, 'a'));
    EXPECT_THROW(EncodeImageFile(m_input, m_output, EncodeOptions{}), Image::ImageError);

    Fixtures::WriteTextFile(m_input, "GIF89a not supported");
    EXPECT_THROW(EncodeImageFile(m_input, m_output, EncodeOptions{}), Image::ImageError);
    // One check serves all the refusals above, as nothing in between removes an output.
    EXPECT_NE(::access(m_output.c_str(), F_OK), 0);
}

TEST_F(EncodeImageTest, CommandExitStatus) {
    Formats::WritePngFile(Fixtures::GradientImage(40, 30, 3, 8), m_input);
    EXPECT_EQ(RunEncodeCommand({"--help"}), 0);
    EXPECT_EQ(RunEncodeCommand({m_input}), 2);
    EXPECT_EQ(RunEncodeCommand({m_input, m_output, "--tile"}), 2);
    EXPECT_EQ(RunEncodeCommand({m_input, m_output, "--tile", "12x"}), 2);
    EXPECT_EQ(RunEncodeCommand({m_input, m_output, "--quality", "-1"}), 2);
    EXPECT_EQ(RunEncodeCommand({m_input, m_output, "--bogus"}), 2);
    EXPECT_EQ(RunEncodeCommand({m_input + ".missing", m_output}), 1);
    // Has to come before the encode that succeeds, which creates the file.
    EXPECT_NE(::access(m_output.c_str(), F_OK), 0);
    EXPECT_EQ(RunEncodeCommand({m_input, m_output, "--tile", "32", "--quality", "70"}), 0);
    EXPECT_EQ(::access(m_output.c_str(), F_OK), 0);
}

// Option values out of range and outputs that are not HEIF are usage errors (2) and write
// nothing; unreadable inputs are failures (1).
TEST_F(EncodeImageTest, CommandRefusesBadValuesAndOutputs) {
    Formats::WritePngFile(Fixtures::GradientImage(40, 30, 3, 8), m_input);
    const std::string other = Fixtures::TempPath("encode-output.jpg");
    const std::string avif = Fixtures::TempPath("encode-output.avif");
    // Each list gives the input, the output and then options, with one thing that does not fit: an
    // extension, a value, or a codec or option of the other format.
    const std::vector<std::vector<std::string>> usage = {
        {m_input, other},
        {m_input, m_output + ".png"},
        {m_input, m_output, "--depth", "9"},
        {m_input, m_output, "--chroma", "411"},
        {m_input, m_output, "--preset", "quick"},
        {m_input, m_output, "--thumbnail", "8"},
        {m_input, m_output, "--format", "gif"},
        {m_input, m_output, "--tile", "big"},
        {m_input, m_output, "--codec", "vp9"},
        {m_input, m_output, "--codec", "av1"},  // HEIC holds HEVC
        {m_input, avif, "--codec", "hevc"},     // and AVIF AV1
        {m_input, avif, "--preset", "fast"},    // x265's
        {m_input, m_output, "--speed", "5"},    // libaom's
        {m_input, avif, "--speed", "10"},
        {m_input, "-", "--format", "avif", "--codec", "hevc"},
    };
    for (const std::vector<std::string>& args : usage) {
        EXPECT_EQ(RunEncodeCommand(args), 2) << args[1] << " " << (args.size() > 2 ? args[2] : "");
    }
    EXPECT_NE(::access(other.c_str(), F_OK), 0);
    EXPECT_NE(::access(m_output.c_str(), F_OK), 0);
    EXPECT_NE(::access(avif.c_str(), F_OK), 0);
    // AVIF grids take tiles of 64 pixels a side at least, and subsampled ones an even size:
    // pictures the options cannot code (an odd-sized one is one coded image with --tile auto).
    EXPECT_EQ(RunEncodeCommand({m_input, avif, "--tile", "32"}), 1);
    const std::string odd = Fixtures::TempPath("encode-odd.png");
    Formats::WritePngFile(Fixtures::GradientImage(131, 67, 3, 8), odd);
    EXPECT_EQ(RunEncodeCommand({odd, avif, "--tile", "64"}), 1);
    EXPECT_NE(::access(avif.c_str(), F_OK), 0);
    // 4:4:4 has no subsampled chroma, so the 131x67 picture may be a grid of 3 by 2 tiles.
    EXPECT_EQ(RunEncodeCommand({odd, avif, "--tile", "64", "--chroma", "444", "--speed", "9"}), 0);
    EXPECT_EQ(RunEncodeCommand({odd, avif, "--speed", "9"}), 0);
    ::unlink(odd.c_str());
    ::unlink(avif.c_str());
    Fixtures::WriteTextFile(m_input + ".jpg", "");
    EXPECT_EQ(RunEncodeCommand({m_input + ".jpg", m_output}), 1);
    // The same .jpg path was refused above; with --format given, the extension no longer decides.
    EXPECT_EQ(RunEncodeCommand({m_input, other, "--format", "heif", "--tile", "auto", "--preset", "fast"}),
              0);
    EXPECT_EQ(RunEncodeCommand({m_input, m_output + ".HEIF"}), 0);
    ::unlink(other.c_str());
    ::unlink((m_output + ".HEIF").c_str());
}

}  // namespace
}  // namespace Tessellix::Encode
