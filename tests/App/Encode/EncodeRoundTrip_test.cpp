// What the encoder writes, read back by the project's HEIF reader and decoder and by libheif's
// heif-info and heif-convert (run as black boxes; skipped when absent): layouts, depths, alpha,
// metadata and orientation survive the round trip.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Decode/DecodeHeifFile.h"
#include "App/Decode/WriteDecodedImage.h"
#include "App/Encode/EncodeImage.h"
#include "App/Formats/InputPicture.h"
#include "App/Formats/JpegWriter.h"
#include "App/Formats/OutputMetadata.h"
#include "App/Formats/PngReader.h"
#include "App/Formats/PngWriter.h"
#include "App/Formats/Y4mWriter.h"
#include "App/Heif/HeifFile.h"
#include "App/Metadata/Exif.h"
#include "App/Pixels/YuvToRgb.h"
#include "Host/Video.h"
#include "tests/App/Encode/DecodedRgb.h"
#include "tests/App/Formats/RawPng.h"
#include "tests/App/Image/ImageTestSupport.h"
#include "tests/App/Metadata/ExifBlocks.h"
#include "tests/Support/CommandRun.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Encode {
namespace {

namespace Fixtures = Image::Fixtures;

// The shell's && gives status 0 only when both tools are found. Both are needed, as ReadWithPeers
// runs one after the other.
bool PeersInstalled() {
    return std::system("command -v heif-convert >/dev/null 2>&1 && command -v heif-info >/dev/null 2>&1") ==
           0;
}

// heif-info's description of the file ("" when it fails) and whether heif-convert turns it into a
// PNG at `png`.
struct PeerView {
    bool infoRead = false;
    std::string info;
    bool converted = false;
};

// The paths stand in single quotes for the shell, so they may hold spaces but no single quote. The
// PNG at the given path is left there for the caller to read and delete.
PeerView ReadWithPeers(const std::string& heif, const std::string& png) {
    PeerView view;
    const ::Tessellix::Test::CommandRun info = ::Tessellix::Test::RunShell("heif-info '" + heif + "'");
    view.infoRead = info.status == 0;
    // What heif-info printed is kept whatever its status, so a failed expectation can show it;
    // infoRead alone tells whether the tool succeeded.
    view.info = info.out;
    view.converted =
        ::Tessellix::Test::RunShell("heif-convert --quiet '" + heif + "' '" + png + "'").status == 0;
    return view;
}

// Gives the first match in the order of the model's items, as a reference into that model, so the
// file has to outlive it. When there is none it throws, which GoogleTest reports as a failed test;
// callers that accept a file without the item must check beforehand.
const Heif::HeifItem& ItemOfType(const Heif::HeifFile& file, const std::string& type) {
    for (const auto& item : file.Model().items) {
        if (item.second.type == type) {
            return item.second;
        }
    }
    throw std::runtime_error("no item of type " + type);
}

// Finds the items that point at one item, such as the alpha image (auxl), thumbnail (thmb) or
// metadata (cdsc) of a picture. The whole target list must be just that item, so a grid's
// reference to several tiles is not found. The result keeps the model's order, which the metadata
// test relies on.
std::vector<Heif::ItemId> ReferencesTo(const Heif::HeifFile& file, const std::string& type, Heif::ItemId to) {
    std::vector<Heif::ItemId> from;
    for (const Heif::HeifReference& reference : file.Model().references) {
        if (reference.type == type && reference.to == std::vector<Heif::ItemId>{to}) {
            from.push_back(reference.from);
        }
    }
    return from;
}

// RGBA (or gray + alpha) gradients with an alpha ramp, as a PNG.
void WriteAlphaPng(const std::string& path, uint32_t width, uint32_t height, bool gray) {
    Formats::Fixtures::RawPng png;
    png.width = width;
    png.height = height;
    png.colorType = gray ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_RGBA;
    const Image::RgbImage colour = Fixtures::GradientImage(width, height, gray ? 1 : 3, 8);
    for (uint32_t y = 0; y < height; ++y) {
        std::vector<uint8_t> row;
        for (uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < colour.Channels(); ++c) {
                row.push_back(colour.Row(y)[x * colour.Channels() + c]);
            }
            // The ramp runs from left to right and is the same in each row. At a width of 200 it
            // goes from 0 to 199 * 255 / 200 = 253; the division rounds down, so 255 itself is not
            // reached.
            row.push_back(static_cast<uint8_t>((x * 255) / width));
        }
        png.rows.push_back(row);
    }
    Formats::Fixtures::WriteRawPng(path, png);
}

// Holds the three paths that the tests share and deletes them afterwards. Tests that derive
// further names from these, such as the input with .png added, remove those files themselves.
class EncodeRoundTripTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const std::string& path : {m_input, m_output, m_theirs}) {
            ::unlink(path.c_str());
        }
    }
    std::string m_input = ::Tessellix::Test::ScratchPath("roundtrip-input");
    std::string m_output = ::Tessellix::Test::ScratchPath("roundtrip-output.heic");
    std::string m_theirs = ::Tessellix::Test::ScratchPath("roundtrip-heif-convert.png");
};

// One row of the layout table: how to make the input, the options to encode it with, and what the
// file must then say about itself.
struct LayoutCase {
    const char* name;
    std::function<void(const std::string&)> writeInput;
    EncodeOptions options;
    // True when the picture is one coded hvc1 item, false when it is a grid, even a grid of a
    // single tile.
    bool single;
    int channels;  // of the primary image's pixi
    int depth;
    int chromaFormat;  // the hvcC's chroma_format_idc: 0 4:0:0, 1 4:2:0, 2 4:2:2, 3 4:4:4
    bool alpha;
    // The major brand. In the table heic goes with 4:2:0 pictures without alpha, at 8 or 10 bits;
    // 4:0:0, 4:2:2, 4:4:4 and pictures with alpha get heix.
    const char* brand;
};

