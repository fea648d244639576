// An Ultra HDR JPEG encoded to HEIC keeps its gain map: an ISO 21496-1 'tmap' item over the primary
// SDR image (which stays the primary), its numbers as written, the gain map image hidden, grey and
// turned as the photo is; Apple's form beside it when asked; the tool's decode writes the same gain
// map back into an Ultra HDR JPEG; libheif's tools (black boxes, skipped when absent) show the SDR
// picture. A damaged gain map leaves the SDR picture encoded, with a warning.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Encode/EncodeImage.h"
#include "App/GainMap/AppleGainMap.h"
#include "App/GainMap/UltraHdrJpegReader.h"
#include "App/GainMap/XmpProperty.h"
#include "App/Heif/HeifFile.h"
#include "App/Heif/HeifGainMap.h"
#include "App/Heif/HeifMetadata.h"
#include "tests/App/GainMap/UltraHdrFiles.h"
#include "tests/App/Metadata/ExifBlocks.h"
#include "tests/Support/CommandRun.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Encode {
namespace {

using GainMap::Fixtures::UltraHdrSpec;

// Drives the encoder end to end: each test writes a made-up Ultra HDR JPEG to m_jpeg, has
// EncodeImageFile turn it into m_heic, and reads the result back with the project's HEIF reader,
// the tool's decode command or libheif's programs. The HEIF model is checked item by item, while
// the tool's output goes through m_back or names built from it. Rounds of a loop reuse these
// paths, so a file has to be opened after the encode of its own round. The helpers here find items
// in file order and compare transforms and gain map numbers.
std::vector<Heif::ItemId> ItemsOfType(const Heif::HeifFile& file, const std::string& type) {
    std::vector<Heif::ItemId> ids;
    for (const Heif::ItemId id : file.Model().itemOrder) {
        if (file.Item(id).type == type) {
            ids.push_back(id);
        }
    }
    return ids;
}

// The size check has to come first: std::equal takes no end for the second range and would read
// past a shorter b. Order counts too, since a turn followed by a mirror is not the same as a
// mirror followed by a turn.
bool SameTransforms(const std::vector<Heif::HeifTransform>& a, const std::vector<Heif::HeifTransform>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](const Heif::HeifTransform& x, const Heif::HeifTransform& y) {
                                                  return x.kind == y.kind && x.rotation == y.rotation &&
                                                         x.mirrorAxis == y.mirrorAxis;
                                              });
}

// Compares the two headrooms and the first channel's numbers, within a tolerance for rounding on
// the way through the file. The ASSERT on the channel counts leaves only this helper, so a caller
// goes on with its own checks after it fails.
void ExpectNumbersNear(const GainMap::GainMapMetadata& read, const GainMap::GainMapMetadata& written) {
    EXPECT_NEAR(read.baseHdrHeadroom, written.baseHdrHeadroom, 1e-6);
    EXPECT_NEAR(read.alternateHdrHeadroom, written.alternateHdrHeadroom, 1e-6);
    ASSERT_EQ(read.channels.size(), written.channels.size());
    EXPECT_NEAR(read.channels[0].gainMapMin, written.channels[0].gainMapMin, 1e-6);
    EXPECT_NEAR(read.channels[0].gainMapMax, written.channels[0].gainMapMax, 1e-6);
    EXPECT_NEAR(read.channels[0].gamma, written.channels[0].gamma, 1e-6);
    EXPECT_NEAR(read.channels[0].baseOffset, written.channels[0].baseOffset, 1e-6);
    EXPECT_NEAR(read.channels[0].alternateOffset, written.channels[0].alternateOffset, 1e-6);
}

class GainMapEncodeTest : public testing::Test {
protected:
    // One set of options for all the tests, so that their results compare. The bound on sample
    // error in the decode test depends on the quality given here; lowering it may break that test
    // without any fault in the gain map.
    EncodeOptions Options(bool apple = false) const {
        EncodeOptions options;
        options.quality = 90;
        options.preset = "ultrafast";
        options.appleGainMap = apple;
        return options;
    }
    std::string m_jpeg = ::Tessellix::Test::ScratchPath("gain-map-input.jpg");
    std::string m_heic = ::Tessellix::Test::ScratchPath("gain-map-output.heic");
    std::string m_back = ::Tessellix::Test::ScratchPath("gain-map-back.jpg");
};

