// Image items beyond the primary: top-level images, thumbnails, auxiliary images, overlays, and
// the fixtures and the real files bent to show how broken ones fail.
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

// The file object is built directly in the caller's variable, since C++17 returns such a temporary
// without a copy or move.
HeifFile Open(const std::string& name) {
    return HeifFile(HeifSample(name));
}

// The overlays' descriptors as they stand in the files (version, flags, fill, canvas size): the
// fixture's of 32-bit fields, 120x80, filled with opaque orange; the real one's of 16-bit fields,
// 1000x680, filled with opaque black.
const std::string kFixtureOverlay("\x00\x01\xff\xff\x80\x00\x00\x00\xff\xff\x00\x00\x00\x78\x00\x00\x00\x50",
                                  18);
// The length is passed because the bytes hold zeros: built from the literal alone, the string
// would end at its first byte and be empty. Here the fields add up to 1 + 1 + 4 * 2 + 2 * 2 = 14
// bytes, against 18 for the fixture, whose canvas sizes take 4 bytes each.
const std::string kRealOverlay("\x00\x00\x00\x00\x00\x00\x00\x00\xff\xff\x03\xe8\x02\xa8", 14);

TEST(HeifImageItems, TopLevelImagesThumbnailsAndAuxiliaryImagesOfTheFiles) {
    const struct {
        const char* file;
        std::size_t topLevel;
        std::size_t thumbnails;  // of the primary
        // Short names, in the order AuxiliaryImages returns them: the comparison below is of whole
        // vectors, so "depth" before "gainmap" differs from the reverse.
        std::vector<std::string> auxiliary;
    } cases[] = {
        {"grid_2x2.heic", 5, 0, {}},
        {"overlay.heic", 1, 0, {}},
        {"tile_larger.heic", 2, 0, {}},
        {"slices_10bit.heic", 1, 2, {}},
        {"thumbnail_jpeg.heic", 1, 1, {}},
        {"alpha.heic", 1, 0, {"alpha"}},
        {"alpha_grid.heic", 1, 1, {"alpha"}},
        {"photo.heic", 1, 1, {"depth", "gainmap"}},
        {"grid_960x640.heic", 5, 0, {}},
        {"overlay_1000x680.heic", 5, 0, {}},
        {"Sony.HIF", 1, 3, {}},  // two HEVC thumbnails and a JPEG one
        {"with-alpha-512x512.heic", 1, 0, {"alpha"}},
        {"blue_alpha.heic", 1, 0, {"alpha"}},
        {"pug.heic", 1, 0, {"gainmap", "depth"}},
    };
    for (const auto& c : cases) {
        // A sample that is not there is passed over rather than failed, so a run without the real
        // files still checks the others.
        if (!HeifSampleThere(c.file)) {
            continue;
        }
        SCOPED_TRACE(c.file);
        const HeifFile file = Open(c.file);
        const std::vector<Heif::ItemId> images = Heif::TopLevelImages(file);
        EXPECT_EQ(images.size(), c.topLevel);
        // The count alone would not notice the primary being left out in favour of another item,
        // so its presence is checked separately.
        EXPECT_NE(std::find(images.begin(), images.end(), file.Model().primaryId), images.end());
        EXPECT_EQ(Heif::Thumbnails(file, file.Model().primaryId).size(), c.thumbnails);
        std::vector<std::string> names;
        for (const Heif::AuxiliaryImage& aux : Heif::AuxiliaryImages(file, file.Model().primaryId)) {
            names.push_back(Heif::AuxiliaryName(aux.type.urn));
        }
        EXPECT_EQ(names, c.auxiliary);
        // AlphaImage has to agree with the list just collected: it gives an item exactly when one
        // of the names is "alpha", and nothing for a photo with only a depth or gain map.
        EXPECT_EQ(Heif::AlphaImage(file, file.Model().primaryId).has_value(),
                  std::find(names.begin(), names.end(), "alpha") != names.end());
    }
}