// Starts from the default options at quality 80 and applies the change last, so a row names only
// what it is about and could still override the quality.
EncodeOptions With(std::function<void(EncodeOptions&)> change) {
    EncodeOptions options;
    options.quality = 80;
    change(options);
    return options;
}

TEST_F(EncodeRoundTripTest, LayoutsDepthsAndAlphaAsBothReadersSeeThem) {
    // Returns a writer to be called later with the path. It captures by copy because the
    // parameters are gone by the time the loop runs it.
    const auto png = [](uint32_t width, uint32_t height, int channels, int depth) {
        return [=](const std::string& path) {
            Formats::WritePngFile(Fixtures::GradientImage(width, height, channels, depth), path);
        };
    };
    // Writes samples of two bytes, so it serves depths above 8 only. The planes are byte buffers,
    // hence the cast and the halved size as the sample count.
    const auto y4m = [](int shiftX, int shiftY, int depth) {
        return [=](const std::string& path) {
            const Image::YuvLayout layout = Fixtures::MakeLayout(3, shiftX, shiftY, depth, true);
            Image::YuvImage planes = Image::YuvImage::Allocate(layout, 96, 64);
            for (int plane = 0; plane < 3; ++plane) {
                uint16_t* samples = reinterpret_cast<uint16_t*>(planes.planes[plane].data());
                for (std::size_t i = 0; i < planes.planes[plane].size() / 2; ++i) {
                    // The modulo keeps samples within the depth: at 10 bits, sample 275 of plane 2
                    // is 825 + 200 = 1025, which wraps to 1. The offset of 100 a plane makes the
                    // planes differ, so swapped ones would not look alike.
                    samples[i] = static_cast<uint16_t>((i * 3 + plane * 100) % (1u << depth));
                }
            }
            Formats::WriteY4mFile(planes.View(), path);
        };
    };
    // Rows that set no depth show the defaults: 8-bit sources stay at 8 bits and 16-bit ones are
    // coded at 10. Rows that set no tile size show when one image is enough: even sizes such as
    // 200x120 are single, while 31x17 and 5x3 become grids, whose output size can cut the padding
    // off.
    const LayoutCase cases[] = {
        {"RGB 8-bit fits one tile", png(200, 120, 3, 8), With([](EncodeOptions&) {}), true, 3, 8, 1, false,
         "heic"},
        {"RGB grid", png(700, 389, 3, 8), With([](EncodeOptions& o) { o.tileSize = 256; }), false, 3, 8, 1,
         false, "heic"},
        {"16-bit RGB at 10 bits", png(200, 120, 3, 16), With([](EncodeOptions&) {}), true, 3, 10, 1, false,
         "heic"},
        {"16-bit RGB at 12 bits 4:4:4", png(200, 120, 3, 16), With([](EncodeOptions& o) {
             o.depth = 12;
             o.chroma = 444;
         }),
         true, 3, 12, 3, false, "heix"},
        {"4:2:2", png(200, 120, 3, 8), With([](EncodeOptions& o) { o.chroma = 422; }), true, 3, 8, 2, false,
         "heix"},
        {"gray as 4:0:0", png(90, 70, 1, 8), With([](EncodeOptions&) {}), true, 1, 8, 0, false, "heix"},
        {"16-bit gray at 10 bits", png(90, 70, 1, 16), With([](EncodeOptions&) {}), true, 1, 10, 0, false,
         "heix"},
        {"RGBA", [](const std::string& path) { WriteAlphaPng(path, 200, 120, false); },
         With([](EncodeOptions&) {}), true, 3, 8, 1, true, "heix"},
        {"RGBA grid of odd size", [](const std::string& path) { WriteAlphaPng(path, 301, 203, false); },
         With([](EncodeOptions& o) { o.tileSize = 128; }), false, 3, 8, 1, true, "heix"},
        {"gray + alpha", [](const std::string& path) { WriteAlphaPng(path, 64, 48, true); },
         With([](EncodeOptions&) {}), true, 1, 8, 0, true, "heix"},
        {"10-bit 4:2:2 Y4M", y4m(1, 0, 10), With([](EncodeOptions&) {}), true, 3, 10, 2, false, "heix"},
        {"lossless", png(64, 48, 3, 8), With([](EncodeOptions& o) { o.lossless = true; }), true, 3, 8, 3,
         false, "heix"},
        {"odd size: a grid of one tile", png(31, 17, 3, 8), With([](EncodeOptions&) {}), false, 3, 8, 1,
         false, "heic"},
        {"below x265's smallest picture", png(5, 3, 3, 8), With([](EncodeOptions&) {}), false, 3, 8, 1, false,
         "heic"},
    };
    const bool peers = PeersInstalled();
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.writeInput(m_input);
        const EncodeSummary summary = EncodeImageFile(m_input, m_output, c.options);
        EXPECT_EQ(summary.single, c.single);
        EXPECT_EQ(summary.bitDepth, c.depth);
        EXPECT_EQ(summary.alpha, c.alpha);

        const Heif::HeifFile file(m_output);
        const Heif::HeifFileModel& model = file.Model();
        EXPECT_EQ(model.brands.major, c.brand);
        const Heif::HeifItem& primary = file.Item(model.primaryId);
        EXPECT_EQ(primary.type, c.single ? "hvc1" : "grid");
        ASSERT_TRUE(primary.properties.pixiBitsPerChannel.has_value());
        // One entry for each channel, all of the same depth: three of 8 for 8-bit colour, one of
        // 10 for gray at 10 bits. Alpha is an image of its own and is not counted.
        EXPECT_EQ(*primary.properties.pixiBitsPerChannel,
                  std::vector<uint8_t>(static_cast<std::size_t>(c.channels), static_cast<uint8_t>(c.depth)));
        // A grid item has no coded stream, so the decoder configuration is read from its first
        // tile.
        const Heif::HeifItem& coded =
            c.single ? primary : file.Item(file.References(primary.id, "dimg").at(0));
        ASSERT_TRUE(coded.properties.hvcC.has_value());
        ASSERT_GT(coded.properties.hvcC->size(), 18u);
        // In hvcC the low two bits of byte 16 are the chroma format, and the low three bits of
        // byte 17 the luma depth less 8, so 12 bits are stored as 4. The size check above keeps
        // both reads inside the record.
        EXPECT_EQ((*coded.properties.hvcC)[16] & 3, c.chromaFormat);
        EXPECT_EQ(((*coded.properties.hvcC)[17] & 7) + 8, c.depth);
        // The reference goes from the alpha image to the picture it belongs to, so it is looked up
        // by its target.
        const std::vector<Heif::ItemId> alphas = ReferencesTo(file, "auxl", primary.id);
        ASSERT_EQ(alphas.size(), c.alpha ? 1u : 0u);
        if (c.alpha) {
            // The alpha image is cut as the picture is.
            const Heif::HeifItem& alpha = file.Item(alphas[0]);
            EXPECT_EQ(alpha.type, primary.type);
            // The RGBA grid of 301x203 in tiles of 128 has 3 by 2 tiles, so its alpha needs 6 as
            // well; for single images both counts are 0.
            EXPECT_EQ(file.References(alpha.id, "dimg").size(), file.References(primary.id, "dimg").size());
        }

        const Decode::DecodedImage decoded = Decode::DecodeHeifFile(m_output);
        const Image::YuvView view = Image::ViewOf(*decoded.picture);
        EXPECT_EQ(view.width, summary.width);
        EXPECT_EQ(view.layout.components, c.channels);
        EXPECT_EQ(view.layout.bitDepth, c.depth);
        EXPECT_EQ(decoded.alpha != nullptr, c.alpha);

        // The rest of the pass needs the tools; what stands above is checked without them too.
        if (!peers) {
            continue;
        }
        const PeerView theirs = ReadWithPeers(m_output, m_theirs);
        EXPECT_TRUE(theirs.infoRead) << theirs.info;
        EXPECT_NE(theirs.info.find(c.alpha ? "alpha channel: yes" : "alpha channel: no"), std::string::npos)
            << theirs.info;
        ASSERT_TRUE(theirs.converted);
        const Formats::InputPicture shown = Formats::ReadPngPicture(m_theirs);
        EXPECT_EQ(shown.rgb->Width(), summary.width);
        // PNG holds 8 or 16 bits a sample here, so pictures of 10 and 12 bits come back as 16.
        EXPECT_EQ(shown.rgb->BitDepth(), c.depth > 8 ? 16 : 8);
        EXPECT_EQ(shown.alpha.has_value(), c.alpha);
        const Formats::InputPicture original = Formats::ReadInputPicture(m_input);
        // A Y4M source has no rgb to compare with, and the 16-bit and gray sources are left to the
        // checks of depth and layout above.
        if (original.rgb && original.rgb->BitDepth() == 8 && original.rgb->Channels() == 3) {
            // Both readers show the same picture, and (but for pictures too small for 4:2:0 to
            // keep their colour) one close to the original.
            const Image::RgbImage shownRgb = Formats::ReadPngFile(m_theirs);
            EXPECT_GT(Fixtures::Psnr(DecodeToRgb(m_output), shownRgb), 45.0);
            if (summary.width >= 64) {
                // The higher floor is still no proof of exact samples; LosslessGivesBackTheSamples
                // compares those one by one.
                EXPECT_GT(Fixtures::Psnr(*original.rgb, shownRgb), c.options.lossless ? 50.0 : 35.0);
            }
        }
    }
}