TEST_F(GainMapEncodeTest, UltraHdrJpegBecomesAToneMapItemOverThePrimary) {
    // Exif orientation 1 is upright, 6 needs a quarter turn and 3 a half turn. Only the quarter
    // turn swaps width and height, so the three together tell a lost turn from a wrong size.
    for (const int orientation : {1, 6, 3}) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        UltraHdrSpec spec;
        ::Tessellix::Test::ExifBlockSpec exif;
        exif.orientation = orientation;
        spec.exif = ::Tessellix::Test::BuildExifBlock(exif);
        // A packet with one harmless property, dc:format, which serves as a marker: the end of
        // this test looks for it to see that the photo's own XMP came through.
        spec.photoXmp =
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
            "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"image/jpeg\"/>"
            "</rdf:RDF></x:xmpmeta>";
        GainMap::Fixtures::WriteUltraHdrJpeg(m_jpeg, spec);
        const EncodeSummary summary = EncodeImageFile(m_jpeg, m_heic, Options());
        EXPECT_TRUE(summary.gainMap);

        const Heif::HeifFile file(m_heic);
        const Heif::ItemId primary = file.Model().primaryId;
        EXPECT_EQ(file.Item(primary).type, "hvc1");
        const std::vector<Heif::ItemId> toneMaps = ItemsOfType(file, "tmap");
        // Stops the test here when the count is wrong, because toneMaps[0] is read next.
        ASSERT_EQ(toneMaps.size(), 1u);
        // The order of the 'dimg' references carries meaning: the base picture comes first and the
        // gain map second.
        const std::vector<Heif::ItemId>& inputs = file.References(toneMaps[0], "dimg");
        ASSERT_EQ(inputs.size(), 2u);
        EXPECT_EQ(inputs[0], primary);
        const Heif::HeifItem& picture = file.Item(inputs[1]);
        EXPECT_TRUE(picture.hidden);
        // A single entry means a single channel, so this checks both that the gain map is grey and
        // that it has 8 bits.
        EXPECT_EQ(picture.properties.pixiBitsPerChannel, std::vector<uint8_t>{8});
        // This is the size as coded, before any transform, so 48 holds for all three orientations.
        EXPECT_EQ(picture.properties.ispe->width, 48u);
        // The gain map has to turn exactly as the photo does, or its gains would fall on the wrong
        // parts of the picture.
        EXPECT_TRUE(SameTransforms(picture.properties.transforms, file.Item(primary).properties.transforms));
        // Both sides are booleans: transforms are absent for orientation 1 and present for 6 and
        // 3.
        EXPECT_EQ(file.Item(primary).properties.transforms.empty(), orientation == 1);
        // The tone map's output is the picture as shown.
        const Heif::HeifItem& toneMap = file.Item(toneMaps[0]);
        // The photo is stored as 96x64. Orientation 6 shows it as 64x96, so the width becomes 64,
        // while the half turn of orientation 3 keeps 96.
        EXPECT_EQ(toneMap.properties.ispe->width, orientation == 6 ? 64u : 96u);
        // The inputs are already turned by their own transforms; one more on the tone map would
        // turn the picture twice.
        EXPECT_TRUE(toneMap.properties.transforms.empty());

        // Repeats the lookup through the reader's own search, which has to reach the same picture
        // as the references followed by hand above.
        const Heif::GainMapSearch search = Heif::FindHeifGainMap(file, primary);
        ASSERT_TRUE(search.gainMap);
        EXPECT_EQ(search.gainMap->kind, GainMap::GainMapKind::Iso);
        EXPECT_EQ(search.gainMap->picture, inputs[1]);
        ExpectNumbersNear(search.gainMap->metadata, spec.metadata);

        const std::vector<unsigned char> bytes = ::Tessellix::Test::ReadBinaryFile(m_heic);
        const std::string text(bytes.begin(), bytes.end());
        // 'altr' is the type of the entity group that offers items as alternatives to each other.
        // It is looked for in the raw bytes, as are the brands below.
        EXPECT_NE(text.find("altr"), std::string::npos);
        // The file starts with four bytes of box size and four of box type, so the major brand
        // sits at bytes 8 to 11.
        EXPECT_EQ(text.substr(8, 4), "heic");
        // The search stops at byte 40 because 'tmap' also occurs further on as the item's type,
        // which would match even without the brand. After 16 bytes of size, type, major brand and
        // minor version, that leaves room for six compatible brands.
        EXPECT_NE(text.substr(0, 40).find("tmap"), std::string::npos);
        // The photo's XMP stays; the JPEG's directory of its pictures does not.
        const std::vector<uint8_t> xmp = Heif::ReadHeifMetadata(file, primary).xmp;
        const std::string packet(xmp.begin(), xmp.end());
        EXPECT_NE(packet.find("dc:format"), std::string::npos);
        EXPECT_EQ(packet.find("Container:Directory"), std::string::npos);
        // hdrgm is the prefix of the Ultra HDR gain map properties, whose numbers the 'tmap' item
        // now carries.
        EXPECT_EQ(packet.find("hdrgm"), std::string::npos);
    }
}

