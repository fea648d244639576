// Gain maps of real phone photos: Apple's (maker note headroom), the ISO 'tmap' of an iOS 18 photo
// (taken before the Apple gain map beside it), Samsung's (hdrgm XMP), and photos without one.
#include <cmath>

#include <gtest/gtest.h>

#include "App/Heif/HeifFile.h"
#include "App/Heif/HeifGainMap.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Heif {
namespace {

GainMapSearch Search(const std::string& name) {
    const Heif::HeifFile file(Test::TestDataPath("heif/" + name));
    return FindHeifGainMap(file, file.Model().primaryId);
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
    TESSELLIX_REQUIRE_TESTDATA();
    for (const char* name : {"autumn_1440x960.heic", "xiaomi.heic", "with-alpha-512x512.heic"}) {
        const GainMapSearch search = Search(name);
        EXPECT_FALSE(search.gainMap) << name;
        EXPECT_TRUE(search.warnings.empty()) << name;
    }
}

}  // namespace
}  // namespace Tessellix::Heif