// How many samples of two pictures of one layout differ (all of them when the layouts differ).
std::size_t DifferentSamples(const Image::RgbImage& a, const Image::RgbImage& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.Channels() != b.Channels() ||
        a.BitDepth() != b.BitDepth()) {
        return static_cast<std::size_t>(a.Width()) * a.Height() * a.Channels();
    }
    std::size_t different = 0;
    for (uint32_t y = 0; y < a.Height(); ++y) {
        for (std::size_t i = 0; i < a.RowBytes(); ++i) {
            // Compares bytes, so a 16-bit sample that differs in both of its bytes counts twice.
            // Callers therefore expect 0, which means that the pictures are equal, and read no
            // more than that into other results.
            different += a.Row(y)[i] != b.Row(y)[i] ? 1 : 0;
        }
    }
    return different;
}

// A gray picture as RGB of equal channels (as heif-convert shows monochrome images).
Image::RgbImage GrayAsRgb(const Image::RgbImage& gray) {
    Image::RgbImage rgb(gray.Width(), gray.Height(), 3, gray.BitDepth());
    // One byte a sample at 8 bits and two at 16, so copying whole samples works for both without a
    // look at the values.
    const std::size_t bytes = static_cast<std::size_t>(gray.BitDepth() / 8);
    for (uint32_t y = 0; y < gray.Height(); ++y) {
        for (uint32_t x = 0; x < gray.Width(); ++x) {
            for (std::size_t c = 0; c < 3; ++c) {
                std::copy_n(gray.Row(y) + x * bytes, bytes, rgb.Row(y) + (3 * x + c) * bytes);
            }
        }
    }
    return rgb;
}