// A type is judged by its four-character code alone, with no file needed. Derived images count
// too: "grid" and "iovl" are accepted beside the coded types, while "iden" and "tmap" are not.
TEST(HeifImageItems, DecodableTypesAreThoseTheDecoderTakes) {
    for (const char* type : {"hvc1", "av01", "jpeg", "grid", "iovl"}) {
        EXPECT_TRUE(Heif::IsDecodableImageType(type)) << type;
    }
    for (const char* type : {"avc1", "iden", "tmap", "Exif", "mime", ""}) {
        EXPECT_FALSE(Heif::IsDecodableImageType(type)) << type;
    }
}

// The second argument may be a short name or a full URN. Two different URNs both answer to
// "alpha", and a URN without a short name still matches itself when spelled out in full.
TEST(HeifImageItems, AuxiliaryKindsAreMatchedByNameOrUrn) {
    EXPECT_TRUE(Heif::AuxiliaryMatches("urn:mpeg:hevc:2015:auxid:1", "alpha"));
    EXPECT_TRUE(Heif::AuxiliaryMatches("urn:mpeg:mpegB:cicp:systems:auxiliary:alpha", "alpha"));
    EXPECT_TRUE(Heif::AuxiliaryMatches("urn:com:apple:photo:2020:aux:hdrgainmap", "gainmap"));
    EXPECT_TRUE(Heif::AuxiliaryMatches("urn:example:other", "urn:example:other"));
    EXPECT_FALSE(Heif::AuxiliaryMatches("urn:mpeg:hevc:2015:auxid:1", "depth"));
    EXPECT_FALSE(Heif::AuxiliaryMatches("", ""));
}

