// Image items beyond the primary: top-level images, thumbnails, auxiliary images, overlays, and
// the real files bent to show how broken ones fail.
#include "App/Heif/HeifImageItems.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Decode/DecodeHeifFile.h"
#include "App/Heif/HeifImage.h"
#include "tests/App/Heif/HeifTestFiles.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Test {
namespace {

using Heif::HeifFile;

HeifFile Open(const std::string& name) {
    return HeifFile(TestDataPath("heif/" + name));
}

TEST(HeifImageItems, TopLevelImagesThumbnailsAndAuxiliaryImagesOfTheSharedFiles) {
    TESSELLIX_REQUIRE_TESTDATA();
    const struct {
        const char* file;
        std::size_t topLevel;
        std::size_t thumbnails;  // of the primary
        std::vector<std::string> auxiliary;
    } cases[] = {
        {"grid_960x640.heic", 5, 0, {}},
        {"overlay_1000x680.heic", 5, 0, {}},
        {"Sony.HIF", 1, 3, {}},  // two HEVC thumbnails and a JPEG one
        {"with-alpha-512x512.heic", 1, 0, {"alpha"}},
        {"blue_alpha.heic", 1, 0, {"alpha"}},
        {"pug.heic", 1, 0, {"gainmap", "depth"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const HeifFile file = Open(c.file);
        const std::vector<Heif::ItemId> images = Heif::TopLevelImages(file);
        EXPECT_EQ(images.size(), c.topLevel);
        EXPECT_NE(std::find(images.begin(), images.end(), file.Model().primaryId), images.end());
        EXPECT_EQ(Heif::Thumbnails(file, file.Model().primaryId).size(), c.thumbnails);
        std::vector<std::string> names;
        for (const Heif::AuxiliaryImage& aux : Heif::AuxiliaryImages(file, file.Model().primaryId)) {
            names.push_back(Heif::AuxiliaryName(aux.type.urn));
        }
        EXPECT_EQ(names, c.auxiliary);
        EXPECT_EQ(Heif::AlphaImage(file, file.Model().primaryId).has_value(),
                  std::find(names.begin(), names.end(), "alpha") != names.end());
    }
}

TEST(HeifImageItems, DecodableTypesAreThoseTheDecoderTakes) {
    for (const char* type : {"hvc1", "av01", "jpeg", "grid", "iovl"}) {
        EXPECT_TRUE(Heif::IsDecodableImageType(type)) << type;
    }
    for (const char* type : {"avc1", "iden", "tmap", "Exif", "mime", ""}) {
        EXPECT_FALSE(Heif::IsDecodableImageType(type)) << type;
    }
}

TEST(HeifImageItems, AuxiliaryKindsAreMatchedByNameOrUrn) {
    EXPECT_TRUE(Heif::AuxiliaryMatches("urn:mpeg:hevc:2015:auxid:1", "alpha"));
    EXPECT_TRUE(Heif::AuxiliaryMatches("urn:mpeg:mpegB:cicp:systems:auxiliary:alpha", "alpha"));
    EXPECT_TRUE(Heif::AuxiliaryMatches("urn:com:apple:photo:2020:aux:hdrgainmap", "gainmap"));
    EXPECT_TRUE(Heif::AuxiliaryMatches("urn:example:other", "urn:example:other"));
    EXPECT_FALSE(Heif::AuxiliaryMatches("urn:mpeg:hevc:2015:auxid:1", "depth"));
    EXPECT_FALSE(Heif::AuxiliaryMatches("", ""));
}

TEST(HeifImageItems, AlphaImagePremultipliedAndCycles) {
    // Tile 3 of the grid doubles as its alpha image: enough for the relations, nothing is decoded.
    const struct {
        const char* name;
        std::vector<ReferenceSpec> references;
        bool premultiplied;
        const char* problem;
    } cases[] = {
        {"plain", {{"auxl", 3, {1}}}, false, nullptr},
        {"prem from the image", {{"auxl", 3, {1}}, {"prem", 1, {3}}}, true, nullptr},
        {"prem from the alpha", {{"auxl", 3, {1}}, {"prem", 3, {1}}}, true, nullptr},
        {"each the other's auxiliary",
         {{"auxl", 3, {1}}, {"auxl", 1, {3}}},
         false,
         "'auxl' references form a cycle between item 1 and item 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GridFileSpec spec;
        spec.tiles[1].auxC = "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha";
        spec.extraReferences = c.references;
        const HeifFile file(WriteTempFile("alpha_relations.heic", BuildGridFile(spec)));
        if (c.problem != nullptr) {
            try {
                Heif::AlphaImage(file, 1);
                ADD_FAILURE() << "no failure";
            } catch (const Heif::HeifError& error) {
                EXPECT_NE(std::string(error.what()).find(c.problem), std::string::npos) << error.what();
            }
            continue;
        }
        const std::optional<Heif::ItemId> alpha = Heif::AlphaImage(file, 1);
        ASSERT_TRUE(alpha.has_value());
        EXPECT_EQ(*alpha, 3u);
        EXPECT_EQ(Heif::IsPremultiplied(file, 1, 3), c.premultiplied);
        EXPECT_EQ(Heif::AuxiliaryImages(file, 1).at(0).type.urn,
                  "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha");
    }
}

TEST(HeifImageItems, AnAlphaImageThatCannotBeDescribedIsNamedAsTheAlpha) {
    GridFileSpec spec;
    spec.tiles[1].auxC = "urn:mpeg:hevc:2015:auxid:1";
    spec.tiles[1].hasIspe = false;
    spec.extraReferences = {{"auxl", 3, {1}}};
    const HeifFile file(WriteTempFile("alpha_without_size.heic", BuildGridFile(spec)));
    try {
        Heif::DescribeAlphaImage(file, 3);
        ADD_FAILURE() << "described";
    } catch (const Heif::HeifError& error) {
        EXPECT_EQ(std::string(error.what()),
                  file.Path() + ": alpha image item 3: image item 3 has no 'ispe' size");
    }
}

TEST(HeifImageItems, OverlayDescribesItsLayers) {
    TESSELLIX_REQUIRE_TESTDATA();
    const HeifFile file = Open("overlay_1000x680.heic");
    const Heif::CodedImage image = Heif::DescribePrimaryImage(file);
    ASSERT_EQ(image.kind, Heif::CodedImage::Overlay);
    EXPECT_EQ(image.width, 1000u);
    EXPECT_EQ(image.height, 680u);
    ASSERT_EQ(image.layers.size(), 4u);
    ASSERT_EQ(image.overlay.offsets.size(), 4u);
    EXPECT_EQ(image.overlay.offsets[1].x, 520);
    EXPECT_EQ(image.overlay.offsets[1].y, 180);
    EXPECT_EQ(image.overlay.fill[3], 65535);
}

TEST(HeifImageItems, BrokenOverlaysAndAlphaFailWithOneClearLine) {
    TESSELLIX_REQUIRE_TESTDATA();
    // The overlay's descriptor: version, flags, four fill values, 1000 (03e8) x 680 (02a8), offsets.
    const std::string descriptor("\x00\x00\x00\x00\x00\x00\x00\x00\xff\xff\x03\xe8\x02\xa8", 14);
    const struct {
        const char* name;
        std::string path;
        const char* problem;
    } cases[] = {
        {"overlay version 1", BentSharedFile("overlay_1000x680.heic", descriptor, 0, {1}),
         "overlay item 1012: 'iovl' box: version 1 is not supported"},
        {"overlay of 32-bit fields without the bytes for them",
         BentSharedFile("overlay_1000x680.heic", descriptor, 1, {1}),
         "overlay item 1012: 'iovl' box: holds the offsets of 1 of the 4 referenced images"},
        {"overlay of width 0", BentSharedFile("overlay_1000x680.heic", descriptor, 10, {0, 0}),
         "has an empty size 0x680"},
        {"auxC without a terminator", BentSharedFile("blue_alpha.heic", "auxid:1", 7, {'x'}),
         "auxiliary image item 2: 'auxC' type has no terminator"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Decode::DecodeHeifFile(c.path);
            ADD_FAILURE() << "decoded";
        } catch (const Heif::HeifError& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.rfind(c.path + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.problem), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

TEST(HeifImageItems, OverlayLayersFarOffTheCanvasLeaveTheFill) {
    TESSELLIX_REQUIRE_TESTDATA();
    // Every offset moved to -32768 or 32767: nothing lands on the canvas, which keeps its black fill.
    const std::string descriptor("\xff\xff\x03\xe8\x02\xa8", 6);
    const std::string path =
        BentSharedFile("overlay_1000x680.heic", descriptor, 6,
                       {0x80, 0, 0x80, 0, 0x7f, 0xff, 0x7f, 0xff, 0x80, 0, 0x7f, 0xff, 0x7f, 0xff, 0x80, 0});
    const Decode::DecodedImage image = Decode::DecodeHeifFile(path);
    ASSERT_EQ(image.picture->GetFrameInfo().width, 1000u);
    const uint8_t* luma = image.picture->GetPlaneData(0);
    const bool fullRange = image.picture->GetFrameInfo().colorRange == AVCOL_RANGE_JPEG ||
                           image.picture->GetPixelFormat() == AV_PIX_FMT_YUVJ420P;
    for (const int y : {0, 339, 679}) {
        for (const int x : {0, 499, 999}) {
            EXPECT_EQ(luma[y * image.picture->GetLineSize(0) + x], fullRange ? 0 : 16) << x << "," << y;
        }
    }
}

TEST(HeifImageItems, OverlayOnACanvasThatIsNotOpaqueHasAlpha) {
    TESSELLIX_REQUIRE_TESTDATA();
    // The fill's alpha bent from 65535 to 32768: uncovered canvas is half transparent.
    const std::string path =
        BentSharedFile("overlay_1000x680.heic", std::string("\xff\xff\x03\xe8\x02\xa8", 6), 0, {0x80, 0x00});
    const Decode::DecodedImage image = Decode::DecodeHeifFile(path);
    ASSERT_TRUE(image.alpha);
    const uint8_t* alpha = image.alpha->GetPlaneData(0);
    const std::ptrdiff_t stride = image.alpha->GetLineSize(0);
    EXPECT_EQ(alpha[0], 128);                  // no layer at the top-left corner
    EXPECT_EQ(alpha[10 * stride + 300], 255);  // the layer at (260, 0)
    EXPECT_EQ(alpha[679 * stride + 999], 128);
}

}  // namespace
}  // namespace Tessellix::Test
