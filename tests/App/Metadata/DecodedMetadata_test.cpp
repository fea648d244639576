// EXIF and XMP from HEIF files into the written PNG and JPEG files, on real photos.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "App/Decode/DecodeHeifFile.h"
#include "App/Decode/WriteDecodedImage.h"
#include "App/Formats/JpegReader.h"
#include "App/Formats/OutputMetadata.h"
#include "App/Formats/PngReader.h"
#include "App/Formats/PngWriter.h"
#include "App/Heif/HeifFile.h"
#include "App/Heif/HeifMetadata.h"
#include "App/Metadata/Exif.h"
#include "tests/App/Metadata/EmbeddedMetadata.h"
#include "tests/App/Metadata/ExifBlocks.h"
#include "tests/Support/CommandRun.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Test {
namespace {

// The png flag must agree with format, because it picks the reader that looks for the metadata:
// PNG chunks when true, JPEG segments when false.
struct Format {
    const char* suffix;
    Decode::OutputFormat format;
    bool png;
};
const Format kFormats[] = {{".png", Decode::OutputFormat::Png, true},
                           {".jpg", Decode::OutputFormat::Jpeg, false}};

// Opening for output empties an existing file first, so a scratch path can be reused without old
// bytes left at its end.
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Overwrites in place and inserts nothing, so `to` has to be as long as `from`: box sizes and file
// offsets elsewhere in the file then stay valid. A failed ASSERT returns from this helper before
// the copy, but the caller carries on.
void Replace(std::vector<unsigned char>& bytes, const std::vector<unsigned char>& from,
             const std::vector<unsigned char>& to) {
    const auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    ASSERT_NE(at, bytes.end());
    // Searching on from at + 1 also finds a match that overlaps the first. A second match would
    // mean the pattern is too short to tell which place is the right one.
    ASSERT_EQ(std::search(at + 1, bytes.end(), from.begin(), from.end()), bytes.end()) << "not unique";
    std::copy(to.begin(), to.end(), at);
}

// A phone photo: the fixture and, when it is there, the real one, with what their EXIF and XMP say.
struct Photo {
    const char* file;
    const char* make;
    const char* model;
    const char* taken;
    const char* creatorTool;
    uint32_t width, height;  // as coded
    bool upright;            // 'irot' 0 and Orientation 1 (else held sideways: 270 and 6)
};
const Photo kPhotos[] = {
    {"photo.heic", "Tessellix", "Fixture", "2024:05:01 12:00:00", "Tessellix fixture", 232, 176, false},
    {"pug.heic", "Apple", "iPhone 13 Pro", "2023:02:21 14:33:08", "16.2", 4032, 3024, true},
};

// The photos that are there.
std::vector<Photo> Photos() {
    return AvailableCases(std::vector<Photo>(std::begin(kPhotos), std::end(kPhotos)),
                          [](const Photo& photo) { return "heif/" + std::string(photo.file); });
}

// pug.heic as a phone writes a photo held sideways: 'irot' of 270 degrees anticlockwise and the
// EXIF Orientation 6 (turn 90 degrees clockwise) that goes with it.
std::string SidewaysPug() {
    std::vector<unsigned char> bytes = ReadBinaryFile(TestDataPath("heif/pug.heic"));
    // The pattern is a whole box: size 9, type 'irot' and one angle byte that counts quarter turns
    // anticlockwise. Changing 0 to 3 gives 3 * 90 = 270 degrees.
    Replace(bytes, {0, 0, 0, 9, 'i', 'r', 'o', 't', 0}, {0, 0, 0, 9, 'i', 'r', 'o', 't', 3});
    // An IFD entry in big-endian order: tag 0x0112 (Orientation), type 3 (SHORT), count 1, then
    // the value, which goes from 1 to 6. The pattern would not match a little-endian EXIF block.
    Replace(bytes, {0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 1}, {0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6});
    const std::string path = ScratchPath("sideways_pug.heic");
    WriteBytes(path, bytes);
    return path;
}

// The photo held sideways, as a phone writes it.
std::string Sideways(const Photo& photo) {
    // A photo that is coded upright has to be patched first; the others are stored sideways
    // already and are used as they are. Both ways the result has Orientation 6 and a quarter turn
    // to apply.
    return photo.upright ? SidewaysPug() : HeifSample(photo.file);
}

// ASSERT macros need a void function, so a missing block is recorded with ADD_FAILURE and an empty
// summary is returned. The caller's comparisons then run without touching an empty optional.
Metadata::ExifSummary SummaryOf(const std::string& path, bool png) {
    const std::optional<std::vector<uint8_t>> exif = ExifOf(path, png);
    if (!exif) {
        ADD_FAILURE() << path << " holds no EXIF";
        return {};
    }
    return Metadata::SummarizeExif(*exif);
}

// Reads the whole picture back, so the size comes from pixels that could be decoded. Returning a
// pair lets one comparison cover both sides and catch a swap of width and height.
std::pair<uint32_t, uint32_t> SizeOf(const std::string& path, bool png) {
    const Image::RgbImage image = png ? Formats::ReadPngFile(path) : Formats::ReadJpegFile(path);
    return {image.Width(), image.Height()};
}

// Bodies of tests that run on each of their files (defined beside their tests).
void ExpectExifAndXmpKept(const Photo& photo);
void ExpectTurnedPictureGetsOrientationOne(const Photo& photo);
void ExpectStripKeepsTheProfile(const std::string& input);
void ExpectExifRebuiltForJpeg(const std::string& input, const std::string& make);
void ExpectDamagedExifPassedOver(const std::string& original);
void ExpectToolStrips(const std::string& input);

TEST(DecodedMetadata, PhotoKeepsItsExifAndXmp) {
    for (const Photo& photo : Photos()) {
        SCOPED_TRACE(photo.file);
        ExpectExifAndXmpKept(photo);
    }
}

// Decodes once and writes that one result in both formats, so a difference between the PNG and the
// JPEG comes from writing. The expected EXIF values come from the photo table, while the XMP is
// compared with what the decoder handed over.
void ExpectExifAndXmpKept(const Photo& photo) {
    const Decode::DecodedImage image = Decode::DecodeHeifFile(HeifSample(photo.file));
    EXPECT_TRUE(image.metadata.warnings.empty());
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.suffix);
        const std::string path = ScratchPath(std::string("photo") + format.suffix);
        Decode::WriteDecodedImage(image, path, format.format, {});
        const Metadata::ExifSummary summary = SummaryOf(path, format.png);
        EXPECT_EQ(summary.make, photo.make);
        EXPECT_EQ(summary.model, photo.model);
        EXPECT_EQ(summary.dateTaken, photo.taken);
        EXPECT_TRUE(summary.gpsPresent);
        const std::optional<std::vector<uint8_t>> xmp = XmpOf(path, format.png);
        // The optional is dereferenced next, so a missing packet has to end the helper here. The
        // test's loop still goes on to the next photo.
        ASSERT_TRUE(xmp);
        EXPECT_EQ(*xmp, image.metadata.xmp);
        // Equality alone would also hold for two empty packets; finding the root element shows
        // that there is real XMP in the file.
        EXPECT_NE(std::string(xmp->begin(), xmp->end()).find("x:xmpmeta"), std::string::npos);
        EXPECT_TRUE(HasIcc(path, format.png));
    }
}