// 16-bit samples moved to the nearest 12-bit value scaled back up: a 12-bit picture written as
// 16-bit, the samples that 12-bit lossless coding keeps.
Image::RgbImage OnTwelveBitValues(Image::RgbImage image) {
    for (uint32_t y = 0; y < image.Height(); ++y) {
        uint16_t* row = image.Row16(y);
        for (std::size_t i = 0; i < image.RowBytes() / 2; ++i) {
            // Both divisions round to the nearest: 1000 gives (1000 * 4095 + 32767) / 65535 = 62,
            // which goes back as (62 * 65535 + 2047) / 4095 = 992. A second pass leaves 992 as it
            // is, which is what lets a 12-bit round trip be compared exactly. The largest product,
            // 65535 * 4095, is about 268 million and fits in 32 bits.
            const uint32_t coded = (row[i] * 4095u + 32767) / 65535;
            row[i] = static_cast<uint16_t>((coded * 65535 + 2047) / 4095);
        }
    }
    return image;
}

// A PNG with alpha (RGBA or gray + alpha) from a picture and an alpha plane of its depth.
void WritePngWithAlpha(const std::string& path, const Image::RgbImage& colour, const Image::RgbImage& alpha) {
    // One channel more than the colour, with the alpha sample placed after the colour samples of
    // each pixel. The alpha picture must have one channel and the same size and depth as the
    // colour, since its bytes are found with the colour's sample size.
    Image::RgbImage both(colour.Width(), colour.Height(), colour.Channels() + 1, colour.BitDepth());
    const std::size_t bytes = static_cast<std::size_t>(colour.BitDepth() / 8);
    for (uint32_t y = 0; y < colour.Height(); ++y) {
        for (uint32_t x = 0; x < colour.Width(); ++x) {
            uint8_t* out = both.Row(y) + x * both.PixelBytes();
            std::copy_n(colour.Row(y) + x * colour.PixelBytes(), colour.PixelBytes(), out);
            std::copy_n(alpha.Row(y) + x * bytes, bytes, out + colour.PixelBytes());
        }
    }
    Formats::WritePngFile(both, path);
}

// One row of the lossless tables, which the HEVC and AV1 tests both use.
struct LosslessCase {
    const char* name;
    Image::RgbImage picture;
    std::optional<Image::RgbImage> alpha;
    // Further command-line words, put after --lossless as they stand; empty for none.
    const char* options;
    bool gbr;  // RGB coded as G, B, R planes (the identity matrix)
    // The depth expected in the coded file, not that of the PNG, which is 16 for the 12-bit rows.
    int depth;
};

