// Decoding a 'tmap' item (a primary one, or --item): its base picture shown through the base's
// transforms and then the 'tmap' item's own, with the gain map turned alike in the Ultra HDR JPEG;
// the 'tmap' items of the iOS 18 ISO file and of the encoder's file show what their primary does.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Formats/JpegReader.h"
#include "App/GainMap/UltraHdrJpegReader.h"
#include "App/Pixels/Transforms.h"
#include "tests/Support/CommandRun.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Decode {
namespace {

// Mean absolute difference per byte, over all channels. Sizes that differ are recorded as a
// failure, but EXPECT does not stop, so the early return keeps the loop from reading beyond the
// smaller picture; 255 is the largest mean there can be and fails any upper bound.
double MeanDifference(const Image::RgbImage& a, const Image::RgbImage& b) {
    EXPECT_EQ(a.Width(), b.Width());
    EXPECT_EQ(a.Height(), b.Height());
    if (a.Width() != b.Width() || a.Height() != b.Height()) {
        return 255;
    }
    double sum = 0;
    for (uint32_t y = 0; y < a.Height(); ++y) {
        for (std::size_t x = 0; x < a.RowBytes(); ++x) {
            sum += std::abs(int(a.Row(y)[x]) - int(b.Row(y)[x]));
        }
    }
    return sum / (double(a.Height()) * a.RowBytes());
}

struct Written {
    Image::RgbImage picture;
    Image::RgbImage gainMap;
};

// Runs the tool and reads back both pictures of its JPEG. Only EXPECT can be used in a function
// that returns a value, so after a missing gain map the run goes on with gainMap left empty.
Written Decoded(const std::string& arguments) {
    // Each call uses this name and removes the file at the end, so that a later run that writes
    // nothing is not judged by an earlier picture.
    const std::string jpeg = ::Tessellix::Test::ScratchPath("tone-map-decode.jpg");
    EXPECT_EQ(::Tessellix::Test::RunTool("decode -q " + arguments + " '" + jpeg + "'").status, 0)
        << arguments;
    Written written;
    written.picture = Formats::ReadJpegFile(jpeg);
    const std::optional<GainMap::JpegGainMap> gainMap = GainMap::ReadJpegGainMap(jpeg);
    EXPECT_TRUE(gainMap) << arguments;
    if (gainMap) {
        written.gainMap = gainMap->picture;
    }
    ::unlink(jpeg.c_str());
    return written;
}

// Sets the angle alone and relies on the default kind being a rotation.
Image::DisplayTransform Turn(int anticlockwise) {
    Image::DisplayTransform transform;
    transform.rotation = anticlockwise;
    return transform;
}

TEST(ToneMapDecode, OwnTransformsApplyAfterTheBasesToPictureAndGainMap) {
    const std::string file = "'" + ::Tessellix::Test::HeifSample("gainmap_iso_turned.heic") + "'";
    const Written toneMap = Decoded(file);
    const Written base = Decoded("--item 1 " + file);
    Image::DisplayTransform mirror;
    mirror.kind = Image::DisplayTransform::Mirror;
    mirror.mirrorAxis = 1;
    for (const auto& [name, shown, plain] : {std::make_tuple("picture", &toneMap.picture, &base.picture),
                                             std::make_tuple("gain map", &toneMap.gainMap, &base.gainMap)}) {
        SCOPED_TRACE(name);
        // The base was written with its own transforms already applied, so only those of the
        // 'tmap' item are added here, the turn before the mirror.
        const Image::RgbImage expected =
            Pixels::ApplyTransform(Pixels::ApplyTransform(*plain, Turn(90)), mirror);
        // Coded as JPEG once more, on other block edges.
        EXPECT_LT(MeanDifference(*shown, expected), 3.0);
        // Leaving out the mirror must show clearly. Otherwise a nearly symmetric picture could
        // meet the bound above whether or not the mirror was applied.
        EXPECT_GT(MeanDifference(*shown, Pixels::ApplyTransform(*plain, Turn(90))), 6.0);
    }
}

TEST(ToneMapDecode, ToneMapsOverThePrimaryShowIt) {
    struct Case {
        const char* file;
        const char* toneMap;
    };
    for (const Case& c :
         {Case{"encoded_gainmap_iso.heic", "3"}, Case{"yuv420_image_with_yuv400_gainmap.heic", "66"}}) {
        if (!::Tessellix::Test::HeifSampleThere(c.file)) {
            continue;
        }
        SCOPED_TRACE(c.file);
        const std::string file = "'" + ::Tessellix::Test::HeifSample(c.file) + "'";
        const Written primary = Decoded(file);
        const Written toneMap = Decoded(std::string("--item ") + c.toneMap + " " + file);
        // Exactly 0 is possible, unlike the bound of 3.0 above, because both runs should encode
        // the same samples in the same way, with no further JPEG generation between them.
        EXPECT_EQ(MeanDifference(primary.picture, toneMap.picture), 0.0);
        EXPECT_EQ(MeanDifference(primary.gainMap, toneMap.gainMap), 0.0);
    }
}

}  // namespace
}  // namespace Tessellix::Decode