TEST(DecodedMetadata, TurnedPictureGetsOrientationOne) {
    for (const Photo& photo : Photos()) {
        SCOPED_TRACE(photo.file);
        ExpectTurnedPictureGetsOrientationOne(photo);
    }
}

// Writes the same decoded picture twice, with and without its transforms, and checks that pixels
// and Orientation tag agree each time. If the pixels are turned and the tag stays 6, a viewer
// would turn them again; if neither is turned, the tag has to stay 6.
void ExpectTurnedPictureGetsOrientationOne(const Photo& photo) {
    const Decode::DecodedImage image = Decode::DecodeHeifFile(Sideways(photo));
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.suffix);
        const std::string upright = ScratchPath(std::string("upright") + format.suffix);
        Decode::WriteDecodedImage(image, upright, format.format, {});
        // A quarter turn swaps the sides: the fixture is coded as 232 x 176 and is written 176
        // wide and 232 high.
        EXPECT_EQ(SizeOf(upright, format.png), std::make_pair(photo.height, photo.width));
        EXPECT_EQ(SummaryOf(upright, format.png).orientation, 1);
        EXPECT_EQ(SummaryOf(upright, format.png).make, photo.make);

        Decode::WriteOptions asCoded;
        // The transforms stay in the decoded image and are left out only for this write, so the
        // coded size comes back, 232 x 176 for the fixture, and the viewer is left to turn the
        // picture by the tag.
        asCoded.applyTransforms = false;
        const std::string coded = ScratchPath(std::string("coded") + format.suffix);
        WriteDecodedImage(image, coded, format.format, asCoded);
        EXPECT_EQ(SizeOf(coded, format.png), std::make_pair(photo.width, photo.height));
        EXPECT_EQ(SummaryOf(coded, format.png).orientation, 6);
    }
}

