// Scaled output of the shared photos: the size asked for, the picture upright, and close to the
// full-size picture averaged over the same areas.
#include <gtest/gtest.h>

#include "App/Decode/DecodeHeifFile.h"
#include "App/Decode/WriteDecodedImage.h"
#include "App/Formats/JpegReader.h"
#include "App/Formats/PngReader.h"
#include "App/Formats/Y4mReader.h"
#include "App/Metadata/Exif.h"
#include "tests/App/Image/ImageTestSupport.h"
#include "tests/App/Metadata/EmbeddedMetadata.h"
#include "tests/Support/CommandRun.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Test {
namespace {

// Every `factor` x `factor` block of an 8-bit picture averaged into one pixel.
Image::RgbImage BoxAveraged(const Image::RgbImage& image, uint32_t factor) {
    // Only whole blocks count: a 10 pixel wide picture at factor 4 gives 2 columns, and its last 2
    // columns enter no average.
    Image::RgbImage out(image.Width() / factor, image.Height() / factor, image.Channels(), 8);
    const int channels = image.Channels();
    for (uint32_t y = 0; y < out.Height(); ++y) {
        for (uint32_t x = 0; x < out.Width(); ++x) {
            for (int c = 0; c < channels; ++c) {
                // The largest sum, at factor 8, is 64 * 255 = 16320, far inside 32 bits.
                uint32_t sum = 0;
                for (uint32_t dy = 0; dy < factor; ++dy) {
                    for (uint32_t dx = 0; dx < factor; ++dx) {
                        sum += image.Row(y * factor + dy)[(x * factor + dx) * channels + c];
                    }
                }
                // Half the divisor is added so that the division rounds to nearest. At factor 2 a
                // sum of 7 gives (7 + 2) / 4 = 2 for a mean of 1.75, where plain truncation would
                // give 1 and make the reference darker than the scaler's output.
                out.Row(y)[x * channels + c] = uint8_t((sum + factor * factor / 2) / (factor * factor));
            }
        }
    }
    return out;
}

// The body of a test that runs on each of its files (defined beside it).
void ExpectSizeFitsInside(const std::string& path);

// The reference is the tool's own full-size PNG, averaged here, so colour conversion and
// orientation are the same on both sides and what differs is the scaling.
TEST(ScaledOutput, PhotosShrinkCloseToTheirAreaAverage) {
    struct Case {
        const char* file;
        uint32_t factor;
    };
    // The factors should divide the sides of the pictures as shown. BoxAveraged cuts a remainder
    // off, while a scaled side is rounded, so a sample with a remainder could miss the asserted
    // height by one.
    const Case cases[] = {
        {"photo.heic", 4},  {"large_grid.heic", 8},   {"grid_2x2.heic", 2},
        {"single.heic", 2}, {"mono.heic", 2},         {"pug.heic", 8},
        {"xiaomi.heic", 8}, {"grid_960x640.heic", 4}, {"autumn_1440x960.heic", 4},
        {"zPug_3.heic", 2},
    };
    for (const Case& c : cases) {
        // A sample that is not there is passed over without a failure, so a green run does not
        // prove that each picture was compared.
        if (!HeifSampleThere(c.file)) {
            continue;
        }
        SCOPED_TRACE(c.file);
        const Decode::DecodedImage image = Decode::DecodeHeifFile(HeifSample(c.file));
        const std::string full = ScratchPath("full.png");
        // Empty options leave the scale unset, which writes the picture at its full size.
        Decode::WriteDecodedImage(image, full, Decode::OutputFormat::Png, {});
        const Image::RgbImage expected = BoxAveraged(Formats::ReadPngFile(full), c.factor);

        Decode::WriteOptions options;
        // Only the width is asked for. The writer has to work out the height from the picture's
        // shape, and the height check below tests that result.
        options.scale.width = expected.Width();
        const std::string scaled = ScratchPath("scaled.png");
        // Unqualified, the call still finds Decode::WriteDecodedImage through the namespace of its
        // arguments.
        WriteDecodedImage(image, scaled, Decode::OutputFormat::Png, options);
        const Image::RgbImage written = Formats::ReadPngFile(scaled);
        // The sizes are asserted, not just expected, because the comparison below pairs the pixels
        // of two equally large pictures.
        ASSERT_EQ(written.Width(), expected.Width());
        ASSERT_EQ(written.Height(), expected.Height());
        // For 8-bit samples 50 dB is a mean squared error of 255 * 255 / 100000 = 0.65, so the
        // typical error is below one level.
        EXPECT_GT(Image::Fixtures::Psnr(written, expected), 50.0);
    }
}

TEST(ScaledOutput, SizeFitsInsideForEveryFormat) {
    // Pictures of 4:3.
    for (const std::string& path : SamplePaths({"heif/large_grid.heic"}, {"heif/xiaomi.heic"})) {
        SCOPED_TRACE(path);
        ExpectSizeFitsInside(path);
    }
}

void ExpectSizeFitsInside(const std::string& path) {
    const Decode::DecodedImage image = Decode::DecodeHeifFile(path);
    Decode::WriteOptions options;
    // The width is the side that binds: 300 across a 4:3 picture gives 300 * 3 / 4 = 225 rows, not
    // the 300 that the box would allow.
    options.scale = {300, 300};
    const std::string png = ScratchPath("fit.png");
    Decode::WriteDecodedImage(image, png, Decode::OutputFormat::Png, options);
    EXPECT_EQ(Formats::ReadPngFile(png).Width(), 300u);
    EXPECT_EQ(Formats::ReadPngFile(png).Height(), 225u);
    const std::string y4m = ScratchPath("fit.y4m");
    WriteDecodedImage(image, y4m, Decode::OutputFormat::Y4m, options);
    const Image::YuvImage planes = Formats::ReadY4mFile(y4m);
    EXPECT_EQ(planes.width, 300u);
    // 225 is odd, so a Y4M path that evened its sides to suit subsampled chroma would fail here.
    EXPECT_EQ(planes.height, 225u);
}

// photo.heic (232x176) and 200MP.heic (16320x12240) are turned by 270 degrees, with EXIF
// Orientation 6.
TEST(ScaledOutput, LargeTurnedPhotoComesOutSmallAndUpright) {
    // The box applies to the picture after its turn. 16320x12240 is shown as 12240x16320, so the
    // height binds and the width is 12240 * 512 / 16320 = 384; for photo.heic it is 176 * 100 /
    // 232 = 75.9, rounded to 76. Fitting before the turn, or not turning at all, would swap the
    // sides.
    const struct {
        const char* file;
        uint32_t box, width, height;
    } cases[] = {{"photo.heic", 100, 76, 100}, {"200MP.heic", 512, 384, 512}};
    for (const auto& c : cases) {
        if (!HeifSampleThere(c.file)) {
            continue;
        }
        SCOPED_TRACE(c.file);
        const Decode::DecodedImage image = Decode::DecodeHeifFile(HeifSample(c.file));
        Decode::WriteOptions options;
        options.scale = {c.box, c.box};
        const std::string path = ScratchPath("turned_small.png");
        Decode::WriteDecodedImage(image, path, Decode::OutputFormat::Png, options);
        const Image::RgbImage written = Formats::ReadPngFile(path);
        EXPECT_EQ(written.Width(), c.width);
        EXPECT_EQ(written.Height(), c.height);
        const std::optional<std::vector<uint8_t>> exif = ExifOf(path, true);
        ASSERT_TRUE(exif);
        // The pixels are already upright, so the written orientation has to be 1. The photo's own
        // 6, copied along, would make a viewer turn the picture a second time.
        EXPECT_EQ(Metadata::ReadExifOrientation(*exif), 1);
    }
}

// The command line's gallery fast path: a thumbnail large enough (slices_10bit.heic's 32x32,
// Sony.HIF's 1616x1080) stands in for the photo, and the output still carries the photo's EXIF.
TEST(ScaledOutput, ToolDecodesALargeEnoughThumbnail) {
    // The 213 rows tell whose shape sets the size. The photo gives 320 * 5760 / 8640 = 213.3,
    // while the 1616x1080 thumbnail's own shape would give 320 * 1080 / 1616 = 213.9, which rounds
    // to 214.
    const struct {
        const char* file;
        const char* size;
        uint32_t width, height;
        const char* model;
    } cases[] = {{"slices_10bit.heic", "24x24", 24, 24, "Fixture"},
                 {"Sony.HIF", "320x320", 320, 213, "ILCE-1"}};
    for (const auto& c : cases) {
        if (!HeifSampleThere(c.file)) {
            continue;
        }
        SCOPED_TRACE(c.file);
        const std::string output = ScratchPath("small.png");
        const CommandRun run =
            RunTool("decode --size " + std::string(c.size) + " " + HeifSample(c.file) + " " + output);
        // Both cases ask for the same scratch name, so a failed run has to end the test here; the
        // checks below could otherwise read the previous case's picture.
        ASSERT_EQ(run.status, 0) << run.err;
        const Image::RgbImage written = Formats::ReadPngFile(output);
        EXPECT_EQ(written.Width(), c.width);
        EXPECT_EQ(written.Height(), c.height);
        const std::optional<std::vector<uint8_t>> exif = ExifOf(output, true);
        ASSERT_TRUE(exif);
        EXPECT_EQ(Metadata::SummarizeExif(*exif).model, c.model);
    }
}

// The committed 1280x853 grid at the smallest sizes, the most extreme shapes and a growth, in every
// output format: each is written whole at the size asked, where libswscale used to crash (exit 139)
// at reductions beyond about 168 times.
TEST(ScaledOutput, ExtremeSizesOfTheSampleComeOutInEveryFormat) {
    const std::string sample = std::string(TESSELLIX_SOURCE_DIR) + "/samples/sample_grid.heic";
    struct Case {
        const char* options;
        uint32_t width, height;
    };
    // The side that is not given, or does not bind, is rounded to nearest: height 3 gives 1280 * 3
    // / 853 = 4.502, so 5, and width 1 gives 0.67, so 1. In 2560x1 the height binds and in 1x853
    // the width does, since the smaller of the two ratios wins.
    const Case cases[] = {
        {"--width 1", 1, 1},    {"--height 1", 2, 1},         {"--size 1x1", 1, 1}, {"--size 4x4", 4, 3},
        {"--height 2", 3, 2},   {"--height 3", 5, 3},         {"--width 3", 3, 2},  {"--size 2560x1", 2, 1},
        {"--size 1x853", 1, 1}, {"--width 2560", 2560, 1706},
    };
    for (const Case& c : cases) {
        for (const char* suffix : {"png", "jpg", "y4m"}) {
            SCOPED_TRACE(std::string(c.options) + " to " + suffix);
            const std::string output = ScratchPath(std::string("extreme.") + suffix);
            const CommandRun run = RunTool("decode " + sample + " " + output + " " + c.options);
            ASSERT_EQ(run.status, 0) << run.err;
            // The suffix is made a std::string because comparing two char pointers would compare
            // addresses. Y4M is read as planes, not as RGB, so it is checked apart and leaves the
            // loop early.
            if (std::string(suffix) == "y4m") {
                const Image::YuvImage planes = Formats::ReadY4mFile(output);
                EXPECT_EQ(planes.width, c.width);
                EXPECT_EQ(planes.height, c.height);
                continue;
            }
            const Image::RgbImage written =
                std::string(suffix) == "png" ? Formats::ReadPngFile(output) : Formats::ReadJpegFile(output);
            EXPECT_EQ(written.Width(), c.width);
            EXPECT_EQ(written.Height(), c.height);
        }
    }
}

// A 0 cannot be let through from the command line, because in a scale request it stands for a side
// left free. The rest are a missing half, a negative side, a side beyond what is accepted, and two
// options that both set the width.
TEST(ScaledOutput, BadSizesAreRefused) {
    for (const char* option : {"--size 0x10", "--size 10", "--size 10x", "--size x10", "--size 10x-1",
                               "--size 70000x10", "--width 0", "--size 10x10 --width 5"}) {
        const CommandRun run = RunTool(std::string("decode ") + option + " in.heic out.png");
        EXPECT_EQ(run.status, 2) << option;
        // The prefix shows that the decode command itself reported the error.
        EXPECT_NE(run.err.find("tessellix decode:"), std::string::npos) << option << ": " << run.err;
    }
}

}  // namespace
}  // namespace Tessellix::Test