// --lossless gives back the PNG's samples bit for bit through `tessellix decode`, and libheif
// reads the same samples: RGB is coded as its G, B and R planes (matrix 0), not as YCbCr, whose
// rounding would change them; gray stays 4:0:0; alpha is kept as exactly.
TEST_F(EncodeRoundTripTest, LosslessGivesBackTheSamples) {
    const Image::RgbImage ramp = Fixtures::GradientImage(200, 120, 1, 8);
    // The 16-bit rows first go through OnTwelveBitValues: coding at 12 bits drops what lies
    // between two 12-bit values, so arbitrary 16-bit samples could not come back bit for bit. The
    // RGB row gets its 12 bits from --lossless alone, while the gray one also names the depth.
    const LosslessCase cases[] = {
        {"8-bit RGB", Fixtures::GradientImage(200, 120, 3, 8), std::nullopt, "", true, 8},
        {"8-bit RGB, odd-sized grid", Fixtures::GradientImage(301, 203, 3, 8), std::nullopt, "--tile 128",
         true, 8},
        {"RGBA", Fixtures::GradientImage(200, 120, 3, 8), ramp, "", true, 8},
        {"gray", Fixtures::GradientImage(90, 70, 1, 8), std::nullopt, "", false, 8},
        {"16-bit RGB on 12-bit values", OnTwelveBitValues(Fixtures::GradientImage(160, 96, 3, 16)),
         std::nullopt, "", true, 12},
        {"16-bit gray on 12-bit values", OnTwelveBitValues(Fixtures::GradientImage(90, 70, 1, 16)),
         std::nullopt, "--depth 12", false, 12},
    };
    const bool peers = PeersInstalled();
    const std::string png = m_input + ".png";
    // The extension chooses what the decode command writes: .png here and .y4m for the planes
    // below.
    const std::string decoded = m_output + ".png";
    const std::string planes = m_output + ".y4m";
    for (const LosslessCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.alpha) {
            WritePngWithAlpha(png, c.picture, *c.alpha);
        } else {
            Formats::WritePngFile(c.picture, png);
        }
        // Runs the tool itself and not EncodeImageFile, so that the reading of --lossless, the
        // exit status and the messages are covered as well.
        const ::Tessellix::Test::CommandRun encode =
            ::Tessellix::Test::RunTool("encode '" + png + "' '" + m_output + "' --lossless " + c.options);
        ASSERT_EQ(encode.status, 0) << encode.err;
        // An empty error stream means that the encoder had nothing to warn of.
        EXPECT_EQ(encode.err, "");

        const Heif::HeifFile file(m_output);
        const Heif::HeifColour& colour = file.Item(file.Model().primaryId).properties.colour;
        EXPECT_TRUE(colour.hasNclx);
        EXPECT_TRUE(colour.fullRange);
        // Matrix 0 is the identity, for planes that hold G, B and R. Gray has no colour to convert
        // and keeps 6.
        EXPECT_EQ(colour.matrix, c.gbr ? 0 : 6);
        const Decode::DecodedImage image = Decode::DecodeHeifFile(m_output);
        const Image::YuvLayout layout = Image::ViewOf(*image.picture).layout;
        EXPECT_EQ(layout.components, c.picture.Channels());
        EXPECT_EQ(layout.bitDepth, c.depth);
        // The stream's own colour description says so too: libavcodec gives planar GBR for it.
        EXPECT_EQ(Quillo::Proc::DataVideoFF::IsPlanarGbr(image.picture->GetPixelFormat()), c.gbr);
        // The colour description is checked in two places, in the container above and in the
        // decoded frame here, since a reader may go by either; if they disagreed, one reader would
        // treat G, B and R as YCbCr.
        EXPECT_EQ(image.picture->GetFrameInfo().colorSpace, c.gbr ? AVCOL_SPC_RGB : AVCOL_SPC_SMPTE170M);
        EXPECT_EQ(image.picture->GetFrameInfo().colorRange, AVCOL_RANGE_JPEG);

        const ::Tessellix::Test::CommandRun decode =
            ::Tessellix::Test::RunTool("decode '" + m_output + "' '" + decoded + "'");
        ASSERT_EQ(decode.status, 0) << decode.err;
        EXPECT_EQ(decode.err, "");
        const Formats::InputPicture ours = Formats::ReadPngPicture(decoded);
        EXPECT_EQ(DifferentSamples(*ours.rgb, c.picture), 0u);
        ASSERT_EQ(ours.alpha.has_value(), c.alpha.has_value());
        if (c.alpha) {
            EXPECT_EQ(DifferentSamples(*ours.alpha, *c.alpha), 0u);
        }
        // Limited to 8 bits because the check below reads one byte as one sample; at 12 bits a
        // sample takes two.
        if (c.gbr && c.depth == 8) {
            // Y4M holds the planes as coded: G, B, R; as it names no matrix, that is said (readers
            // would take the planes for Y, Cb and Cr).
            const ::Tessellix::Test::CommandRun toY4m =
                ::Tessellix::Test::RunTool("decode '" + m_output + "' '" + planes + "'");
            ASSERT_EQ(toY4m.status, 0) << toY4m.err;
            const std::string said = "tessellix: " + planes + ": " + Decode::kGbrInY4mWarning + "\n";
            EXPECT_GE(toY4m.err.size(), said.size());
            // Checks that the error stream ends with the message, whatever comes before it. The
            // min keeps the start in range: with a stream of 10 characters and a longer message,
            // the start is 0, where a plain subtraction would wrap around and make substr throw.
            EXPECT_EQ(toY4m.err.substr(toY4m.err.size() - std::min(said.size(), toY4m.err.size())), said);
            const Formats::InputPicture coded = Formats::ReadInputPicture(planes);
            ASSERT_TRUE(coded.yuv.has_value());
            // The first pixel is stored as R, G, B, so the planes G, B, R must begin with its
            // bytes 1, 2 and 0. One pixel is enough to tell the order of the planes.
            const uint8_t* first = c.picture.Row(0);
            EXPECT_EQ(coded.yuv->planes[0][0], first[1]);
            EXPECT_EQ(coded.yuv->planes[1][0], first[2]);
            EXPECT_EQ(coded.yuv->planes[2][0], first[0]);
            ::unlink(planes.c_str());
        }

        if (peers) {
            ASSERT_TRUE(ReadWithPeers(m_output, m_theirs).converted);
            const Formats::InputPicture theirs = Formats::ReadPngPicture(m_theirs);
            ASSERT_EQ(theirs.alpha.has_value(), c.alpha.has_value());
            // The comparison needs equal channel counts, or DifferentSamples would report the
            // whole picture.
            const Image::RgbImage shown = c.picture.Channels() == 1 ? GrayAsRgb(c.picture) : c.picture;
            if (c.depth == 8) {
                EXPECT_EQ(DifferentSamples(*theirs.rgb, shown), 0u);
                if (c.alpha) {
                    EXPECT_EQ(DifferentSamples(*theirs.alpha, *c.alpha), 0u);
                }
            } else {
                // heif-convert writes 12-bit samples into 16 bits shifted, not scaled.
                Image::RgbImage shifted = shown;
                for (uint32_t y = 0; y < shifted.Height(); ++y) {
                    for (std::size_t i = 0; i < shifted.RowBytes() / 2; ++i) {
                        // Recovers the 12-bit value as OnTwelveBitValues does and shifts it by 4.
                        // White shows the difference: 65535 has the 12-bit value 4095, which
                        // scales back to 65535 but shifts to 65520.
                        shifted.Row16(y)[i] =
                            static_cast<uint16_t>(((shifted.Row16(y)[i] * 4095u + 32767) / 65535) << 4);
                    }
                }
                EXPECT_EQ(DifferentSamples(*theirs.rgb, shifted), 0u);
            }
        }
        ::unlink(png.c_str());
        ::unlink(decoded.c_str());
    }
}