// A file whose orientation is in its EXIF alone (no 'irot' or 'imir', as `encode --keep-orientation`
// writes it) has nothing turned on decode, so the EXIF Orientation stays: set to 1, it would show the
// picture sideways.
TEST(DecodedMetadata, OrientationInExifAloneIsKept) {
    // The sides differ so that a turn would show in the size, as 80 x 120.
    Image::RgbImage picture(120, 80, 3, 8);
    for (uint32_t y = 0; y < picture.Height(); ++y) {
        // Each row is one flat gray, set across its width * 3 interleaved samples. The last row
        // gets 2 * 79 = 158, so the value fits in a byte.
        std::fill_n(picture.Row(y), picture.Width() * 3, static_cast<uint8_t>(2 * y));
    }
    Metadata::ImageMetadata metadata;
    // The default block specification has Orientation 6, which the checks at the end rely on.
    metadata.exif = BuildExifBlock({});
    Formats::PngOptions png;
    png.chunks = Formats::PngMetadataChunks(metadata, std::nullopt);
    const std::string input = ScratchPath("exif_orientation_6.png");
    Formats::WritePngFile(picture, input, png);
    const std::string heif = ScratchPath("exif_orientation_6.heic");
    const CommandRun encode = RunTool("encode --keep-orientation " + input + " " + heif);
    ASSERT_EQ(encode.status, 0) << encode.err;
    const Decode::DecodedImage image = Decode::DecodeHeifFile(heif);
    // Precondition for the rest: with a transform in the file, the decoder would have something to
    // turn and the tag would no longer be the sole record of the orientation.
    ASSERT_TRUE(image.transforms.empty());
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.suffix);
        const std::string path = ScratchPath(std::string("exif_orientation_6_out") + format.suffix);
        Decode::WriteDecodedImage(image, path, format.format, {});
        EXPECT_EQ(SizeOf(path, format.png), std::make_pair(120u, 80u));
        EXPECT_EQ(SummaryOf(path, format.png).orientation, 6);
    }
}

TEST(DecodedMetadata, StripLeavesNoMetadataAndKeepsTheProfile) {
    for (const Photo& photo : Photos()) {
        SCOPED_TRACE(photo.file);
        ExpectStripKeepsTheProfile(HeifSample(photo.file));
    }
}

// Takes the two strip options one after the other, to show that removing EXIF and XMP does not
// take the colour profile along with them.
void ExpectStripKeepsTheProfile(const std::string& input) {
    const Decode::DecodedImage image = Decode::DecodeHeifFile(input);
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.suffix);
        const std::string path = ScratchPath(std::string("stripped") + format.suffix);
        Decode::WriteOptions strip;
        strip.stripMetadata = true;
        Decode::WriteDecodedImage(image, path, format.format, strip);
        EXPECT_FALSE(ExifOf(path, format.png));
        EXPECT_FALSE(XmpOf(path, format.png));
        EXPECT_TRUE(HasIcc(path, format.png));
        // stripMetadata is still set, so this second write drops both kinds. It goes to the same
        // path and replaces the file checked above.
        strip.stripIcc = true;
        WriteDecodedImage(image, path, format.format, strip);
        EXPECT_FALSE(HasIcc(path, format.png));
    }
}

// exif_oversized.heic's EXIF block is 80 KB and xiaomi.heic's 192 KB, mostly unused space: too
// large for a JPEG APP1 segment as it is, it is rebuilt from its tags, all of them kept.
TEST(DecodedMetadata, OversizedExifIsRebuiltForJpeg) {
    const struct {
        const char* file;
        const char* make;
    } cases[] = {{"exif_oversized.heic", "Tessellix"}, {"xiaomi.heic", "Xiaomi"}};
    for (const auto& c : cases) {
        // Samples that are not there are passed over, so the test can run with only some of the
        // files.
        if (HeifSampleThere(c.file)) {
            SCOPED_TRACE(c.file);
            ExpectExifRebuiltForJpeg(HeifSample(c.file), c.make);
        }
    }
}

