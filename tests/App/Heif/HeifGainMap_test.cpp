// Gain maps of the fixtures (Apple's with its XMP headroom, an ISO 'tmap') and of real phone photos: Apple's
// (maker note headroom), the ISO 'tmap' of an iOS 18 photo (taken before the Apple gain map beside it),
// Samsung's (hdrgm XMP), and photos without one; the picture a 'tmap' item shows.
#include <cmath>

#include <gtest/gtest.h>

#include "App/Heif/HeifFile.h"
#include "App/Heif/HeifGainMap.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Heif {
namespace {

GainMapSearch Search(const std::string& name) {
    const Heif::HeifFile file(::Tessellix::Test::HeifSample(name));
    return FindHeifGainMap(file, file.Model().primaryId);
}

// The fixture photo's Apple gain map gives its headroom in its own XMP.
TEST(HeifGainMap, ApplesHeadroomFromTheGainMapsXmp) {
    const GainMapSearch search = Search("photo.heic");
    ASSERT_TRUE(search.gainMap);
    EXPECT_TRUE(search.warnings.empty());
    const HeifGainMap& gainMap = *search.gainMap;
    EXPECT_EQ(gainMap.kind, GainMap::GainMapKind::Apple);
    EXPECT_EQ(gainMap.picture, 18u);
    EXPECT_DOUBLE_EQ(gainMap.appleHeadroom, 4.0);
    EXPECT_EQ(gainMap.headroomSource, "XMP");
    EXPECT_DOUBLE_EQ(gainMap.metadata.channels[0].gainMapMax, 2.0);
    EXPECT_EQ(GainMap::GainMapSummary(gainMap), "Apple, headroom 2 stops (XMP)");
}

TEST(HeifGainMap, ApplesHeadroomFromTheMakerNote) {
    TESSELLIX_REQUIRE_TESTDATA();
    const GainMapSearch search = Search("pug.heic");
    ASSERT_TRUE(search.gainMap);
    EXPECT_TRUE(search.warnings.empty());
    const HeifGainMap& gainMap = *search.gainMap;
    EXPECT_EQ(gainMap.kind, GainMap::GainMapKind::Apple);
    EXPECT_EQ(gainMap.picture, 52u);
    EXPECT_NEAR(std::log2(gainMap.appleHeadroom), 1.8, 1e-9);  // tag 33 = 0.879, no tag 48
    EXPECT_EQ(gainMap.headroomSource, "maker note, tag 33 alone");
    EXPECT_DOUBLE_EQ(gainMap.metadata.channels[0].gainMapMax, std::log2(gainMap.appleHeadroom));
    EXPECT_EQ(GainMap::GainMapSummary(gainMap), "Apple, headroom 1.8 stops (maker note, tag 33 alone)");
}

// The fixture's 'tmap' item (3) over its photo (1) and gain map (2), with the metadata make_fixtures.py
// writes: headroom 0 to 3 stops, gamma 1.
TEST(HeifGainMap, IsoToneMapItemOfTheFixture) {
    const GainMapSearch search = Search("gainmap_iso.heic");
    ASSERT_TRUE(search.gainMap);
    const HeifGainMap& gainMap = *search.gainMap;
    EXPECT_EQ(gainMap.kind, GainMap::GainMapKind::Iso);
    EXPECT_EQ(gainMap.toneMapItem, 3u);
    EXPECT_EQ(gainMap.picture, 2u);
    EXPECT_DOUBLE_EQ(gainMap.metadata.alternateHdrHeadroom, 3.0);
    EXPECT_DOUBLE_EQ(gainMap.metadata.channels[0].gamma, 1.0);
    const Heif::HeifFile file(::Tessellix::Test::FixturePath("heif/gainmap_iso.heic"));
    EXPECT_EQ(GainMapBaseImage(file, 3), 1u);
    EXPECT_EQ(FindHeifGainMap(file, 3).gainMap->toneMapItem, 3u);
}

TEST(HeifGainMap, IsoToneMapItemComesBeforeApplesAuxiliary) {
    TESSELLIX_REQUIRE_TESTDATA();
    const GainMapSearch search = Search("yuv420_image_with_yuv400_gainmap.heic");
    ASSERT_TRUE(search.gainMap);
    const HeifGainMap& gainMap = *search.gainMap;
    EXPECT_EQ(gainMap.kind, GainMap::GainMapKind::Iso);
    EXPECT_EQ(gainMap.toneMapItem, 66u);
    EXPECT_EQ(gainMap.picture, 63u);
    EXPECT_DOUBLE_EQ(gainMap.metadata.alternateHdrHeadroom, 1.69043);
    EXPECT_DOUBLE_EQ(gainMap.metadata.channels[0].gamma, 0.71582);
    // The 'tmap' item itself stands for its base image.
    const Heif::HeifFile file(::Tessellix::Test::TestDataPath("heif/yuv420_image_with_yuv400_gainmap.heic"));
    EXPECT_EQ(GainMapBaseImage(file, 66), 49u);
    EXPECT_EQ(FindHeifGainMap(file, 66).gainMap->toneMapItem, 66u);
}

TEST(HeifGainMap, SamsungsFromTheHdrgmXmp) {
    TESSELLIX_REQUIRE_TESTDATA();
    const GainMapSearch search = Search("200MP.heic");
    ASSERT_TRUE(search.gainMap);
    EXPECT_EQ(search.gainMap->kind, GainMap::GainMapKind::Samsung);
    EXPECT_EQ(search.gainMap->picture, 819u);
    EXPECT_DOUBLE_EQ(search.gainMap->metadata.channels[0].gainMapMax, 2.3);
    EXPECT_DOUBLE_EQ(search.gainMap->metadata.channels[0].baseOffset, 0.0);
}

TEST(HeifGainMap, PhotosWithoutOne) {
    for (const char* name : {"single.heic", "grid_2x2.heic", "alpha.heic", "autumn_1440x960.heic",
                             "xiaomi.heic", "with-alpha-512x512.heic"}) {
        if (!::Tessellix::Test::HeifSampleThere(name)) {
            continue;
        }
        const GainMapSearch search = Search(name);
        EXPECT_FALSE(search.gainMap) << name;
        EXPECT_TRUE(search.warnings.empty()) << name;
    }
}

// A 'tmap' item shows its base through the base's transforms and then its own; other images are
// as DescribeImage gives them.
TEST(HeifGainMap, ToneMapShowsItsBaseThroughBothTransforms) {
    const Heif::HeifFile file(::Tessellix::Test::HeifSample("gainmap_iso_turned.heic"));
    const ItemId toneMap = file.Model().primaryId;
    ASSERT_EQ(file.Item(toneMap).type, "tmap");
    const CodedImage shown = DescribeShownImage(file, toneMap);
    EXPECT_EQ(shown.id, file.References(toneMap, "dimg").at(0));
    ASSERT_EQ(shown.transforms.size(), 3u);
    EXPECT_EQ(shown.transforms[0].rotation, 180);
    EXPECT_EQ(shown.transforms[1].rotation, 90);
    EXPECT_EQ(shown.transforms[2].kind, HeifTransform::Mirror);
    EXPECT_EQ(shown.transforms[2].mirrorAxis, 1);
    const CodedImage base = DescribeShownImage(file, shown.id);
    EXPECT_EQ(base.transforms.size(), 1u);
}

}  // namespace
}  // namespace Tessellix::Heif