// AV1 (AVIF) through the project's decoder: the PSNR rises with the quality and stays above what
// each quality is expected to give on this picture, single or as a grid; --lossless (libaom's
// lossless mode; RGB as G, B, R planes) gives back the samples bit for bit.
TEST_F(EncodeRoundTripTest, Av1KeepsTheQualitysPsnrAndLosslessSamples) {
    const std::string png = m_input + ".png";
    const std::string avif = m_output + ".avif";
    struct QualityCase {
        int quality;
        double minimum;  // dB
    };
    // Has to stay in rising order of quality, since each PSNR must exceed the one before it. The
    // floors belong to this picture and to the speed set below.
    const QualityCase qualities[] = {{30, 33.0}, {50, 37.0}, {80, 42.0}, {95, 45.0}};
    // An odd size is one coded image (AV1 codes it; its chroma planes take the last half sample);
    // an AVIF grid of 4:2:0 tiles is of even size.
    struct Shape {
        uint32_t width, height, tile;
    };
    // A tile size of 0 leaves the picture whole. 516x300 in tiles of 128 makes a grid of 5 by 3
    // with cut edges, and both of its sides are even.
    for (const Shape shape : {Shape{517, 301, 0}, Shape{516, 300, 128}}) {
        const Image::RgbImage original = Fixtures::GradientImage(shape.width, shape.height, 3, 8);
        Formats::WritePngFile(original, png);
        // Starts again for each shape, as a single image and a grid of the same quality need not
        // give the same PSNR.
        double previous = 0;
        for (const QualityCase& c : qualities) {
            SCOPED_TRACE("quality " + std::to_string(c.quality) + ", tile " + std::to_string(shape.tile));
            EncodeOptions options;
            options.codec = Codec::Av1;
            options.speed = 9;
            options.quality = c.quality;
            options.tileSize = shape.tile;
            const EncodeSummary summary = EncodeImageFile(png, avif, options);
            EXPECT_EQ(summary.single, shape.tile == 0);
            const double psnr = Fixtures::Psnr(original, DecodeToRgb(avif));
            // The key holds the quality and the tile size, because a later value recorded under
            // the same key would replace the earlier one.
            RecordProperty("psnr_av1_q" + std::to_string(c.quality) + "_tile" + std::to_string(shape.tile),
                           std::to_string(psnr));
            EXPECT_GT(psnr, c.minimum);
            EXPECT_GT(psnr, previous);
            previous = psnr;
        }
    }

    const Image::RgbImage ramp = Fixtures::GradientImage(200, 120, 1, 8);
    // The odd-sized grid is possible here because lossless RGB is coded as full-size G, B and R
    // planes: with no subsampled chroma, the rule of even sizes does not apply. The gray picture
    // is odd on both sides too, but is one image.
    const LosslessCase lossless[] = {
        {"8-bit RGB", Fixtures::GradientImage(200, 120, 3, 8), std::nullopt, "", true, 8},
        {"8-bit RGB, odd-sized grid", Fixtures::GradientImage(301, 203, 3, 8), std::nullopt, "--tile 128",
         true, 8},
        {"RGBA", Fixtures::GradientImage(200, 120, 3, 8), ramp, "", true, 8},
        {"gray", Fixtures::GradientImage(91, 69, 1, 8), std::nullopt, "", false, 8},
        {"16-bit RGB on 12-bit values", OnTwelveBitValues(Fixtures::GradientImage(160, 96, 3, 16)),
         std::nullopt, "", true, 12},
    };
    const std::string decoded = m_output + ".png";
    for (const LosslessCase& c : lossless) {
        SCOPED_TRACE(c.name);
        if (c.alpha) {
            WritePngWithAlpha(png, c.picture, *c.alpha);
        } else {
            Formats::WritePngFile(c.picture, png);
        }
        const ::Tessellix::Test::CommandRun encode =
            ::Tessellix::Test::RunTool("encode '" + png + "' '" + avif + "' --lossless " + c.options);
        ASSERT_EQ(encode.status, 0) << encode.err;
        EXPECT_EQ(encode.err, "");
        const Heif::HeifFile file(avif);
        EXPECT_EQ(file.Item(file.Model().primaryId).properties.colour.matrix, c.gbr ? 0 : 6);
        const ::Tessellix::Test::CommandRun decode =
            ::Tessellix::Test::RunTool("decode '" + avif + "' '" + decoded + "'");
        ASSERT_EQ(decode.status, 0) << decode.err;
        const Formats::InputPicture ours = Formats::ReadPngPicture(decoded);
        EXPECT_EQ(DifferentSamples(*ours.rgb, c.picture), 0u);
        ASSERT_EQ(ours.alpha.has_value(), c.alpha.has_value());
        if (c.alpha) {
            EXPECT_EQ(DifferentSamples(*ours.alpha, *c.alpha), 0u);
        }
    }
    // These names are not among the fixture's paths, so TearDown would leave the files behind.
    for (const std::string& path : {png, avif, decoded}) {
        ::unlink(path.c_str());
    }
}

