// The tool's HDR outputs of real phone photos: an Ultra HDR JPEG whose gain map JPEG turns and
// scales with the photo, the SDR JPEG of --sdr with the same picture, the --hdr PNG's PQ samples
// and cICP, the --hdr Y4M's Y'CbCr of the same picture, and the usage errors of the options.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Formats/JpegReader.h"
#include "App/Formats/Y4mReader.h"
#include "App/GainMap/PqTransfer.h"
#include "tests/Support/CommandRun.h"
#include "tests/Support/PngPixels.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Test {
namespace {

uint32_t Load32(const std::vector<uint8_t>& bytes, std::size_t at) {
    return uint32_t(bytes.at(at)) << 24 | uint32_t(bytes.at(at + 1)) << 16 | uint32_t(bytes.at(at + 2)) << 8 |
           bytes.at(at + 3);
}

// The gain map JPEG that the MPF segment points at, written beside the file; empty without MPF.
std::string GainMapJpeg(const std::string& path) {
    const std::vector<uint8_t> file = ReadBinaryFile(path);
    std::size_t at = 2;
    while (at + 4 <= file.size() && file[at] == 0xFF && file[at + 1] != 0xDA) {
        const std::size_t length = std::size_t(file[at + 2]) << 8 | file[at + 3];
        if (file[at + 1] == 0xE2 && std::memcmp(&file[at + 4], "MPF\0", 4) == 0) {
            const std::vector<uint8_t> mpf(file.begin() + long(at) + 4, file.begin() + long(at + 2 + length));
            const std::size_t entries = 4 + Load32(mpf, 4 + 8 + 2 + 24 + 8);
            const std::size_t start = at + 8 + Load32(mpf, entries + 16 + 8);
            const std::size_t size = Load32(mpf, entries + 16 + 4);
            EXPECT_EQ(start + size, file.size());
            const std::string out = path + ".gainmap.jpg";
            std::ofstream(out, std::ios::binary)
                .write(reinterpret_cast<const char*>(&file[start]), std::streamsize(size));
            return out;
        }
        at += 2 + length;
    }
    return "";
}

struct JpegCase {
    const char* file;
    const char* options;
    uint32_t width, height;                // the photo as written
    uint32_t gainMapWidth, gainMapHeight;  // its gain map
};

class UltraHdrJpegs : public testing::TestWithParam<JpegCase> {};

TEST_P(UltraHdrJpegs, GainMapFollowsThePhoto) {
    TESSELLIX_REQUIRE_TESTDATA();
    const JpegCase& c = GetParam();
    const std::string path = ScratchPath(
        std::string("ultra-") + std::to_string(std::hash<std::string>()(c.options)) + c.file + ".jpg");
    const CommandRun run =
        RunTool(std::string("decode ") + c.options + " " + TestDataPath("heif/") + c.file + " " + path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Image::RgbImage photo = Formats::ReadJpegFile(path);
    EXPECT_EQ(photo.Width(), c.width);
    EXPECT_EQ(photo.Height(), c.height);
    const std::string gainMapPath = GainMapJpeg(path);
    ASSERT_FALSE(gainMapPath.empty());
    const Image::RgbImage gainMap = Formats::ReadJpegFile(gainMapPath);
    EXPECT_EQ(gainMap.Channels(), 1);
    EXPECT_EQ(gainMap.Width(), c.gainMapWidth);
    EXPECT_EQ(gainMap.Height(), c.gainMapHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Photos, UltraHdrJpegs,
    testing::Values(JpegCase{"pug.heic", "", 4032, 3024, 2016, 1512},
                    JpegCase{"pug.heic", "--size 1008x1008", 1008, 756, 504, 378},
                    JpegCase{"yuv420_image_with_yuv400_gainmap.heic", "", 3024, 4032, 1512, 2016},
                    JpegCase{"yuv420_image_with_yuv400_gainmap.heic", "--no-transform", 4032, 3024, 2016,
                             1512},
                    JpegCase{"yuv420_image_with_yuv400_gainmap.heic", "--width 750", 750, 1000, 375, 500}));

TEST(UltraHdrOutput, SdrWritesTheSamePictureWithoutTheGainMap) {
    TESSELLIX_REQUIRE_TESTDATA();
    const std::string ultra = ScratchPath("pug-ultra.jpg"), sdr = ScratchPath("pug-sdr.jpg");
    ASSERT_EQ(RunTool("decode " + TestDataPath("heif/pug.heic") + " " + ultra).status, 0);
    ASSERT_EQ(RunTool("decode --sdr " + TestDataPath("heif/pug.heic") + " " + sdr).status, 0);
    EXPECT_TRUE(GainMapJpeg(sdr).empty());
    const Image::RgbImage a = Formats::ReadJpegFile(ultra), b = Formats::ReadJpegFile(sdr);
    ASSERT_EQ(a.Height(), b.Height());
    for (uint32_t y = 0; y < a.Height(); y += 97) {
        EXPECT_EQ(std::memcmp(a.Row(y), b.Row(y), a.RowBytes()), 0) << "row " << y;
    }
    // A photo without a gain map is the SDR JPEG whatever is asked.
    const std::string plain = ScratchPath("autumn.jpg");
    ASSERT_EQ(RunTool("decode " + TestDataPath("heif/autumn_1440x960.heic") + " " + plain).status, 0);
    EXPECT_TRUE(GainMapJpeg(plain).empty());
}

// The 'cICP' chunk's four bytes, empty without one.
std::vector<uint8_t> Cicp(const std::string& path) {
    const std::vector<uint8_t> png = ReadBinaryFile(path);
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = Load32(png, at);
        if (std::memcmp(&png[at + 4], "cICP", 4) == 0) {
            return {png.begin() + long(at) + 8, png.begin() + long(at) + 12};
        }
        at += 12 + length;
    }
    return {};
}

TEST(UltraHdrOutput, HdrPngIsPqWithCicpUpToTheHeadroom) {
    TESSELLIX_REQUIRE_TESTDATA();
    const std::string hdr = ScratchPath("iso-hdr.png"), sdr = ScratchPath("iso-sdr.png");
    const std::string input = TestDataPath("heif/yuv420_image_with_yuv400_gainmap.heic");
    ASSERT_EQ(RunTool("decode --hdr --size 600x600 " + input + " " + hdr).status, 0);
    ASSERT_EQ(RunTool("decode --size 600x600 " + input + " " + sdr).status, 0);
    EXPECT_EQ(Cicp(hdr), (std::vector<uint8_t>{12, 16, 0, 1}));  // Display P3, PQ, RGB, full range
    const PngPixels pq = ReadPngPixels(hdr), base = ReadPngPixels(sdr);
    ASSERT_EQ(pq.bitDepth, 16);
    ASSERT_EQ(pq.width, base.width);
    // Black stays black and SDR white never goes below 203 cd/m2 (the gains are at least 1 here);
    // nothing goes above the headroom (1.69 stops) times SDR white.
    const double ceiling = std::exp2(1.69043) * GainMap::kSdrWhiteNits * 1.05;
    double peak = 0;
    for (uint32_t y = 0; y < pq.height; ++y) {
        for (uint32_t x = 0; x < pq.width; ++x) {
            const double nits = GainMap::NitsFromPq(pq.At(x, y, 1) / 65535.0);
            peak = std::max(peak, nits);
            if (base.At(x, y, 0) == 255 && base.At(x, y, 1) == 255 && base.At(x, y, 2) == 255) {
                EXPECT_GE(nits, GainMap::kSdrWhiteNits * 0.98) << x << "," << y;
            }
        }
    }
    EXPECT_LE(peak, ceiling);
    EXPECT_GT(peak, 2 * GainMap::kSdrWhiteNits);  // its highlights are HDR
    // A display of one stop less gets its peak lower.
    ASSERT_EQ(RunTool("decode --hdr --headroom 1.5 --size 600x600 " + input + " " + hdr).status, 0);
    const PngPixels lower = ReadPngPixels(hdr);
    double lowerPeak = 0;
    for (uint32_t i = 1; i < lower.samples.size(); i += 3) {
        lowerPeak = std::max(lowerPeak, GainMap::NitsFromPq(lower.samples[i] / 65535.0));
    }
    EXPECT_LE(lowerPeak, 1.5 * GainMap::kSdrWhiteNits * 1.05);
}

uint16_t Sample(const Image::YuvImage& yuv, int plane, uint32_t x, uint32_t y) {
    uint16_t value = 0;
    std::memcpy(&value, yuv.planes[plane].data() + 2 * (std::size_t(y) * yuv.PlaneWidth(plane) + x), 2);
    return value;
}

// The --hdr Y4M holds the --hdr PNG's picture: each 2x2 block's Y', Cb and Cr back through the
// inverse BT.2020 matrix give the PNG's R'G'B' mean within their rounding; SDR white and the peak
// sit where they sit in the PNG; 12 bits give the same codes with two bits more; and FFmpeg reads
// it back, with the matrix and range that the help names, as the PNG's picture.
TEST(UltraHdrOutput, HdrY4mIsThePngsPictureAsPqYcbcr) {
    TESSELLIX_REQUIRE_TESTDATA();
    const std::string y4m = ScratchPath("iso-hdr.y4m"), deep = ScratchPath("iso-hdr12.y4m");
    const std::string png = ScratchPath("iso-hdr-y4m.png"), sdr = ScratchPath("iso-sdr-y4m.png");
    const std::string input = TestDataPath("heif/yuv420_image_with_yuv400_gainmap.heic");
    for (const std::string& options :
         {"--hdr --size 600x600 " + input + " " + y4m,
          "--hdr --depth 12 --size 600x600 " + input + " " + deep,
          "--hdr --size 600x600 " + input + " " + png, "--size 600x600 " + input + " " + sdr}) {
        const CommandRun run = RunTool("decode " + options);
        ASSERT_EQ(run.status, 0) << options << ": " << run.err;
    }
    const std::vector<uint8_t> file = ReadBinaryFile(y4m);
    const std::string header(file.begin(), std::find(file.begin(), file.end(), uint8_t('\n')));
    EXPECT_EQ(header, "YUV4MPEG2 W450 H600 F25:1 Ip A1:1 C420p10");  // the photo's 4:2:0, narrow range
    const Image::YuvImage yuv = Formats::ReadY4mFile(y4m), yuv12 = Formats::ReadY4mFile(deep);
    const PngPixels pq = ReadPngPixels(png), base = ReadPngPixels(sdr);
    ASSERT_EQ(yuv.width, pq.width);
    ASSERT_EQ(yuv.height, pq.height);
    ASSERT_EQ(yuv12.layout.bitDepth, 12);
    constexpr double kKr = 0.2627, kKb = 0.0593;
    // Half a code of Y', Cb and Cr through the inverse matrix, and the 16-bit PNG's own half step.
    const double tolerance = 0.5 / (219 * 4) + 0.5 / (224 * 4) * 2 * (1 - kKb) + 0.5 / 65535;
    double worst = 0;
    const double whiteFloor = 4 * (219 * GainMap::PqFromNits(GainMap::kSdrWhiteNits * 0.98) + 16);
    const double ceiling =
        4 * (219 * GainMap::PqFromNits(std::exp2(1.69043) * GainMap::kSdrWhiteNits * 1.05) + 16);
    uint16_t peak = 0;
    for (uint32_t cy = 0; cy < yuv.PlaneHeight(1); ++cy) {
        for (uint32_t cx = 0; cx < yuv.PlaneWidth(1); ++cx) {
            double luma = 0, mean[3] = {0, 0, 0};
            for (uint32_t y = 2 * cy; y < 2 * cy + 2; ++y) {
                for (uint32_t x = 2 * cx; x < 2 * cx + 2; ++x) {
                    const uint16_t code = Sample(yuv, 0, x, y);
                    EXPECT_NEAR(Sample(yuv12, 0, x, y), 4 * code, 2) << x << "," << y;
                    peak = std::max(peak, code);
                    if (base.At(x, y, 0) == 255 && base.At(x, y, 1) == 255 && base.At(x, y, 2) == 255) {
                        EXPECT_GE(code, whiteFloor) << x << "," << y;
                    }
                    luma += (code / 4.0 - 16) / 219 / 4;
                    for (int c = 0; c < 3; ++c) {
                        mean[c] += pq.At(x, y, c) / 65535.0 / 4;
                    }
                }
            }
            const double cb = (Sample(yuv, 1, cx, cy) / 4.0 - 128) / 224;
            const double cr = (Sample(yuv, 2, cx, cy) / 4.0 - 128) / 224;
            const double red = luma + 2 * (1 - kKr) * cr, blue = luma + 2 * (1 - kKb) * cb;
            const double green = (luma - kKr * red - kKb * blue) / (1 - kKr - kKb);
            worst = std::max(
                {worst, std::fabs(red - mean[0]), std::fabs(green - mean[1]), std::fabs(blue - mean[2])});
        }
    }
    EXPECT_LE(worst, tolerance);
    EXPECT_LE(peak, ceiling);
    EXPECT_GT(peak, 4 * (219 * GainMap::PqFromNits(2 * GainMap::kSdrWhiteNits) + 16));  // HDR highlights
    if (RunShell("command -v ffmpeg").status == 0) {
        const std::string back = ScratchPath("iso-hdr-ffmpeg.png");
        CommandRun run =
            RunShell("ffmpeg -v error -y -i " + y4m +
                     " -vf scale=in_color_matrix=bt2020:in_range=limited:out_range=full,format=rgb48le "
                     "-frames 1 " +
                     back);
        ASSERT_EQ(run.status, 0) << run.err;
        run = RunShell("ffmpeg -v error -i " + back + " -i " + png +
                       " -lavfi psnr=stats_file=- -f null - | sed -n 's/.*psnr_avg:\\([0-9.]*\\).*/\\1/p'");
        ASSERT_EQ(run.status, 0) << run.err;
        // 50 dB measured; the BT.601 matrix would give 45, full range 35.
        EXPECT_GT(std::atof(run.out.c_str()), 48.0) << run.out;
    }
}

// The ISO 'tmap' item's gamma bent to 0: a warning, and the Apple gain map over the same picture
// serves; without it too (its XMP headroom bent to 0.5), the photo is the SDR JPEG.
TEST(UltraHdrOutput, ADamagedGainMapIsAWarning) {
    TESSELLIX_REQUIRE_TESTDATA();
    std::vector<uint8_t> file = ReadBinaryFile(TestDataPath("heif/yuv420_image_with_yuv400_gainmap.heic"));
    const std::vector<uint8_t> gamma = {0x00, 0x0a, 0xec, 0x2c, 0x00, 0x0f, 0x42, 0x40};
    const auto at = std::search(file.begin(), file.end(), gamma.begin(), gamma.end());
    ASSERT_NE(at, file.end());
    std::fill(at, at + 4, 0);
    const std::string bent = ScratchPath("bent-tmap.heic"), out = ScratchPath("bent-tmap.jpg");
    std::ofstream(bent, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    CommandRun run = RunTool("decode " + bent + " " + out);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("'tmap' item 66): gain map metadata: the gamma is not above 0; passed over"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(GainMapJpeg(out).empty());
    const std::string headroom = "3.227528";
    const auto xmp = std::search(file.begin(), file.end(), headroom.begin(), headroom.end());
    ASSERT_NE(xmp, file.end());
    std::copy_n(std::string("0.500000").begin(), 8, xmp);
    std::ofstream(bent, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    run = RunTool("decode " + bent + " " + out);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("the photo is written SDR"), std::string::npos) << run.err;
    EXPECT_TRUE(GainMapJpeg(out).empty());
}

TEST(UltraHdrOutput, OptionsThatDoNotGoTogetherAreUsageErrors) {
    TESSELLIX_REQUIRE_TESTDATA();
    const std::string input = TestDataPath("heif/pug.heic");
    for (const std::string& options :
         {"--hdr " + input + " " + ScratchPath("x.jpg"), "--sdr --hdr " + input + " " + ScratchPath("x.png"),
          "--depth 10 " + input + " " + ScratchPath("x.y4m"),
          "--hdr --depth 10 " + input + " " + ScratchPath("x.png"),
          "--hdr --depth 16 " + input + " " + ScratchPath("x.y4m"),
          "--headroom 2 " + input + " " + ScratchPath("x.png"),
          "--hdr --headroom 1 " + input + " " + ScratchPath("x.png"),
          "--hdr --headroom abc " + input + " " + ScratchPath("x.png"),
          // An auxiliary image is a grey picture of its own, with no gain map to render.
          "--hdr --aux gainmap " + input + " " + ScratchPath("x.png"),
          "--hdr --aux alpha " + input + " " + ScratchPath("x.y4m")}) {
        const CommandRun run = RunTool("decode " + options);
        EXPECT_EQ(run.status, 2) << options << ": " << run.err;
    }
}

}  // namespace
}  // namespace Tessellix::Test