// decode writes the gain map back: the same numbers, the same samples but for coding, and turned
// with the photo.
TEST_F(GainMapEncodeTest, DecodeWritesTheGainMapBack) {
    for (const int orientation : {1, 6}) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        UltraHdrSpec spec;
        ::Tessellix::Test::ExifBlockSpec exif;
        exif.orientation = orientation;
        spec.exif = ::Tessellix::Test::BuildExifBlock(exif);
        GainMap::Fixtures::WriteUltraHdrJpeg(m_jpeg, spec);
        EncodeImageFile(m_jpeg, m_heic, Options());
        // A failure must end the test: in the second round m_back still holds the first round's
        // JPEG, which would otherwise be read in its place.
        ASSERT_EQ(::Tessellix::Test::RunTool("decode -q '" + m_heic + "' '" + m_back + "'").status, 0);
        const std::optional<GainMap::JpegGainMap> back = GainMap::ReadJpegGainMap(m_back);
        ASSERT_TRUE(back);
        ExpectNumbersNear(back->metadata, spec.metadata);
        const Image::RgbImage& samples = back->picture;
        // The pixels themselves come back turned, so orientation 6 gives 32x48. These sizes must
        // hold before the loops below index rows and columns by them.
        ASSERT_EQ(samples.Width(), orientation == 6 ? 32u : 48u);
        ASSERT_EQ(samples.Height(), orientation == 6 ? 48u : 32u);
        int worst = 0;
        // The loops run over the gain map as stored, 48x32. For orientation 6 a stored sample (x,
        // y) is found in row x, column 31 - y: the top left one, (0, 0), lands in row 0, column
        // 31, the top right corner.
        for (uint32_t y = 0; y < 32; ++y) {
            for (uint32_t x = 0; x < 48; ++x) {
                // Orientation 6 shows the picture turned a quarter clockwise.
                const uint8_t shown = orientation == 6 ? samples.Row(x)[31 - y] : samples.Row(y)[x];
                worst = std::max(worst, std::abs(int(shown) - spec.gainMap.Row(y)[x]));
            }
        }
        // Six levels of 255 leave room for the lossy codings on the way, JPEG at both ends and
        // HEVC between them, but not for misplaced samples.
        EXPECT_LE(worst, 6);
    }
}

TEST_F(GainMapEncodeTest, AppleFormIsAddedWhenAsked) {
    GainMap::Fixtures::WriteUltraHdrJpeg(m_jpeg, UltraHdrSpec{});
    EncodeImageFile(m_jpeg, m_heic, Options(true));
    const Heif::HeifFile file(m_heic);
    const Heif::ItemId primary = file.Model().primaryId;
    std::vector<Heif::ItemId> apple;
    for (const Heif::ItemId id : file.Model().itemOrder) {
        // The item is known by its auxiliary type, not its item type, which would not tell it from
        // other coded pictures. auxC is optional, so it is tested before its urn is read.
        const auto& auxC = file.Item(id).properties.auxC;
        if (auxC && auxC->urn == Heif::kAppleGainMapUrn) {
            apple.push_back(id);
        }
    }
    ASSERT_EQ(apple.size(), 1u);
    // An 'auxl' reference runs from the auxiliary picture to the one it belongs to.
    EXPECT_EQ(file.References(apple[0], "auxl"), std::vector<Heif::ItemId>{primary});
    EXPECT_TRUE(file.Item(apple[0]).hidden);
    const std::vector<uint8_t> xmp = Heif::ReadHeifMetadata(file, apple[0]).xmp;
    // The second argument is left empty, so the headroom has to come from the XMP attached to the
    // gain map item itself.
    const std::optional<GainMap::AppleHeadroom> headroom =
        GainMap::FindAppleHeadroom({std::string(xmp.begin(), xmp.end())}, {});
    ASSERT_TRUE(headroom);
    // Apple's headroom is a linear ratio, while the gain map metadata counts in stops: 2.3 stops
    // is 2^2.3, about 4.92.
    EXPECT_NEAR(headroom->headroom, std::exp2(2.3), 1e-4);
    // Apple's form comes in addition to the ISO one and does not replace it.
    EXPECT_EQ(ItemsOfType(file, "tmap").size(), 1u);
    // Apple's gain map image decodes as a picture of its own.
    ASSERT_EQ(::Tessellix::Test::RunTool("decode -q --item " + std::to_string(apple[0]) + " '" + m_heic +
                                         "' '" + m_back + ".png'")
                  .status,
              0);
    ::unlink((m_back + ".png").c_str());
}