// EXIF (orientation 6), XMP and the ICC profile of a PNG and of a JPEG go into the file; the
// orientation becomes irot 270 with EXIF Orientation 1, or stays in EXIF alone when asked.
TEST_F(EncodeRoundTripTest, MetadataAndOrientation) {
    Metadata::ImageMetadata metadata;
    // The block built from the defaults has Orientation 6 and the model iPhone 12; the checks
    // below look for both.
    metadata.exif = ::Tessellix::Test::BuildExifBlock({});
    metadata.xmp = {'<', 'x', ':', 'x', 'm', 'p', 'm', 'e', 't', 'a', '/', '>'};
    const std::vector<uint8_t> icc = Fixtures::SampleIccProfile(false);
    const Image::RgbImage picture = Fixtures::GradientImage(120, 80, 3, 8);
    struct Case {
        const char* name;
        bool jpeg;
        bool keepOrientation;
    };
    const Case cases[] = {
        {"PNG", false, false}, {"JPEG", true, false}, {"PNG, orientation kept", false, true}};
    const bool peers = PeersInstalled();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both branches put the same metadata into the source, once as JPEG markers and once as
        // PNG chunks, so one set of expectations serves both formats.
        if (c.jpeg) {
            std::vector<std::string> warnings;
            Formats::JpegOptions options;
            options.icc = icc;
            options.markers = Formats::JpegMetadataMarkers(metadata, warnings);
            Formats::WriteJpegFile(picture, m_input, options);
        } else {
            Formats::PngOptions options;
            options.icc = icc;
            options.chunks = Formats::PngMetadataChunks(metadata, std::nullopt);
            Formats::WritePngFile(picture, m_input, options);
        }
        EncodeOptions options;
        options.keepOrientation = c.keepOrientation;
        EncodeImageFile(m_input, m_output, options);

        const Heif::HeifFile file(m_output);
        const Heif::HeifItem& primary = file.Item(file.Model().primaryId);
        EXPECT_EQ(primary.properties.colour.icc, icc);
        const Heif::HeifItem& exif = ItemOfType(file, "Exif");
        const std::vector<uint8_t> exifItem = file.ReadItemData(exif.id);
        ASSERT_GE(exifItem.size(), 4u);
        // A HEIF Exif item begins with a four-byte offset to the TIFF header; 0 means that the
        // header follows at once. TiffFromHeifExifItem takes this prefix off.
        EXPECT_EQ(std::vector<uint8_t>(exifItem.begin(), exifItem.begin() + 4),
                  (std::vector<uint8_t>{0, 0, 0, 0}));
        const std::vector<uint8_t> tiff = Metadata::TiffFromHeifExifItem(exifItem);
        // Once the turn is in irot, EXIF has to say 1, or a reader that obeys both would turn the
        // picture twice. With keepOrientation there is no irot and the 6 stays.
        EXPECT_EQ(Metadata::ReadExifOrientation(tiff), c.keepOrientation ? 6 : 1);
        // Shows that the rest of the block survives when the orientation is changed.
        EXPECT_EQ(Metadata::SummarizeExif(tiff).model, "iPhone 12");
        const Heif::HeifItem& xmp = ItemOfType(file, "mime");
        EXPECT_EQ(xmp.contentType, "application/rdf+xml");
        EXPECT_EQ(file.ReadItemData(xmp.id), metadata.xmp);
        // The metadata items point at the picture they describe. The comparison includes the
        // order, with the EXIF item before the XMP one.
        EXPECT_EQ(ReferencesTo(file, "cdsc", primary.id), (std::vector<Heif::ItemId>{exif.id, xmp.id}));
        if (c.keepOrientation) {
            EXPECT_TRUE(primary.properties.transforms.empty());
        } else {
            ASSERT_EQ(primary.properties.transforms.size(), 1u);
            EXPECT_EQ(primary.properties.transforms[0].kind, Heif::HeifTransform::Turn);
            // irot counts anticlockwise, so 270 is the quarter turn clockwise that Orientation 6
            // asks for.
            EXPECT_EQ(primary.properties.transforms[0].rotation, 270);
        }
        if (peers) {
            const PeerView theirs = ReadWithPeers(m_output, m_theirs);
            EXPECT_NE(theirs.info.find("Exif"), std::string::npos) << theirs.info;
            EXPECT_NE(theirs.info.find("XMP"), std::string::npos) << theirs.info;
            EXPECT_NE(theirs.info.find("color profile: prof"), std::string::npos) << theirs.info;
            ASSERT_TRUE(theirs.converted);
            // Turned upright: 80 wide, 120 high.
            const Formats::InputPicture shown = Formats::ReadPngPicture(m_theirs);
            // Without irot heif-convert leaves the pixels as they lie, 120 wide, even though EXIF
            // still holds Orientation 6.
            EXPECT_EQ(shown.rgb->Width(), c.keepOrientation ? 120u : 80u);
            EXPECT_EQ(shown.metadata.icc, icc);
        }
    }
}

// A thumbnail of a picture with alpha has an alpha image of its own, of the thumbnail's size.
TEST_F(EncodeRoundTripTest, ThumbnailIsASmallImageOfThePicture) {
    for (const bool withAlpha : {false, true}) {
        SCOPED_TRACE(withAlpha ? "RGBA" : "RGB");
        if (withAlpha) {
            WriteAlphaPng(m_input, 640, 400, false);
        } else {
            Formats::WritePngFile(Fixtures::GradientImage(640, 400, 3, 8), m_input);
        }
        EncodeOptions options;
        // The length of the longer side: 640x400 becomes 96 wide and 400 * 96 / 640 = 60 high.
        options.thumbnail = 96;
        EncodeImageFile(m_input, m_output, options);
        const Heif::HeifFile file(m_output);
        const std::vector<Heif::ItemId> thumbnails = ReferencesTo(file, "thmb", file.Model().primaryId);
        ASSERT_EQ(thumbnails.size(), 1u);
        const Heif::HeifItem& thumbnail = file.Item(thumbnails[0]);
        ASSERT_TRUE(thumbnail.properties.ispe.has_value());
        EXPECT_EQ(thumbnail.properties.ispe->width, 96u);
        EXPECT_EQ(thumbnail.properties.ispe->height, 60u);
        // Looked up by the thumbnail's id: an alpha image that pointed at the main picture would
        // not be counted.
        const std::vector<Heif::ItemId> alphas = ReferencesTo(file, "auxl", thumbnail.id);
        ASSERT_EQ(alphas.size(), withAlpha ? 1u : 0u);
        if (withAlpha) {
            const Heif::HeifItem& alpha = file.Item(alphas[0]);
            ASSERT_TRUE(alpha.properties.ispe.has_value());
            EXPECT_EQ(alpha.properties.ispe->width, 96u);
            EXPECT_EQ(alpha.properties.ispe->height, 60u);
        }
        // The decoder shows the thumbnail with its alpha: the ramp from transparent to opaque.
        Decode::DecodeOptions decodeOptions;
        decodeOptions.thumbnail = true;
        // Needs no namespace before the name, as the type of decodeOptions brings Decode into the
        // lookup.
        const Decode::DecodedImage decoded = DecodeHeifFile(m_output, decodeOptions);
        ASSERT_EQ(decoded.alpha != nullptr, withAlpha);
        if (withAlpha) {
            const Image::YuvView alpha = Image::ViewOf(*decoded.alpha);
            ASSERT_EQ(alpha.width, 96u);
            // Row 30 is halfway down. The ramp over 96 columns is near 6 at column 2 and near 248
            // at column 93, so the limits of 20 and 235 leave room for scaling and lossy coding.
            // The width is asserted first, so that column 93 exists.
            EXPECT_LT(alpha.planes[0].Row(30)[2], 20);
            EXPECT_GT(alpha.planes[0].Row(30)[93], 235);
        }
        if (PeersInstalled()) {
            const PeerView theirs = ReadWithPeers(m_output, m_theirs);
            EXPECT_NE(theirs.info.find("thumbnail: 96x60"), std::string::npos) << theirs.info;
            EXPECT_TRUE(theirs.converted);
        }
    }
}

