// AVIF files made here by libavif's avifenc (run as a black box, as avifdec and libheif's
// heif-convert are; skipped when absent) and by this project's own encoder decode to the planes
// that avifdec writes, bit for bit (both decode with dav1d), and to the RGB of heif-convert within
// one step of rounding, alpha exactly: one case per layout, depth, alpha kind, transform and
// metadata that each encoder writes.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Formats/OutputMetadata.h"
#include "App/Formats/PngWriter.h"
#include "tests/App/Image/ImageTestSupport.h"
#include "tests/App/Metadata/ExifBlocks.h"
#include "tests/Support/CommandRun.h"
#include "tests/Support/PngPixels.h"
#include "tests/Support/TestData.h"

namespace Tessellix {
namespace {

using Tessellix::Test::RunShell;
using Tessellix::Test::RunTool;
using Tessellix::Test::ScratchPath;

bool PeersInstalled() {
    return std::system(
               "command -v avifenc >/dev/null 2>&1 && command -v avifdec >/dev/null 2>&1 && "
               "command -v heif-convert >/dev/null 2>&1") == 0;
}

std::string ReadBytes(const std::string& path) {
    const std::vector<unsigned char> bytes = Tessellix::Test::ReadBinaryFile(path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The frames of a Y4M file: everything after its header line.
std::string Y4mBody(const std::string& path) {
    const std::string bytes = ReadBytes(path);
    const std::size_t end = bytes.find('\n');
    return end == std::string::npos ? std::string() : bytes.substr(end + 1);
}

// A big-endian TIFF with one IFD entry, Orientation 1: what avifenc takes as an EXIF payload.
std::vector<uint8_t> SmallExif() {
    return {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
}

struct AvifCase {
    const char* name;
    int channels;  // of the PNG given to the encoder: 1 grey, 3 RGB, 4 RGBA
    int pngDepth;  // 8 or 16
    // avifenc's options, or `tessellix encode`'s when `ours`.
    std::string avifencOptions;
    bool metadata = false;
    int depth = 8;  // as coded
    bool ours = false;
    int orientation = 0;  // the EXIF orientation of the PNG given to `tessellix encode`; 0: none
    uint32_t width = 256;
};

// The PNG with EXIF (of the orientation; 0: none), XMP and ICC profile in it, as `tessellix encode`
// takes metadata.
void WritePngWithMetadata(const Image::RgbImage& image, const std::string& path, int orientation,
                          bool metadata) {
    Formats::PngOptions options;
    Metadata::ImageMetadata carried;
    if (metadata || orientation != 0) {
        Tessellix::Test::ExifBlockSpec spec;
        spec.orientation = orientation != 0 ? orientation : 1;
        carried.exif = Tessellix::Test::BuildExifBlock(spec);
    }
    if (metadata) {
        const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF/></x:xmpmeta>";
        carried.xmp.assign(xmp.begin(), xmp.end());
        options.icc = Image::Fixtures::SampleIccProfile(false);
    }
    options.chunks = Formats::PngMetadataChunks(carried, std::nullopt);
    Formats::WritePngFile(image, path, options);
}

void PrintTo(const AvifCase& c, std::ostream* out) {
    *out << c.name;
}

class AvifFiles : public ::testing::TestWithParam<AvifCase> {};

TEST_P(AvifFiles, DecodeAsAvifdecAndHeifConvertDo) {
    if (!PeersInstalled()) {
        GTEST_SKIP()
            << "avifenc, avifdec or heif-convert is not installed (scripts/install-deps.sh installs them)";
    }
    const AvifCase& c = GetParam();
    const std::string base = ScratchPath(std::string(c.ours ? "avif-ours-" : "avif-") + c.name);
    const std::string source = base + ".png";
    const std::string avif = base + ".avif";
    const Image::RgbImage picture = Image::Fixtures::GradientImage(c.width, 192, c.channels, c.pngDepth);
    std::string options = c.avifencOptions;
    Tessellix::Test::CommandRun encoded;
    if (c.ours) {
        WritePngWithMetadata(picture, source, c.orientation, c.metadata);
        encoded = RunTool("encode --speed 9 " + options + " '" + source + "' '" + avif + "'");
    } else {
        Formats::WritePngFile(picture, source);
        if (c.metadata) {
            WriteBytes(base + ".exif", SmallExif());
            WriteBytes(base + ".icc", Image::Fixtures::SampleIccProfile(false));
            const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF/></x:xmpmeta>";
            WriteBytes(base + ".xmp", std::vector<uint8_t>(xmp.begin(), xmp.end()));
            options += " --exif '" + base + ".exif' --xmp '" + base + ".xmp' --icc '" + base + ".icc'";
        }
        encoded = RunShell("avifenc -s 9 " + options + " '" + source + "' '" + avif + "'");
    }
    ASSERT_EQ(encoded.status, 0) << encoded.out << encoded.err;

    // The planes as coded.
    ASSERT_EQ(RunShell("avifdec '" + avif + "' '" + base + "-avifdec.y4m'").status, 0);
    const Tessellix::Test::CommandRun planes =
        RunTool("decode --no-transform '" + avif + "' '" + base + ".y4m'");
    ASSERT_EQ(planes.status, 0) << planes.err;
    std::string ours = Y4mBody(base + ".y4m");
    if (c.channels == 4) {
        // avifdec writes the alpha plane after the colour planes of the frame.
        const Tessellix::Test::CommandRun alpha =
            RunTool("decode --no-transform --aux alpha '" + avif + "' '" + base + "-alpha.y4m'");
        ASSERT_EQ(alpha.status, 0) << alpha.err;
        ours += Y4mBody(base + "-alpha.y4m").substr(std::string("FRAME\n").size());
    }
    std::string theirs = Y4mBody(base + "-avifdec.y4m");
    if (c.channels == 4 && theirs.size() < ours.size()) {
        ours.resize(theirs.size());  // Y4M holds alpha only beside 4:4:4, and avifdec leaves it out then
    }
    ASSERT_EQ(ours.size(), theirs.size());
    EXPECT_TRUE(ours == theirs) << "the planes differ from avifdec's";

    // The picture as shown.
    const Tessellix::Test::CommandRun rgb = RunTool("decode '" + avif + "' '" + base + ".png'");
    ASSERT_EQ(rgb.status, 0) << rgb.err;
    ASSERT_EQ(RunShell("heif-convert --quiet '" + avif + "' '" + base + "-heif-convert.png'").status, 0);
    const Tessellix::Test::PngPixels mine = Tessellix::Test::ReadPngPixels(base + ".png");
    const Tessellix::Test::PngPixels peer = Tessellix::Test::ReadPngPixels(base + "-heif-convert.png");
    ASSERT_EQ(mine.width, peer.width);
    ASSERT_EQ(mine.height, peer.height);
    ASSERT_EQ(mine.bitDepth, peer.bitDepth);
    // A grey picture is written grey, heif-convert writes it as RGB.
    const bool grey = mine.channels <= 2;
    const bool hasAlpha = mine.channels % 2 == 0;
    ASSERT_EQ(hasAlpha, peer.channels % 2 == 0);
    // Deeper pictures are compared at their coded depth: heif-convert writes a 10-bit sample v as
    // v << 6 in its 16-bit PNG, where this decoder scales it to the full 16-bit range.
    const auto mineAt = [&](uint32_t x, uint32_t y, int channel) -> uint32_t {
        const uint32_t v = mine.At(x, y, channel);
        return c.depth == 8 ? v : (v * ((1u << c.depth) - 1) + 32767) / 65535;
    };
    const auto peerAt = [&](uint32_t x, uint32_t y, int channel) -> uint32_t {
        return peer.At(x, y, channel) >> (c.depth == 8 ? 0 : 16 - c.depth);
    };
    // heif-convert (libheif 1.15) writes the colour of a premultiplied picture as it is coded, still
    // multiplied by its alpha; this decoder undoes it. Compared as heif-convert leaves it.
    const bool premultiplied = c.avifencOptions.find("--premultiply") != std::string::npos;
    const uint32_t top = (1u << c.depth) - 1;
    uint32_t worst = 0;
    uint32_t worstAlpha = 0;
    for (uint32_t y = 0; y < mine.height; ++y) {
        for (uint32_t x = 0; x < mine.width; ++x) {
            for (int channel = 0; channel < peer.channels - (hasAlpha ? 1 : 0); ++channel) {
                const uint32_t straight = mineAt(x, y, grey ? 0 : channel);
                const uint32_t a =
                    premultiplied ? (straight * mineAt(x, y, mine.channels - 1) + top / 2) / top : straight;
                const uint32_t b = peerAt(x, y, channel);
                worst = std::max(worst, a > b ? a - b : b - a);
            }
            if (hasAlpha) {
                const uint32_t a = mineAt(x, y, mine.channels - 1);
                const uint32_t b = peerAt(x, y, peer.channels - 1);
                worstAlpha = std::max(worstAlpha, a > b ? a - b : b - a);
            }
        }
    }
    EXPECT_LE(worst, 1u) << "largest difference from heif-convert's RGB";
    EXPECT_EQ(worstAlpha, 0u) << "largest difference from heif-convert's alpha";

    if (c.metadata) {
        const std::string png = ReadBytes(base + ".png");
        EXPECT_NE(png.find("iCCP"), std::string::npos) << "no ICC profile";
        EXPECT_NE(png.find("eXIf"), std::string::npos) << "no EXIF";
        EXPECT_NE(png.find("XML:com.adobe.xmp"), std::string::npos) << "no XMP";
        const Tessellix::Test::CommandRun jpeg = RunTool("decode '" + avif + "' '" + base + ".jpg'");
        ASSERT_EQ(jpeg.status, 0) << jpeg.err;
        const std::string jpg = ReadBytes(base + ".jpg");
        EXPECT_NE(jpg.find("ICC_PROFILE"), std::string::npos) << "no ICC profile in the JPEG";
        EXPECT_NE(jpg.find(std::string("Exif\0\0", 6)), std::string::npos) << "no EXIF in the JPEG";
        EXPECT_NE(jpg.find("http://ns.adobe.com/xap/1.0/"), std::string::npos) << "no XMP in the JPEG";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Avifenc, AvifFiles,
    ::testing::Values(
        AvifCase{"single_420", 3, 8, "-y 420"}, AvifCase{"single_422", 3, 8, "-y 422"},
        AvifCase{"single_444", 3, 8, "-y 444"}, AvifCase{"limited_range", 3, 8, "-y 420 -r limited"},
        AvifCase{"grid_2x2", 3, 8, "-y 420 --grid 2x2"}, AvifCase{"grid_alpha", 4, 8, "-y 444 --grid 2x2"},
        AvifCase{"alpha", 4, 8, "-y 420"}, AvifCase{"alpha_premultiplied", 4, 8, "-y 444 --premultiply"},
        AvifCase{"depth10", 3, 16, "-y 420 -d 10", false, 10},
        AvifCase{"depth12_444", 3, 16, "-y 444 -d 12", false, 12}, AvifCase{"monochrome", 1, 8, "-y 400"},
        AvifCase{"monochrome12", 1, 16, "-y 400 -d 12", false, 12},
        AvifCase{"alpha10", 4, 16, "-y 444 -d 10", false, 10},
        AvifCase{"lossless_identity", 3, 8, "--lossless"},
        AvifCase{"rotated_mirrored", 3, 8, "-y 420 --irot 1 --imir 1"},
        AvifCase{"cropped", 3, 8, "-y 444 --crop 16,8,200,160"}, AvifCase{"metadata", 3, 8, "-y 420", true},
        // rav1e restores chroma with the Wiener filter in 32-sample units: at a chroma width of 131
        // libdav1d 1.0's AVX-512 code faults on such frames.
        AvifCase{"rav1e_chroma_wiener_262", 3, 8, "-y 420 -c rav1e -s 6", false, 8, false, 0, 262}),
    [](const ::testing::TestParamInfo<AvifCase>& param) { return std::string(param.param.name); });

// The same checks over the files this project's encoder writes (EXIF orientation 5, a transpose,
// becomes 'irot' and 'imir'; it writes no clean aperture nor premultiplied alpha).
AvifCase Ours(AvifCase c) {
    c.ours = true;
    return c;
}
INSTANTIATE_TEST_SUITE_P(
    Tessellix, AvifFiles,
    ::testing::Values(Ours({"single_420", 3, 8, ""}), Ours({"single_422", 3, 8, "--chroma 422"}),
                      Ours({"single_444", 3, 8, "--chroma 444"}), Ours({"grid_2x2", 3, 8, "--tile 128"}),
                      Ours({"grid_alpha", 4, 8, "--chroma 444 --tile 128"}), Ours({"alpha", 4, 8, ""}),
                      Ours({"depth10", 3, 16, "--depth 10", false, 10}),
                      Ours({"depth12_444", 3, 16, "--depth 12 --chroma 444", false, 12}),
                      Ours({"monochrome", 1, 8, ""}), Ours({"monochrome12", 1, 16, "--depth 12", false, 12}),
                      Ours({"alpha10", 4, 16, "--depth 10 --chroma 444", false, 10}),
                      Ours({"lossless_identity", 3, 8, "--lossless"}),
                      Ours({"rotated_mirrored", 3, 8, "", false, 8, false, 5}),
                      Ours({"grid_thumbnail", 3, 8, "--tile 128 --thumbnail 64"}),
                      Ours({"metadata", 3, 8, "", true})),
    [](const ::testing::TestParamInfo<AvifCase>& param) { return std::string(param.param.name); });

// An image sequence ('avis') as avifenc writes it from two pictures: its primary image, the first
// frame, is decoded as avifdec decodes its first frame, with a line that says so.
TEST(AvifSequences, TheFirstFrameIsDecodedAndSaidSo) {
    if (!PeersInstalled()) {
        GTEST_SKIP()
            << "avifenc, avifdec or heif-convert is not installed (scripts/install-deps.sh installs them)";
    }
    const std::string base = ScratchPath("avif-sequence");
    Formats::WritePngFile(Image::Fixtures::GradientImage(128, 96, 3, 8), base + "-1.png");
    Formats::WritePngFile(Image::Fixtures::GradientImage(128, 96, 3, 8), base + "-2.png");
    const Tessellix::Test::CommandRun encoded =
        RunShell("avifenc -s 9 '" + base + "-1.png' '" + base + "-2.png' '" + base + ".avif'");
    ASSERT_EQ(encoded.status, 0) << encoded.out << encoded.err;
    ASSERT_EQ(RunShell("avifdec --index 0 '" + base + ".avif' '" + base + "-avifdec.y4m'").status, 0);
    const Tessellix::Test::CommandRun run =
        RunTool("decode --no-transform '" + base + ".avif' '" + base + ".y4m'");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("the file is an image sequence; its primary image, the first frame, is decoded"),
              std::string::npos)
        << run.err;
    const std::string ours = Y4mBody(base + ".y4m");
    const std::string theirs = Y4mBody(base + "-avifdec.y4m");
    // avifdec writes a sequence's frames with an alpha plane (opaque here) after the colour planes.
    ASSERT_GE(theirs.size(), ours.size());
    EXPECT_TRUE(theirs.compare(0, ours.size(), ours) == 0);
    EXPECT_NE(RunTool("info '" + base + ".avif'").out.find("sequence: an image sequence"), std::string::npos);
}

}  // namespace
}  // namespace Tessellix
