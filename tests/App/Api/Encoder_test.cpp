// The encode API: pictures in memory become a HEIF file that the decode API (and the tool) read
// back with their pixels within the codec's error, their alpha, thumbnails, metadata and order.
#include "App/Api/Encoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "App/Api/Decoder.h"
#include "App/Metadata/Exif.h"
#include "tests/Support/CommandRun.h"
#include "tests/Support/TestData.h"

namespace Tessellix {
namespace {

namespace Support = ::Tessellix::Test;
using Api::EncodeRequest;
using Api::PictureToEncode;

// A smooth picture of `channels` 8-bit samples that lossy coding keeps closely.
std::vector<uint8_t> Gradient(uint32_t width, uint32_t height, int channels) {
    // The cast comes first so that the whole product is worked out in size_t, not in 32 bits.
    std::vector<uint8_t> samples(static_cast<std::size_t>(width) * height * channels);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                // Channel 0 ramps from left to right, channel 1 from top to bottom, and the rest,
                // alpha included, stay at 192, so an RGBA gradient is partly transparent all over.
                // At width 96, x = 48 gives 48 * 255 / 95 = 128 and x = 95 gives 255. Width must
                // be at least 2, and height too once there is a second channel, or the division is
                // by zero.
                const uint32_t value = c == 0 ? x * 255 / (width - 1) : c == 1 ? y * 255 / (height - 1) : 192;
                samples[(static_cast<std::size_t>(y) * width + x) * channels + c] =
                    static_cast<uint8_t>(value);
            }
        }
    }
    return samples;
}

// The picture borrows the samples through a bare pointer, and copies of it share that pointer, so
// the vector must outlive them all: pass a named vector, not a temporary. Bit depth and row size
// keep their defaults, which suits tightly packed 8-bit rows.
PictureToEncode PictureOf(const std::vector<uint8_t>& samples, uint32_t width, uint32_t height,
                          int channels) {
    PictureToEncode picture;
    picture.width = width;
    picture.height = height;
    picture.channels = channels;
    picture.data = samples.data();
    return picture;
}

// The decoded picture's size and channel count steer the walk, so `samples` must hold at least
// that many values in the same layout. A decoded picture without rows gives 0.
int LargestDifference(const Api::Picture& decoded, const std::vector<uint8_t>& samples) {
    int largest = 0;
    for (uint32_t y = 0; y < decoded.height; ++y) {
        for (std::size_t i = 0; i < std::size_t(decoded.width) * decoded.channels; ++i) {
            // Decoded rows are stepped by rowBytes, which may exceed the bytes of their pixels,
            // while the source rows follow each other without a gap.
            largest = std::max(largest,
                               std::abs(int(decoded.data[decoded.rowBytes * y + i]) -
                                        int(samples[y * std::size_t(decoded.width) * decoded.channels + i])));
        }
    }
    return largest;
}