// A reference is written as type, from item, to items, so {"auxl", 3, {1}} makes item 3 an
// auxiliary image of item 1. The 'prem' reference counts in either direction between the two, and
// without one the image is not premultiplied.
TEST(HeifImageItems, AlphaImagePremultipliedAndCycles) {
    // Tile 3 of the grid doubles as its alpha image: enough for the relations, nothing is decoded.
    const struct {
        const char* name;
        std::vector<ReferenceSpec> references;
        bool premultiplied;
        // Null where the lookup should succeed. Otherwise it is text the error must contain, and
        // the premultiplied value is not looked at.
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
        // Item 1 is the grid and its tiles follow from item 2, so tiles[1] is item 3, the one the
        // references name.
        spec.tiles[1].auxC = "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha";
        spec.extraReferences = c.references;
        // Each round writes the same file name again. The HeifFile lives inside the loop body, so
        // the previous round's object is gone before its file is replaced.
        const HeifFile file(WriteTempFile("alpha_relations.heic", BuildGridFile(spec)));
        if (c.problem != nullptr) {
            try {
                // Only the exception matters here, so the result is dropped. Without a check for
                // cycles, following 'auxl' from 1 to 3 and back would have no end.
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

// The item keeps its alpha type but loses its 'ispe' size. The whole message is compared, which
// fixes the order of its parts: the file's path, then the role "alpha image item 3", then the
// underlying problem.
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
    const struct {
        const char* file;
        uint32_t width, height;
        std::size_t layers;
        // Where the second layer's top-left corner lies on the canvas, in pixels.
        int secondX, secondY;
    } cases[] = {{"overlay.heic", 120, 80, 2, 70, 40}, {"overlay_1000x680.heic", 1000, 680, 4, 520, 180}};
    for (const auto& c : cases) {
        if (!HeifSampleThere(c.file)) {
            continue;
        }
        SCOPED_TRACE(c.file);
        const HeifFile file = Open(c.file);
        const Heif::CodedImage image = Heif::DescribePrimaryImage(file);
        ASSERT_EQ(image.kind, Heif::CodedImage::Overlay);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        // Layers and offsets run in parallel, one offset for each layer. Both counts are asserted,
        // not just expected, because offsets[1] is read next and would be out of bounds in a
        // shorter list.
        ASSERT_EQ(image.layers.size(), c.layers);
        ASSERT_EQ(image.overlay.offsets.size(), c.layers);
        EXPECT_EQ(image.overlay.offsets[1].x, c.secondX);
        EXPECT_EQ(image.overlay.offsets[1].y, c.secondY);
        // The fill holds four 16-bit values with alpha last, so 65535 means an opaque canvas.
        EXPECT_EQ(image.overlay.fill[3], 65535);
    }
}

TEST(HeifImageItems, BrokenOverlaysAndAlphaFailWithOneClearLine) {
    // The paths are made while the list is built, before the first decode, so two bends of one
    // source file must not end up at the same path.
    struct Case {
        const char* name;
        std::string path;
        const char* problem;
    };
    // Each bend gives a byte pattern to find, a distance from its start and the bytes to put
    // there. The width begins at 1 + 1 + 4 * 2 = 10 in the descriptor. "auxid:1" is 7 characters
    // long, so distance 7 is the zero byte that ends the type.
    std::vector<Case> cases = {
        {"overlay version 1", BentSharedFile("overlay.heic", kFixtureOverlay, 0, {1}),
         "overlay item 1: 'iovl' box: version 1 is not supported"},
        {"overlay of width 0", BentSharedFile("overlay.heic", kFixtureOverlay, 10, {0, 0, 0, 0}),
         "has an empty size 0x80"},
        {"auxC without a terminator", BentSharedFile("alpha_premultiplied.heic", "auxid:1", 7, {'x'}),
         "auxiliary image item 2: 'auxC' type has no terminator"},
    };
    // The bends of real files need those files as soon as the list is built, so the cases are
    // added only when the test data is there. Setting flag 1 makes the fields 32 bits wide: of the
    // 14 + 4 * 4 = 30 bytes, 18 now go to the descriptor, and the remaining 12 hold just one whole
    // offset of 8 bytes.
    if (TestDataAvailable()) {
        const std::string& descriptor = kRealOverlay;
        cases.insert(
            cases.end(),
            {
                {"overlay version 1", BentSharedFile("overlay_1000x680.heic", descriptor, 0, {1}),
                 "overlay item 1012: 'iovl' box: version 1 is not supported"},
                {"overlay of 32-bit fields without the bytes for them",
                 BentSharedFile("overlay_1000x680.heic", descriptor, 1, {1}),
                 "overlay item 1012: 'iovl' box: holds the offsets of 1 of the 4 referenced images"},
                {"overlay of width 0", BentSharedFile("overlay_1000x680.heic", descriptor, 10, {0, 0}),
                 "has an empty size 0x680"},
                {"auxC without a terminator", BentSharedFile("blue_alpha.heic", "auxid:1", 7, {'x'}),
                 "auxiliary image item 2: 'auxC' type has no terminator"},
            });
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Decode::DecodeHeifFile(c.path);
            ADD_FAILURE() << "decoded";
        } catch (const Heif::HeifError& error) {
            const std::string message = error.what();
            // Searching backwards from position 0 can match only at the start, so this checks that
            // the message begins with the path.
            EXPECT_EQ(message.rfind(c.path + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.problem), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

TEST(HeifImageItems, OverlayLayersFarOffTheCanvasLeaveTheFill) {
    // Every offset moved to the far ends of its field: nothing lands on the canvas, which keeps its
    // fill (the same luma everywhere; black in the real file).
    const struct {
        const char* file;
        const std::string& descriptor;
        // Pairs of x and y, big-endian. The fixture's two layers go to (-2147483648, 2147483647)
        // and (2147483647, -2147483648), its numbers being 4 bytes each; the real file's four
        // layers go to the corners made of -32768 and 32767. At the fixture's upper end, adding a
        // layer's width no longer fits a signed 32-bit integer.
        Bytes offsets;
        uint32_t width, height;
        bool black;
    } cases[] = {
        {"overlay.heic",
         kFixtureOverlay,
         {0x80, 0, 0, 0, 0x7f, 0xff, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff, 0x80, 0, 0, 0},
         120,
         80,
         false},
        {"overlay_1000x680.heic",
         kRealOverlay,
         {0x80, 0, 0x80, 0, 0x7f, 0xff, 0x7f, 0xff, 0x80, 0, 0x7f, 0xff, 0x7f, 0xff, 0x80, 0},
         1000,
         680,
         true},
    };
    for (const auto& c : cases) {
        if (!HeifSampleThere(c.file)) {
            continue;
        }
        SCOPED_TRACE(c.file);
        // The offsets start right after the descriptor, at 18 or 14. Both lists are 16 bytes long,
        // exactly what 2 layers of 8 bytes or 4 layers of 4 bytes take, so nothing behind them is
        // overwritten.
        const std::string path = BentSharedFile(c.file, c.descriptor, c.descriptor.size(), c.offsets);
        const Decode::DecodedImage image = Decode::DecodeHeifFile(path);
        ASSERT_EQ(image.picture->GetFrameInfo().width, c.width);
        const uint8_t* luma = image.picture->GetPlaneData(0);
        // Black is luma 0 in full range but 16 in limited range. The YUVJ420P format implies full
        // range by itself, so either sign is enough.
        const bool fullRange = image.picture->GetFrameInfo().colorRange == AVCOL_RANGE_JPEG ||
                               image.picture->GetPixelFormat() == AV_PIX_FMT_YUVJ420P;
        // For the orange canvas no exact luma is assumed: its first pixel is the measure, and the
        // test only shows that the sampled points are alike.
        const uint8_t fill = c.black ? (fullRange ? 0 : 16) : luma[0];
        // Nine points: the corners, the edges' middles and the centre. For 120x80 these are
        // columns 0, 59 and 119 and rows 0, 39 and 79.
        for (const uint32_t y : {0u, c.height / 2 - 1, c.height - 1}) {
            for (const uint32_t x : {0u, c.width / 2 - 1, c.width - 1}) {
                EXPECT_EQ(luma[y * image.picture->GetLineSize(0) + x], fill) << x << "," << y;
            }
        }
    }
}

TEST(HeifImageItems, OverlayOnACanvasThatIsNotOpaqueHasAlpha) {
    // The fill's alpha bent from 65535 to 32768: uncovered canvas is half transparent.
    const struct {
        const char* file;
        const std::string& descriptor;
        // Version, flags and three 16-bit colour values come first: 1 + 1 + 3 * 2 = 8, the same in
        // both files because the field size flag affects only what follows the fill.
        std::size_t fillAlpha;  // where the fill's alpha stands in the descriptor
        // One point inside a layer and one that no layer reaches. In the fixture, (20, 10) lies
        // within the layer that starts at (8, 8), while (5, 79) is to the left of it.
        std::ptrdiff_t layerX, layerY, uncoveredX, uncoveredY;
    } cases[] = {{"overlay.heic", kFixtureOverlay, 8, 20, 10, 5, 79},             // layer at (8, 8)
                 {"overlay_1000x680.heic", kRealOverlay, 8, 300, 10, 999, 679}};  // layer at (260, 0)
    for (const auto& c : cases) {
        if (!HeifSampleThere(c.file)) {
            continue;
        }
        SCOPED_TRACE(c.file);
        const std::string path = BentSharedFile(c.file, c.descriptor, c.fillAlpha, {0x80, 0x00});
        const Decode::DecodedImage image = Decode::DecodeHeifFile(path);
        ASSERT_TRUE(image.alpha);
        const uint8_t* alpha = image.alpha->GetPlaneData(0);
        const std::ptrdiff_t stride = image.alpha->GetLineSize(0);
        // The 16-bit fill alpha comes out in 8 bits: 32768 / 65535 * 255 is about 127.5, which
        // gives 128.
        EXPECT_EQ(alpha[0], 128);  // no layer at the top-left corner
        // A covered pixel is fully opaque although the canvas below it is not. Rows are stepped by
        // the plane's line size, which may be larger than the width.
        EXPECT_EQ(alpha[c.layerY * stride + c.layerX], 255);
        EXPECT_EQ(alpha[c.uncoveredY * stride + c.uncoveredX], 128);
    }
}

}  // namespace
}  // namespace Tessellix::Test
