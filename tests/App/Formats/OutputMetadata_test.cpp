/*
 * Checks how picture metadata is chosen and packed for output files: the cICP values for a PNG,
 * the PNG chunks and JPEG markers built from Exif and XMP, and what remains after orientation or
 * stripping. The PNG case runs the whole path, from metadata to chunks to a written file, then
 * parses that file again to see order and content. The JPEG case works at the exact size limit of
 * a segment, and the other cases compare returned values directly.
 */
#include "App/Formats/OutputMetadata.h"

#include <gtest/gtest.h>

#include "App/Formats/PngReader.h"
#include "App/Formats/PngWriter.h"
#include "App/Metadata/Exif.h"
#include "tests/App/Image/ImageTestSupport.h"
#include "tests/App/Metadata/EmbeddedMetadata.h"
#include "tests/App/Metadata/ExifBlocks.h"

namespace Tessellix::Formats {
namespace {

// The default matrix of 9 is nonzero on purpose for the checks: a result with matrix 0 then proves
// that the coded matrix was replaced, not copied.
Image::ColourDescription Nclx(uint16_t primaries, uint16_t transfer, uint16_t matrix = 9) {
    Image::ColourDescription colour;
    colour.hasNclx = true;
    colour.primaries = primaries;
    colour.transfer = transfer;
    colour.matrix = matrix;
    return colour;
}

TEST(OutputMetadata, CicpOnlyForColourThatIsNotSrgbLike) {
    struct Case {
        const char* what;
        Image::ColourDescription colour;
        bool cicp;
    };
    const Case cases[] = {
        {"no nclx", Image::ColourDescription{}, false},
        {"sRGB", Nclx(1, 13, 6), false},
        {"BT.709", Nclx(1, 1, 1), false},
        {"unspecified", Nclx(2, 2, 2), false},
        {"BT.2020 primaries, SDR curve", Nclx(9, 14), true},
        {"BT.2020 PQ", Nclx(9, 16), true},
        {"BT.2020 HLG", Nclx(9, 18), true},
        {"Display P3", Nclx(12, 13, 0), true},
        {"code point beyond a byte", Nclx(300, 16), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<Cicp> cicp = CicpForPng(c.colour);
        // This must stop the test on a mismatch, since the block below dereferences the optional.
        // The row with primaries 300 expects no value because each cICP field is a single byte.
        ASSERT_EQ(cicp.has_value(), c.cicp);
        if (cicp) {
            // The written picture is RGB at full range whatever the coded matrix was.
            EXPECT_EQ(cicp->primaries, c.colour.primaries);
            EXPECT_EQ(cicp->transfer, c.colour.transfer);
            EXPECT_EQ(cicp->matrix, 0);
            EXPECT_EQ(cicp->fullRange, 1);
        }
    }
}

TEST(OutputMetadata, PngChunksComeBeforeTheImageData) {
    Metadata::ImageMetadata metadata;
    metadata.exif = Tessellix::Test::BuildExifBlock({});
    const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    metadata.xmp.assign(xmp.begin(), xmp.end());
    Formats::PngOptions options;
    options.chunks = PngMetadataChunks(metadata, CicpForPng(Nclx(9, 16)));
    const std::string path = Tessellix::Test::ScratchPath("chunks.png");
    Formats::WritePngFile(Image::Fixtures::GradientImage(8, 8, 3, 8), path, options);
    EXPECT_EQ(Formats::ReadPngFile(path).Width(), 8u);

    std::vector<std::string> order;
    for (const Tessellix::Test::Embedded& chunk : Tessellix::Test::PngChunksOf(path)) {
        // Neighbouring chunks of one type count once, so the expected order holds however many
        // IDAT chunks the writer emits.
        if (order.empty() || order.back() != chunk.type) {
            order.push_back(chunk.type);
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"IHDR", "cICP", "eXIf", "iTXt", "IDAT", "IEND"}));
    EXPECT_EQ(*Tessellix::Test::Find(Tessellix::Test::PngChunksOf(path), "cICP"),
              (std::vector<uint8_t>{9, 16, 0, 1}));
    EXPECT_EQ(*Tessellix::Test::ExifOf(path, true), metadata.exif);
    EXPECT_EQ(*Tessellix::Test::XmpOf(path, true), metadata.xmp);
}

TEST(OutputMetadata, JpegSegmentsTooLargeAreLeftOutWithAWarning) {
    Metadata::ImageMetadata metadata;
    metadata.exif = Tessellix::Test::BuildExifBlock({});
    metadata.exif.resize(65527, 0);   // "Exif\0\0" and this fill a segment exactly
    // The XMP namespace takes 29 bytes with its terminating zero, so 29 + 65505 = 65534. A
    // segment's 16-bit length counts its own two bytes, which leaves 65533 for data; Exif reaches
    // that exactly with 6 + 65527.
    metadata.xmp.assign(65505, 'x');  // one byte too many behind the namespace
    std::vector<std::string> warnings;
    const std::vector<JpegMarker> markers = JpegMetadataMarkers(metadata, warnings);
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0].code, 0xE1);
    EXPECT_EQ(markers[0].data.size(), 65533u);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "XMP data of 65505 bytes does not fit a JPEG APP1 segment; left out");
}

TEST(OutputMetadata, OrientationFollowsWhatWasDoneToThePixels) {
    Metadata::ImageMetadata source;
    source.exif = Tessellix::Test::BuildExifBlock({});
    source.xmp = {'<', '/', '>'};
    // With the second argument true the orientation reads back as 1, so a viewer does not turn the
    // pixels again; with false the Exif bytes stay identical. The third argument drops both Exif
    // and XMP.
    EXPECT_EQ(Metadata::ReadExifOrientation(MetadataForOutput(source, true, false).exif), 1);
    EXPECT_EQ(MetadataForOutput(source, false, false).exif, source.exif);
    const Metadata::ImageMetadata stripped = MetadataForOutput(source, true, true);
    EXPECT_TRUE(stripped.exif.empty());
    EXPECT_TRUE(stripped.xmp.empty());
}

}  // namespace
}  // namespace Tessellix::Formats