// A picture 1 pixel wide or high cannot be halved for a 4:2:0 thumbnail: its thumbnail is the picture's
// own size rather than a refusal of the whole encode.
TEST_F(EncodeRoundTripTest, ThumbnailOfAOnePixelPictureIsItsOwnSize) {
    struct Case {
        uint32_t width, height;
        Codec codec;
    };
    for (const Case c : {Case{1, 1, Codec::Hevc}, Case{1, 1, Codec::Av1}, Case{1, 40, Codec::Hevc},
                         Case{40, 1, Codec::Av1}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                     (c.codec == Codec::Av1 ? " AV1" : " HEVC"));
        Formats::WritePngFile(Fixtures::GradientImage(c.width, c.height, 3, 8), m_input);
        EncodeOptions options;
        // AV1 is written to the .heic path as well: EncodeImageFile goes by the options, whereas
        // the encode command refuses such a pair of codec and extension.
        options.codec = c.codec;
        options.thumbnail = 16;
        ASSERT_NO_THROW(EncodeImageFile(m_input, m_output, options));
        const Heif::HeifFile file(m_output);
        const std::vector<Heif::ItemId> thumbnails = ReferencesTo(file, "thmb", file.Model().primaryId);
        ASSERT_EQ(thumbnails.size(), 1u);
        const Heif::HeifItem& thumbnail = file.Item(thumbnails[0]);
        ASSERT_TRUE(thumbnail.properties.ispe.has_value());
        // An upper bound and not the exact size: a side of 1 may have been made up to 2 for the
        // chroma, so a 1x40 picture may have a thumbnail of up to 2x40. Longer sides must not
        // exceed the picture's.
        EXPECT_LE(thumbnail.properties.ispe->width, std::max(c.width, 2u));
        EXPECT_LE(thumbnail.properties.ispe->height, std::max(c.height, 2u));
    }
}

// The photos (the fixtures, and the real files when they are there), decoded to PNG by heif-convert
// (ICC, EXIF and XMP with them), encoded and read back: what they hold is kept, and both readers read
// the result. Not photo.heic: heif-convert turns its pixels upright but keeps its EXIF Orientation 6;
// not mono.heic: heif-convert writes each of its two top-level images.
TEST_F(EncodeRoundTripTest, PhotosKeepWhatTheyHold) {
    // Without heif-convert there would be no source PNG at all, so the whole test is skipped and
    // not just the comparison.
    if (!PeersInstalled()) {
        GTEST_SKIP() << "heif-convert and heif-info are not installed";
    }
    for (const std::string& photo : ::Tessellix::Test::SamplePaths(
             {"heif/icc.heic", "heif/alpha.heic", "heif/exif_oversized.heic"},
             {"heif/pug.heic", "heif/with-alpha-512x512.heic", "heif/L_exif_xmp_iptc.heic"})) {
        SCOPED_TRACE(photo);
        const std::string png = m_input + ".png";
        ASSERT_EQ(::Tessellix::Test::RunShell("heif-convert --quiet '" + photo + "' '" + png + "'").status,
                  0);
        // What the encoder is measured against is this PNG and not the photo itself, so anything
        // heif-convert dropped on the way does not count as a loss.
        const Formats::InputPicture original = Formats::ReadPngPicture(png);
        EncodeImageFile(png, m_output, EncodeOptions{});
        const Heif::HeifFile file(m_output);
        const Heif::HeifItem& primary = file.Item(file.Model().primaryId);
        EXPECT_EQ(primary.properties.colour.icc, original.metadata.icc);
        EXPECT_EQ(ReferencesTo(file, "auxl", primary.id).size(), original.alpha ? 1u : 0u);
        // ItemOfType throws when the file has no such item, so it is asked only if the source had
        // EXIF; the XMP check below does the same.
        if (!original.metadata.exif.empty()) {
            // Holds byte for byte only if the encoder left the orientation alone. A block asking
            // for a turn would come back with Orientation 1, as in MetadataAndOrientation.
            EXPECT_EQ(Metadata::TiffFromHeifExifItem(file.ReadItemData(ItemOfType(file, "Exif").id)),
                      original.metadata.exif);
        }
        if (!original.metadata.xmp.empty()) {
            EXPECT_EQ(file.ReadItemData(ItemOfType(file, "mime").id), original.metadata.xmp);
        }
        const PeerView theirs = ReadWithPeers(m_output, m_theirs);
        EXPECT_TRUE(theirs.infoRead);
        ASSERT_TRUE(theirs.converted);
        const Formats::InputPicture shown = Formats::ReadPngPicture(m_theirs);
        EXPECT_EQ(shown.rgb->Width(), original.rgb->Width());
        EXPECT_EQ(shown.alpha.has_value(), original.alpha.has_value());
        EXPECT_EQ(shown.metadata.icc, original.metadata.icc);
        // The project's decoder has to agree with heif-convert on whether there is alpha.
        const Decode::DecodedImage ours = Decode::DecodeHeifFile(m_output);
        EXPECT_EQ(ours.alpha != nullptr, original.alpha.has_value());
        ::unlink(png.c_str());
    }
}

}  // namespace
}  // namespace Tessellix::Encode