// With both forms, `--aux gainmap` gives the gain map the tool renders with (the ISO form's), not
// Apple's picture, whose samples mean other gains.
TEST_F(GainMapEncodeTest, AuxGainmapIsThePictureOfTheGainMapUsed) {
    GainMap::Fixtures::WriteUltraHdrJpeg(m_jpeg, UltraHdrSpec{});
    EncodeImageFile(m_jpeg, m_heic, Options(true));
    const Heif::HeifFile file(m_heic);
    const Heif::ItemId iso = Heif::FindHeifGainMap(file, file.Model().primaryId).gainMap->picture;
    const std::string aux = m_back + "-aux.png", item = m_back + "-item.png";
    ASSERT_EQ(::Tessellix::Test::RunTool("decode -q --aux gainmap '" + m_heic + "' '" + aux + "'").status, 0);
    ASSERT_EQ(::Tessellix::Test::RunTool("decode -q --item " + std::to_string(iso) + " '" + m_heic + "' '" +
                                         item + "'")
                  .status,
              0);
    // Comparing whole files works because the same samples written by the same tool give the same
    // PNG bytes.
    EXPECT_EQ(::Tessellix::Test::ReadBinaryFile(aux), ::Tessellix::Test::ReadBinaryFile(item));
    ::unlink(aux.c_str());
    ::unlink(item.c_str());
}

TEST_F(GainMapEncodeTest, DamagedGainMapLeavesTheSdrPicture) {
    GainMap::Fixtures::WriteUltraHdrJpeg(m_jpeg, UltraHdrSpec{});
    std::vector<unsigned char> bytes = ::Tessellix::Test::ReadBinaryFile(m_jpeg);
    // The gain map JPEG lies at the end of the file, so losing the last 50 bytes leaves the
    // primary picture whole.
    bytes.resize(bytes.size() - 50);  // the gain map JPEG cut short
    // The stream is a temporary, closed at the end of this statement, so the shortened file is
    // complete before the encoder opens it.
    std::ofstream(m_jpeg, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    std::string warnings;
    EncodeOptions options = Options();
    // Each warning ends in a newline so that they can be counted below. The lambda holds a
    // reference, so warnings has to outlive options.
    options.warn = [&warnings](const std::string& warning) { warnings += warning + "\n"; };
    const EncodeSummary summary = EncodeImageFile(m_jpeg, m_heic, options);
    EXPECT_FALSE(summary.gainMap);
    EXPECT_NE(warnings.find("its gain map is left out"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("the SDR picture is encoded"), std::string::npos) << warnings;
    // One newline means one warning, so both phrases above stand in the same message.
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1);
    const Heif::HeifFile file(m_heic);
    EXPECT_TRUE(ItemsOfType(file, "tmap").empty());
    // The picture alone: its XMP described the JPEG's pictures only.
    EXPECT_EQ(file.Model().itemOrder.size(), 1u);
}

TEST_F(GainMapEncodeTest, LibheifShowsThePrimary) {
    // Both programs must be found, as the shell's && fails when either is absent; the test is then
    // skipped and not failed.
    if (std::system("command -v heif-convert >/dev/null 2>&1 && command -v heif-info >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "heif-convert and heif-info are not installed";
    }
    GainMap::Fixtures::WriteUltraHdrJpeg(m_jpeg, UltraHdrSpec{});
    // Apple's form is asked for as well, so libheif meets a file with both kinds of gain map and
    // still has to show the photo.
    EncodeImageFile(m_jpeg, m_heic, Options(true));
    const ::Tessellix::Test::CommandRun info = ::Tessellix::Test::RunShell("heif-info '" + m_heic + "'");
    EXPECT_EQ(info.status, 0) << info.err;
    // 96x64 is the photo's size; the gain map's 48x32 would not satisfy this.
    EXPECT_NE(info.out.find("96x64"), std::string::npos) << info.out;
    EXPECT_EQ(
        ::Tessellix::Test::RunShell("heif-convert --quiet '" + m_heic + "' '" + m_back + ".png'").status, 0);
    ::unlink((m_back + ".png").c_str());
}

}  // namespace
}  // namespace Tessellix::Encode
