// The picture model as the HEIF reader fills it: colour, display transforms, metadata and the
// auxiliary pictures with their roles, from crafted and real files.
#include "App/Heif/HeifPicture.h"

#include <string>
#include <vector>

#include <algorithm>

#include <gtest/gtest.h>

#include "App/Heif/HeifImage.h"
#include "tests/App/Heif/HeifTestFiles.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Test {
namespace {

using Role = Image::AuxiliaryPicture::Role;

// Item 3 is the second tile of the default grid. The 'auxC' and the 'auxl' reference make it an
// auxiliary picture as well, while the 'dimg' list still names it as a tile, so the description
// must find it through the reference and not by its absence from the grid.
TEST(HeifPicture, AuxiliaryPicturesKeepTheirRoleTypeAndItem) {
    GridFileSpec spec;
    spec.tiles[1].auxC = "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha";
    // An 'auxl' reference runs from the auxiliary picture to the one it belongs to, here from item
    // 3 to the grid, item 1.
    spec.extraReferences = {{"auxl", 3, {1}}};
    const Heif::HeifFile file(WriteTempFile("picture_alpha.heic", BuildGridFile(spec)));
    const Image::PictureDescription picture = Heif::DescribePicture(file, Heif::DescribeImage(file, 1));
    // A fatal check, because the lines below index the first auxiliary.
    ASSERT_EQ(picture.auxiliaries.size(), 1u);
    EXPECT_EQ(picture.auxiliaries[0].role, Role::Alpha);
    EXPECT_EQ(picture.auxiliaries[0].type, "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha");
    EXPECT_EQ(picture.auxiliaries[0].reference, 3u);
    // The decode sets the alpha kind, when it decodes the alpha.
    EXPECT_EQ(picture.alphaKind, Image::AlphaKind::None);
}

TEST(HeifPicture, FilesDescribeTheirPictures) {
    const struct {
        const char* file;
        // The order counts, as the roles are compared as a list: photo.heic gives its depth map
        // first and pug.heic its gain map first.
        std::vector<Role> auxiliaries;
        bool exif;
        bool transforms;
    } cases[] = {
        {"photo.heic", {Role::Depth, Role::GainMap}, true, true},
        {"alpha.heic", {Role::Alpha}, false, false},
        {"grid_2x2.heic", {}, false, false},
        {"mono.heic", {}, true, false},
        {"pug.heic", {Role::GainMap, Role::Depth}, true, true},
        {"with-alpha-512x512.heic", {Role::Alpha}, false, false},
        {"grid_960x640.heic", {}, false, false},
        {"L_exif_xmp_iptc.heic", {}, true, false},
    };
    for (const auto& c : cases) {
        if (!HeifSampleThere(c.file)) {
            continue;
        }
        SCOPED_TRACE(c.file);
        const Heif::HeifFile file(HeifSample(c.file));
        const Heif::CodedImage image = Heif::DescribePrimaryImage(file);
        const Image::PictureDescription picture = Heif::DescribePicture(file, image);
        std::vector<Role> roles;
        for (const Image::AuxiliaryPicture& aux : picture.auxiliaries) {
            roles.push_back(aux.role);
        }
        EXPECT_EQ(roles, c.auxiliaries);
        EXPECT_EQ(!picture.metadata.exif.empty(), c.exif);
        EXPECT_EQ(!picture.transforms.empty(), c.transforms);
        // The colour must agree with what the coded image says, so these two checks hold no
        // expected values of their own.
        EXPECT_EQ(picture.colour.hasNclx, image.colour.hasNclx);
        EXPECT_EQ(picture.colour.icc, image.colour.icc);
    }
}

// The gain map's numbers go with its auxiliary picture: Apple's, the ISO 'tmap' item's over the same
// picture (iOS 18 writes both), Samsung's.
TEST(HeifPicture, GainMapsCarryTheirNumbers) {
    const struct {
        const char* file;
        // The id expected in the auxiliary picture's reference, which for the Iso rows too is that
        // of the gain map picture.
        uint32_t picture;
        GainMap::GainMapKind kind;
        double alternateHeadroom;
    } cases[] = {
        {"photo.heic", 18, GainMap::GainMapKind::Apple, 2.0},
        {"gainmap_iso.heic", 2, GainMap::GainMapKind::Iso, 3.0},
        {"pug.heic", 52, GainMap::GainMapKind::Apple, 1.8},
        {"yuv420_image_with_yuv400_gainmap.heic", 63, GainMap::GainMapKind::Iso, 1.69043},
        {"200MP.heic", 819, GainMap::GainMapKind::Samsung, 2.3},
    };
    for (const auto& c : cases) {
        if (!HeifSampleThere(c.file)) {
            continue;
        }
        SCOPED_TRACE(c.file);
        const Heif::HeifFile file(HeifSample(c.file));
        const Image::PictureDescription picture =
            Heif::DescribePicture(file, Heif::DescribePrimaryImage(file));
        // The gain map is looked up by the numbers it carries and not by position, since a depth
        // map may come before it, as in photo.heic. The role is checked afterwards, so numbers
        // attached to a picture of another role fail.
        const auto gainMap =
            std::find_if(picture.auxiliaries.begin(), picture.auxiliaries.end(),
                         [](const Image::AuxiliaryPicture& aux) { return aux.gainMap.has_value(); });
        // The iterator is dereferenced below, so a picture without gain map numbers has to end the
        // test here; the remaining cases are then not run.
        ASSERT_NE(gainMap, picture.auxiliaries.end());
        EXPECT_EQ(gainMap->role, Role::GainMap);
        EXPECT_EQ(gainMap->reference, c.picture);
        EXPECT_EQ(gainMap->gainMap->kind, c.kind);
        // Values such as 1.8 and 2.3 have no exact binary form, so the headroom is compared within
        // a small tolerance.
        EXPECT_NEAR(gainMap->gainMap->metadata.alternateHdrHeadroom, c.alternateHeadroom, 1e-9);
    }
}

}  // namespace
}  // namespace Tessellix::Test