// Runs the command-line tool for the JPEG and decodes the same input in process for the untouched
// EXIF, so the rebuilt tags can be compared with the original ones.
void ExpectExifRebuiltForJpeg(const std::string& input, const std::string& make) {
    const Decode::DecodedImage image = Decode::DecodeHeifFile(input);
    // Makes sure the sample really needs rebuilding: a JPEG segment's length field has 16 bits, so
    // a block above 65536 bytes cannot fit in one.
    ASSERT_GT(image.metadata.exif.size(), 65536u);
    const std::string path = ScratchPath("oversized.jpg");
    const CommandRun run = RunTool("decode " + input + " " + path);
    ASSERT_EQ(run.status, 0) << run.err;
    // Rebuilding must be silent, since nothing is lost that the user would need a warning about.
    EXPECT_EQ(run.err, "");
    const std::optional<std::vector<uint8_t>> exif = ExifOf(path, false);
    ASSERT_TRUE(exif);
    // The segment length is at most 65535 and counts its own 2 bytes, and the "Exif" prefix with
    // its two zeros takes 6 more: 65535 - 2 - 6 = 65527 bytes are left for the block.
    EXPECT_LT(exif->size(), 65528u);
    const Metadata::ExifSummary original = Metadata::SummarizeExif(image.metadata.exif);
    const Metadata::ExifSummary written = Metadata::SummarizeExif(*exif);
    EXPECT_EQ(written.make, make);
    EXPECT_EQ(written.model, original.model);
    EXPECT_EQ(written.dateTaken, original.dateTaken);
    EXPECT_TRUE(written.gpsPresent);
}

TEST(DecodedMetadata, ToolStripsOnRequest) {
    for (const Photo& photo : Photos()) {
        SCOPED_TRACE(photo.file);
        ExpectToolStrips(HeifSample(photo.file));
    }
}

// Checks the strip options through the command line. PNG and JPEG part ways on XMP, because the
// JPEG may need a packet of its own for the gain map.
void ExpectToolStrips(const std::string& input) {
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.suffix);
        const std::string path = ScratchPath(std::string("tool_stripped") + format.suffix);
        const CommandRun run = RunTool("decode --strip --strip-icc " + input + " " + path);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_FALSE(ExifOf(path, format.png));
        EXPECT_FALSE(HasIcc(path, format.png));
        if (format.png) {
            EXPECT_FALSE(XmpOf(path, format.png));
            continue;
        }
        // The photo has a gain map: its Ultra HDR JPEG keeps the XMP that describes the gain map
        // picture, and nothing of the photo's own.
        const auto xmp = XmpOf(path, format.png);
        ASSERT_TRUE(xmp);
        const std::string text(xmp->begin(), xmp->end());
        EXPECT_NE(text.find("Container:Directory"), std::string::npos);
        EXPECT_EQ(text.find("CreateDate"), std::string::npos);
        // With --sdr there is no gain map to describe, so the XMP must be gone as well. The output
        // replaces the Ultra HDR file at the same path.
        const CommandRun sdr = RunTool("decode --sdr --strip --strip-icc " + input + " " + path);
        ASSERT_EQ(sdr.status, 0) << sdr.err;
        EXPECT_FALSE(XmpOf(path, format.png));
    }
}

// The Exif item's header offset bent to reach past the item: the picture is still decoded and
// written, without EXIF and with a warning; XMP is kept.
TEST(DecodedMetadata, DamagedExifIsPassedOverWithAWarning) {
    // Monochrome single images whose item 2 is their EXIF.
    for (const std::string& original : SamplePaths({"heif/mono.heic"}, {"heif/L_exif_xmp_iptc.heic"})) {
        SCOPED_TRACE(original);
        ExpectDamagedExifPassedOver(original);
    }
}

// Damages a copy of the sample, then checks it in process for the exact warning and through the
// tool for the exit status and the message on stderr.
void ExpectDamagedExifPassedOver(const std::string& original) {
    const Heif::HeifFile file(original);
    const Heif::HeifItem& exif = file.Item(2);
    ASSERT_EQ(exif.type, "Exif");
    // Construction method 0 means that extent offsets count from the start of the file, which is
    // what allows the offset to be used as an index into the file's bytes below.
    ASSERT_TRUE(exif.location && exif.location->constructionMethod == 0);
    std::vector<unsigned char> bytes = ReadBinaryFile(original);
    const std::size_t at = std::size_t(exif.location->extents.at(0).offset);
    // The item starts with a 4-byte big-endian offset to the TIFF header. Four bytes of 0x7f make
    // 0x7f7f7f7f = 2139062143, the number expected in the warning. The file keeps its length, so
    // the other items stay where they were.
    std::fill(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + 4), 0x7f);
    const std::string damaged = ScratchPath("damaged_exif.heic");
    WriteBytes(damaged, bytes);

    const Decode::DecodedImage image = Decode::DecodeHeifFile(damaged);
    EXPECT_TRUE(image.metadata.exif.empty());
    EXPECT_FALSE(image.metadata.xmp.empty());
    // Exactly one warning: the damage must not be reported twice, nor bring down the XMP with it.
    // The ASSERT also guards the access to element 0 that follows.
    ASSERT_EQ(image.metadata.warnings.size(), 1u);
    EXPECT_NE(image.metadata.warnings[0].find("Exif item 2: the Exif item's TIFF header offset 2139062143 "
                                              "reaches past"),
              std::string::npos)
        << image.metadata.warnings[0];

    const std::string output = ScratchPath("damaged_exif.png");
    const CommandRun run = RunTool("decode " + damaged + " " + output);
    // Passing over damaged metadata is not an error, so the tool still exits with 0 and names the
    // input file in its warning.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(damaged + ": Exif item 2:"), std::string::npos) << run.err;
    EXPECT_FALSE(ExifOf(output, true));
    EXPECT_TRUE(XmpOf(output, true));
}