TEST(EncoderApi, SeveralPicturesComeBackInOrderWithTheirPrimaryThumbnailsAndMetadata) {
    const std::vector<uint8_t> rgba = Gradient(96, 64, 4);
    const std::vector<uint8_t> gray = Gradient(40, 30, 1);
    PictureToEncode first = PictureOf(rgba, 96, 64, 4);
    // Both sizes are below the picture's longer side of 96, and the count of two is checked after
    // reading back.
    first.thumbnails = {32, 48};
    // Big-endian TIFF with one IFD0 entry: Orientation (0x0112), SHORT, 1, 6; behind its identifier.
    first.exif = {'E',  'x',  'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                  0x01, 0x12, 0,   3,   0, 0, 0,   1,   0, 6,  0, 0, 0, 0, 0, 0};
    const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    first.xmp.assign(xmp.begin(), xmp.end());
    EncodeRequest request;
    request.quality = 90;
    // The last argument is the primary picture's index counted from 0, so 1 makes the grey picture
    // primary and leaves the RGBA one, at index 0, as an ordinary image.
    const std::vector<uint8_t> file = Api::EncodeHeif({first, PictureOf(gray, 40, 30, 1)}, request, 1);

    const Api::File opened = Api::File::OpenMemory(file.data(), file.size(), "written.heic");
    const std::vector<Api::ImageInfo> images = opened.Images();
    // Fatal on a mismatch, because the lines below index both entries.
    ASSERT_EQ(images.size(), 2u);
    EXPECT_FALSE(images[0].primary);
    EXPECT_TRUE(images[1].primary && images[1].monochrome);
    // The EXIF orientation became the file's rotation: shown turned, the EXIF saying 1.
    EXPECT_EQ(images[0].width, 64u);
    EXPECT_EQ(images[0].height, 96u);
    EXPECT_TRUE(images[0].hasAlpha);
    EXPECT_EQ(images[0].thumbnails.size(), 2u);
    // Without the rotation the picture comes back as 96x64, as it was given, so its samples line
    // up with `rgba`. Turned to 64x96, they would be compared with the wrong pixels.
    Api::DecodeRequest asCoded;
    asCoded.item = images[0].id;
    asCoded.applyTransforms = false;
    const Api::Picture picture = opened.Decode(asCoded);
    EXPECT_EQ(picture.channels, 4);
    // The picture has four channels, so this bound covers alpha as well as colour.
    EXPECT_LE(LargestDifference(picture, rgba), 8);
    // With the turn now held by the file, an EXIF still saying 6 would make a reader that follows
    // both turn the picture twice.
    EXPECT_EQ(Metadata::ReadExifOrientation(picture.metadata.exif), 1);
    EXPECT_EQ(std::string(picture.metadata.xmp.begin(), picture.metadata.xmp.end()), xmp);
    // Decode without a request gives the primary image, here the grey one.
    EXPECT_LE(LargestDifference(opened.Decode(), gray), 8);
}

TEST(EncoderApi, LosslessKeepsEverySample) {
    const std::vector<uint8_t> rgb = Gradient(64, 48, 3);
    EncodeRequest request;
    request.lossless = true;
    const std::vector<uint8_t> file = Api::EncodeHeif({PictureOf(rgb, 64, 48, 3)}, request);
    EXPECT_EQ(LargestDifference(Api::File::OpenMemory(file.data(), file.size()).Decode(), rgb), 0);
}

// codec "av1" writes AVIF (libaom), read back by the decode API: lossless RGBA sample for sample,
// lossy near the picture; a codec or speed out of range is refused naming the field.
TEST(EncoderApi, Av1WritesAvif) {
    const std::vector<uint8_t> rgba = Gradient(64, 48, 4);
    EncodeRequest request;
    request.codec = "av1";
    request.speed = 9;
    request.lossless = true;
    const std::vector<uint8_t> lossless = Api::EncodeHeif({PictureOf(rgba, 64, 48, 4)}, request);
    // The brand is read from bytes 8 to 11, so a shorter file must stop the test here.
    ASSERT_GE(lossless.size(), 12u);
    // An ISO media file opens with a 4-byte box size and the type 'ftyp'; the major brand follows
    // at byte 8.
    EXPECT_EQ(std::string(lossless.begin() + 8, lossless.begin() + 12), "avif");
    EXPECT_EQ(LargestDifference(Api::File::OpenMemory(lossless.data(), lossless.size()).Decode(), rgba), 0);
    // The request is reused, so codec "av1" and speed 9 still hold for the lossy run.
    request.lossless = false;
    request.quality = 90;
    const std::vector<uint8_t> lossy = Api::EncodeHeif({PictureOf(rgba, 64, 48, 4)}, request);
    EXPECT_LT(lossy.size(), lossless.size());
    EXPECT_LE(LargestDifference(Api::File::OpenMemory(lossy.data(), lossy.size()).Decode(), rgba), 12);
    // Each row has one value out of range: "vp9" goes with speed 6, and speed 10, one above the 9
    // accepted earlier, goes with a valid codec. The error can then be pinned to one field.
    for (const auto& [codec, speed, field] :
         {std::tuple<const char*, int, const char*>{"vp9", 6, "codec"},
          std::tuple<const char*, int, const char*>{"av1", 10, "speed"}}) {
        EncodeRequest bad;
        bad.codec = codec;
        bad.speed = speed;
        try {
            Api::EncodeHeif({PictureOf(rgba, 64, 48, 4)}, bad);
            ADD_FAILURE() << field << " taken";
        } catch (const Api::Error& error) {
            // rfind with position 0 can match only at the start, so the message must begin with
            // the field's name.
            EXPECT_EQ(std::string(error.what()).rfind(field, 0), 0u) << error.what();
        }
    }
}

// A picture coded with a loss it was not asked for is written all the same, and each loss is told
// to the caller as one line naming the picture; nothing goes to standard error, which a library's
// caller (a server, a notebook) may not watch or may need for itself.
TEST(EncoderApi, WarningsGoToTheCallerNotToStandardError) {
    std::vector<uint16_t> deep(32 * 16 * 3);
    for (std::size_t i = 0; i < deep.size(); ++i) {
        // The cast keeps the low 16 bits: i = 66 gives 65802, stored as 266. The values therefore
        // spread over the whole 16-bit range.
        deep[i] = static_cast<uint16_t>(i * 997);  // not 12-bit values scaled up
    }
    PictureToEncode sixteen;
    sixteen.width = 32;
    sixteen.height = 16;
    sixteen.bitDepth = 16;
    sixteen.data = deep.data();
    const std::vector<uint8_t> rgb = Gradient(32, 16, 3);
    PictureToEncode badExif = PictureOf(rgb, 32, 16, 3);
    // 'XX' stands where a TIFF header has its byte order, 'II' or 'MM', so no orientation can be
    // read behind the valid identifier.
    badExif.exif = {'E', 'x', 'i', 'f', 0, 0, 'X', 'X', 0, 42};
    EncodeRequest lossless;
    lossless.lossless = true;
    // Copied from `lossless`, so that halved chroma contradicts the promise of exact samples and
    // has to be reported.
    EncodeRequest halved = lossless;
    halved.chroma = 420;
    const struct {
        const char* name;
        PictureToEncode picture;
        EncodeRequest request;
        const char* warning;
    } cases[] = {
        {"rounded samples", sixteen, lossless,
         "picture 1: its 16-bit samples are rounded to 12 bits; the rounded samples are kept without loss"},
        {"halved colour planes", PictureOf(rgb, 32, 16, 3), halved,
         "picture 1: chroma 420 halves the colour planes, so its colours are not kept exactly; chroma 444 "
         "keeps them"},
        {"unreadable orientation",
         badExif,
         {},
         "picture 1: its EXIF orientation cannot be read (the EXIF data does not start with a TIFF header); "
         "kept "
         "as it is"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> told;
        // A copy takes the callback, which leaves `c.request` without one for the second encode
        // below.
        EncodeRequest request = c.request;
        request.warn = [&](const std::string& warning) { told.push_back(warning); };
        // Each capture must be ended by GetCapturedStderr before the next begins; googletest
        // allows one at a time.
        testing::internal::CaptureStderr();
        const std::vector<uint8_t> file = Api::EncodeHeif({c.picture}, request);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // Comparing the whole vector also fails on a second or repeated warning.
        EXPECT_EQ(told, std::vector<std::string>{c.warning});
        EXPECT_EQ(Api::File::OpenMemory(file.data(), file.size()).Decode().width, 32u);
        // Without a callback the warning is dropped, never printed.
        testing::internal::CaptureStderr();
        Api::EncodeHeif({c.picture}, c.request);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST(EncoderApi, WrittenFilesReadInThePeersReader) {
    const std::vector<uint8_t> rgb = Gradient(300, 200, 3);
    const std::string path = Support::ScratchPath("api-written.heic");
    EncodeRequest request;
    request.tileSize = 128;  // a grid, 3 x 2 tiles
    Api::EncodeHeifFile({PictureOf(rgb, 300, 200, 3)}, path, request);
    // Three 128-pixel columns span 384 pixels; a width of 300 shows that the surplus of the last
    // column is cut off.
    EXPECT_EQ(Api::File::Open(path).Decode().width, 300u);
    // Status 77 is kept for a missing heif-convert, so its absence can be told from a failed
    // conversion.
    const Support::CommandRun peer =
        Support::RunShell("command -v heif-convert >/dev/null || exit 77; heif-convert " + path + " " +
                          Support::ScratchPath("api-written.png"));
    // Our own decoder has already checked the file by now, so a skip gives up only the peer's
    // reading.
    if (peer.status == 77) {
        GTEST_SKIP() << "heif-convert is not installed";
    }
    EXPECT_EQ(peer.status, 0) << peer.err;
}

TEST(EncoderApi, RefusesWhatItCannotCodeWithOneLine) {
    const std::vector<uint8_t> rgb = Gradient(16, 16, 3);
    // Returns the error's text, or "no failure" when the encoder accepts the input. No expected
    // message equals that, so a wrongly accepted case fails in the comparison.
    const auto failure = [&](PictureToEncode picture, EncodeRequest request, std::size_t primary) {
        try {
            Api::EncodeHeif({picture}, request, primary);
        } catch (const Api::Error& error) {
            return std::string(error.what());
        }
        return std::string("no failure");
    };
    const PictureToEncode good = PictureOf(rgb, 16, 16, 3);
    // Each copy gets one bad field, so only the rule under test can refuse it.
    PictureToEncode channels = good, depth = good, rows = good, empty = good, thumbnail = good;
    channels.channels = 5;
    depth.bitDepth = 12;
    // A row needs 16 * 3 = 48 bytes.
    rows.rowBytes = 20;
    empty.data = nullptr;
    thumbnail.thumbnails = {8};
    EncodeRequest quality, preset, chroma;
    quality.quality = 101;
    preset.preset = "fastest";
    chroma.chroma = 411;
    // `primary` counts from 0 but the messages count from 1, hence index 1 is reported as image 2.
    const struct {
        PictureToEncode picture;
        EncodeRequest request;
        std::size_t primary;
        const char* message;
    } cases[] = {
        {channels, {}, 0, "picture 1: pictures have 1 to 4 channels, not 5"},
        {depth, {}, 0, "picture 1: samples are of 8 or 16 bits, not 12"},
        {rows, {}, 0, "picture 1: rows of 20 bytes cannot hold 16 pixels of 3 bytes"},
        {empty, {}, 0, "picture 1: a picture of 16x16 without samples"},
        {thumbnail, {}, 0, "picture 1: a thumbnail's longer side is 16 to 4096 pixels, not 8"},
        {good, {}, 1, "the primary image 2 is not among the 1 pictures given"},
        {good, quality, 0, "quality takes a number from 0 to 100, not '101'"},
        {good, preset, 0, "preset takes an x265 preset (ultrafast to placebo), not 'fastest'"},
        {good, chroma, 0, "chroma takes one of 420, 422, 444, not '411'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure(c.picture, c.request, c.primary), c.message);
    }
}

}  // namespace
}  // namespace Tessellix