TEST(DecodedMetadata, InfoShowsTheExifSummary) {
    struct Case {
        const char* file;
        const char* text;
        const char* json;
    };
    // The expected texts are searched for inside the output, so a fragment is enough where the
    // rest does not matter. A missing Orientation tag reads "none" in the text and 0 in the JSON,
    // as the SONY sample shows.
    const Case cases[] = {
        {"photo.heic",
         "exif: make Tessellix, model Fixture, taken 2024:05:01 12:00:00, orientation 6, GPS yes\n",
         "\"exif\":{\"make\":\"Tessellix\",\"model\":\"Fixture\",\"date_taken\":\"2024:05:01 12:00:00\","
         "\"orientation\":6,\"gps_present\":true}"},
        {"mono.heic", "orientation 1, GPS yes\n", "\"orientation\":1,\"gps_present\":true}"},
        {"single.heic", "metadata: none\n", "\"exif\":null"},
        {"pug.heic",
         "exif: make Apple, model iPhone 13 Pro, taken 2023:02:21 14:33:08, orientation 1, GPS yes\n",
         "\"exif\":{\"make\":\"Apple\",\"model\":\"iPhone 13 Pro\",\"date_taken\":\"2023:02:21 14:33:08\","
         "\"orientation\":1,\"gps_present\":true}"},
        {"L_exif_xmp_iptc.heic",
         "exif: make SONY, model ILCE-7SM3, taken 2020:09:14 11:09:34, orientation none, GPS no\n",
         "\"orientation\":0,\"gps_present\":false}"},
        {"zPug_3.heic", "metadata: none\n", "\"exif\":null"},
    };
    for (const Case& c : cases) {
        if (!HeifSampleThere(c.file)) {
            continue;
        }
        SCOPED_TRACE(c.file);
        const std::string info = "info " + HeifSample(c.file);
        const CommandRun text = RunTool(info);
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_NE(text.out.find(c.text), std::string::npos) << text.out;
        // The same file is asked for again as JSON, so both forms of the report are held to the
        // same metadata.
        const CommandRun json = RunTool(info + " --json");
        ASSERT_EQ(json.status, 0) << json.err;
        EXPECT_NE(json.out.find(c.json), std::string::npos) << json.out;
    }
}

// Read by a peer as a black box: exiftool finds the tags where viewers look for them.
TEST(DecodedMetadata, ExiftoolReadsTheWrittenTags) {
    // Asking for the version is a cheap way to learn whether the program can be run; without it
    // the test is skipped, not failed.
    if (RunShell("exiftool -ver").status != 0) {
        GTEST_SKIP() << "exiftool is not installed";
    }
    for (const Photo& photo : Photos()) {
        // Each photo starts out sideways and is written turned, which is why the expected
        // Orientation below is 1 for both.
        const Decode::DecodedImage image = Decode::DecodeHeifFile(Sideways(photo));
        for (const Format& format : kFormats) {
            SCOPED_TRACE(std::string(photo.file) + format.suffix);
            const std::string path = ScratchPath(std::string("exiftool") + format.suffix);
            Decode::WriteDecodedImage(image, path, format.format, {});
            // Three -s options print bare values, one a line, and -n keeps Orientation a number
            // instead of a phrase. The XMP: group makes sure that CreatorTool is read from the XMP
            // packet.
            const CommandRun run =
                RunShell("exiftool -s -s -s -n -Make -Model -Orientation -XMP:CreatorTool " + path);
            ASSERT_EQ(run.status, 0) << run.err;
            // The whole output is compared, so a tag that is missing or in another order fails
            // too. For pug.heic it is "Apple", "iPhone 13 Pro", "1" and "16.2", each on its own
            // line.
            EXPECT_EQ(run.out,
                      std::string(photo.make) + "\n" + photo.model + "\n1\n" + photo.creatorTool + "\n");
        }
    }
}

}  // namespace
}  // namespace Tessellix::Test
