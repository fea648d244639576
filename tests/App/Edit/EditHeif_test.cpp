// Edits of real files: the edited file must decode to exactly the original decode with the edit
// applied on top, and every coded picture must keep its bytes.
#include "App/Edit/EditHeif.h"

#include <gtest/gtest.h>

#include <fstream>

#include "App/Decode/DecodeHeifFile.h"
#include "App/Decode/WriteDecodedImage.h"
#include "App/Heif/HeifImage.h"
#include "App/Image/ImageError.h"
#include "App/Metadata/Exif.h"
#include "App/Pixels/Transforms.h"
#include "tests/Support/HeifTransforms.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Edit {
namespace {

namespace Fixture = ::Tessellix::Test;
using Fixture::Rotation;
using Heif::HeifTransform;

// Axis 1 swaps left and right, axis 0 swaps top and bottom; the cases below pair them with
// Mirror::LeftRight and Mirror::TopBottom.
HeifTransform Mirrored(int axis) {
    return Fixture::Mirror(axis);
}

// Parses the file and hands EditHeif both the parsed form and the raw bytes, which belong to the
// local file object and must stay alive for the call. Exceptions from parsing or editing pass
// through, which the tests of refused requests rely on.
std::vector<uint8_t> EditFile(const std::string& path, const EditRequest& request) {
    const Heif::HeifFile file(path);
    const Files::FileBytes& bytes = file.Bytes();
    return EditHeif(file, bytes.Data(), bytes.Size(), request).file;
}

std::string Save(const std::vector<uint8_t>& bytes, const std::string& name) {
    const std::string path = Fixture::ScratchPath(name);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a caller opens the path. Opening it also truncates what an earlier case left under the same
    // path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// The picture as shown, as Y4M bytes.
std::vector<unsigned char> Shown(const Decode::DecodedImage& image, const std::string& name) {
    const std::string path = Fixture::ScratchPath(name);
    Decode::WriteOptions options;
    // The transforms listed in the image take effect in this output, so a test can append to that
    // list and compare the result with a decoded edit.
    Decode::WriteDecodedImage(image, path, Decode::OutputFormat::Y4m, options);
    return Fixture::ReadBinaryFile(path);
}

// Builds the 'clap' transform for a window given by its left and top edges. The offsets run from
// the picture's centre to the window's centre, in halves, so odd sizes stay exact: {8, 4, 41, 31}
// in 80x48 gives (16 + 41 - 80) / 2 = -11.5 across and (8 + 31 - 48) / 2 = -4.5 down. The casts
// come before the subtraction because these offsets may be negative and unsigned arithmetic would
// wrap.
HeifTransform Clap(const Rect& window, uint32_t width, uint32_t height) {
    HeifTransform transform;
    transform.kind = HeifTransform::Crop;
    transform.crop = {window.width,
                      1,
                      window.height,
                      1,
                      int32_t(2 * window.left + window.width) - int32_t(width),
                      2,
                      int32_t(2 * window.top + window.height) - int32_t(height),
                      2};
    return transform;
}

// One edit together with the transforms that should have the same effect on the decoded picture.
// The name only labels failures.
struct GeometryCase {
    const char* file;
    const char* name;
    EditRequest request;
    // What the edit should amount to on top of the file's own transforms; a crop is given with
    // the size of the picture it cuts from.
    std::vector<HeifTransform> expected;
};

EditRequest Rotate(int degrees) {
    EditRequest request;
    request.rotateClockwise = degrees;
    return request;
}

EditRequest MirrorEdit(Mirror mirror) {
    EditRequest request;
    request.mirror = mirror;
    return request;
}

// The window is in the coordinates of the picture after the turn, if one is given. Without a turn
// the optional stays empty, which is a different request from a rotation of 0.
EditRequest CropEdit(Rect window, std::optional<int> rotate = {}) {
    EditRequest request;
    request.crop = window;
    request.rotateClockwise = rotate;
    return request;
}

// A file's coded images and the items that its metadata edits touch.
struct MetadataCase {
    const char* file;
    std::size_t codedImages;  // 'hvc1' items: tiles, thumbnails, depth map, gain map
    // The tiles are the whole range firstTile to lastTile, both ends included, so their ids must
    // be consecutive. The primary is the item that newly added EXIF has to refer to.
    Heif::ItemId primary, exif, firstTile, lastTile;
};

// Bodies of tests that run on each of their files (defined beside their tests).
void ExpectResetKeepsTheCrop(const std::string& original);
// These helpers use ASSERT macros, which return only from the function they stand in. A fatal
// failure on one file therefore ends that file's checks and the calling loop goes on to the next.
void ExpectMetadataRemovedOrReplaced(const MetadataCase& c);
void ExpectThumbnailsRemoved(const std::string& original);

TEST(EditHeifTest, DecodesToTheOriginalWithTheEditApplied) {
    // Requests count degrees clockwise while 'irot' counts them anticlockwise, so a turn of 90 is
    // expected as Rotation(270) and a turn of 270 as Rotation(90). Combined edits are listed as
    // turn, mirror, crop, and the size given to Clap is that of the turned picture: 64x96 for the
    // 96x64 grid.
    const std::vector<GeometryCase> cases = {
        {"heif/photo.heic", "rotate 90", Rotate(90), {Rotation(270)}},
        {"heif/slices_10bit.heic", "rotate 180", Rotate(180), {Rotation(180)}},
        {"heif/grid_2x2.heic", "mirror horizontal", MirrorEdit(Mirror::LeftRight), {Mirrored(1)}},
        {"heif/tile_larger.heic", "mirror vertical", MirrorEdit(Mirror::TopBottom), {Mirrored(0)}},
        {"heif/single.heic", "crop", CropEdit({8, 4, 41, 31}), {Clap({8, 4, 41, 31}, 80, 48)}},
        {"heif/grid_2x2.heic",
         "rotate then crop in the turned picture",
         CropEdit({4, 10, 40, 60}, 90),
         {Rotation(270), Clap({4, 10, 40, 60}, 64, 96)}},
        {"heif/grid_2x2.heic",
         "rotate, mirror and crop",
         [] {
             EditRequest r = CropEdit({4, 2, 40, 60}, 270);
             r.mirror = Mirror::LeftRight;
             return r;
         }(),
         {Rotation(90), Mirrored(1), Clap({4, 2, 40, 60}, 64, 96)}},
        {"heif/pug.heic", "rotate 90", Rotate(90), {Rotation(270)}},
        {"heif/pug.heic", "rotate 180", Rotate(180), {Rotation(180)}},
        {"heif/xiaomi.heic", "rotate 270", Rotate(270), {Rotation(90)}},
        {"heif/xiaomi.heic", "mirror horizontal", MirrorEdit(Mirror::LeftRight), {Mirrored(1)}},
        {"heif/grid_960x640.heic", "mirror vertical", MirrorEdit(Mirror::TopBottom), {Mirrored(0)}},
        {"heif/autumn_1440x960.heic",
         "crop",
         CropEdit({100, 40, 801, 601}),
         {Clap({100, 40, 801, 601}, 1440, 960)}},
        {"heif/grid_960x640.heic",
         "rotate then crop in the turned picture",
         CropEdit({20, 100, 300, 500}, 90),
         {Rotation(270), Clap({20, 100, 300, 500}, 640, 960)}},
        {"heif/xiaomi.heic",
         "rotate, mirror and crop",
         [] {
             EditRequest r = CropEdit({64, 2, 1000, 1000}, 270);
             r.mirror = Mirror::LeftRight;
             return r;
         }(),
         {Rotation(90), Mirrored(1), Clap({64, 2, 1000, 1000}, 1944, 2592)}},
    };
    for (const GeometryCase& c : cases) {
        // A sample that is not available skips its case instead of failing the test.
        if (!Fixture::SampleAvailable(c.file)) {
            continue;
        }
        SCOPED_TRACE(std::string(c.file) + ": " + c.name);
        const std::string original = Fixture::FindSample(c.file);
        const std::string edited = Save(EditFile(original, c.request), "edited.heic");
        Decode::DecodedImage expected = Decode::DecodeHeifFile(original);
        // The edit applies to the picture as the file already shows it, so its transforms go after
        // the file's own. Transforms do not commute in general, and putting them in front would
        // describe another picture.
        expected.transforms.insert(expected.transforms.end(), c.expected.begin(), c.expected.end());
        const std::vector<unsigned char> want = Shown(expected, "expected.y4m");
        const std::vector<unsigned char> got = Shown(Decode::DecodeHeifFile(edited), "got.y4m");
        // A size mismatch points to wrong dimensions, while equal sizes with different bytes point
        // to wrong content or a shifted window. The vectors are compared inside EXPECT_TRUE so
        // that a failure does not print their elements.
        EXPECT_EQ(want.size(), got.size());
        EXPECT_TRUE(want == got);

        // Every item's data is carried over byte for byte.
        const Heif::HeifFile before(original), after(edited);
        // Walks the items of the original, so an item that the edit adds is no failure but a lost
        // one is. The fatal check on the id comes first, before the data is read from the edited
        // file.
        for (const auto& [id, item] : before.Model().items) {
            ASSERT_EQ(after.Model().items.count(id), 1u) << "item " << id;
            // Items that carry no data have nothing to compare.
            if (item.dataSize != 0) {
                EXPECT_TRUE(before.ReadItemData(id) == after.ReadItemData(id)) << "item " << id;
            }
        }
        EXPECT_EQ(before.Model().brands.compatible, after.Model().brands.compatible);
    }
}

// The bytes an edit writes, pinned on the fixtures and the real files: a rewrite of how the item boxes are
// written shows here before it reaches a user's files.
TEST(EditHeifTest, OutputsKeepTheirBytes) {
    // Each digest covers the whole output file, so a change in box order, ids or offsets shows
    // even when the picture decodes the same. A deliberate change to the written layout needs new
    // digests here; whether the pictures are right is for the decoding test above to tell.
    EditRequest sonyXmp = Rotate(270);
    const std::string packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>\n";
    sonyXmp.setXmp = std::vector<uint8_t>(packet.begin(), packet.end());
    sonyXmp.stripThumbnails = true;
    EditRequest stripped;
    stripped.stripExif = stripped.stripXmp = true;
    EditRequest noThumbnails;
    noThumbnails.stripThumbnails = true;
    EditRequest mirrorCrop = CropEdit({2, 2, 100, 80});
    mirrorCrop.mirror = Mirror::LeftRight;
    // The 100x80 window above does not fit in the 96x64 grid_2x2.heic, so that file gets a smaller
    // one.
    EditRequest smallMirrorCrop = CropEdit({2, 2, 40, 30});
    smallMirrorCrop.mirror = Mirror::LeftRight;
    const struct {
        const char* file;
        const char* name;
        EditRequest request;
        const char* md5;
    } cases[] = {
        {"heif/photo.heic", "rotate 90", Rotate(90), "6890d0db1ccafc8e21492a094ba10b41"},
        {"heif/grid_2x2.heic", "mirror and crop", smallMirrorCrop, "2afdf0b222a32098e0e20151b3604ed0"},
        {"heif/alpha_grid.heic", "no thumbnails", noThumbnails, "6dd44c6f06d8abdaeea6a4b53d6e12d8"},
        {"heif/mono.heic", "no EXIF and XMP", stripped, "160be68c0b28e2ed19f2852d4f1c5686"},
        {"heif/slices_10bit.heic", "rotate, XMP added, no thumbnails", sonyXmp,
         "90ce6d50a593aa5c8f538ffc1f164cc9"},
        {"heif/overlay.heic", "rotate 90", Rotate(90), "f2d6a4e19f48b8bd2b12bc1acf9a635f"},
        {"heif/pug.heic", "rotate 90", Rotate(90), "190d44de046b7d1eff43235650690b70"},
        {"heif/xiaomi.heic", "mirror and crop", mirrorCrop, "cec7dfc276d95597df8a85d48edd7a63"},
        {"heif/autumn_1440x960.heic", "no thumbnails", noThumbnails, "e90e23725331b8fa5ec3ebae7ec167c9"},
        {"heif/L_exif_xmp_iptc.heic", "no EXIF and XMP", stripped, "c125473f53d2e6d6bc185d8a96778594"},
        {"heif/Sony.HIF", "rotate, XMP added, no thumbnails", sonyXmp, "c5da6dde50f4e3e561f840db5f29da19"},
        {"heif/overlay_1000x680.heic", "rotate 90", Rotate(90), "ff48f601094dd8e059d88faa1545cfb7"},
    };
    for (const auto& c : cases) {
        if (!Fixture::SampleAvailable(c.file)) {
            continue;
        }
        SCOPED_TRACE(std::string(c.file) + ": " + c.name);
        const std::vector<uint8_t> edited = EditFile(Fixture::FindSample(c.file), c.request);
        // The computed digest is printed on a mismatch next to the pinned one.
        EXPECT_EQ(Fixture::Md5Hex(edited.data(), edited.size()), c.md5);
    }
}

// A turn and a crop: the display size is what heif-convert makes of the same file (1000x800 of
// pug.heic, checked by hand), for the crop applies to the picture as the turn shows it.
TEST(EditHeifTest, DisplaySizeOfATurnedCropIsTheCropsSize) {
    const struct {
        const char* file;
        Rect crop;
    } cases[] = {{"heif/grid_2x2.heic", {10, 20, 40, 30}}, {"heif/pug.heic", {10, 20, 1000, 800}}};
    for (const auto& c : cases) {
        if (!Fixture::SampleAvailable(c.file)) {
            continue;
        }
        SCOPED_TRACE(c.file);
        const std::string edited =
            Save(EditFile(Fixture::FindSample(c.file), CropEdit(c.crop, 90)), "turned-crop.heic");
        const Heif::HeifFile file(edited);
        const Heif::CodedImage image = Heif::DescribePrimaryImage(file);
        // The crop is asked for in the turned picture but stored ahead of the turn, so the editor
        // has to map the window back. For the 40x30 request the stored window is 30 wide and 40
        // high, and the quarter turn swaps the sides again to show 40x30.
        ASSERT_EQ(image.transforms.size(), 2u);  // clap, then irot
        const Pixels::PictureSize size = Pixels::DisplaySize(image.width, image.height, image.transforms);
        EXPECT_EQ(size.width, c.crop.width);
        EXPECT_EQ(size.height, c.crop.height);
    }
}

TEST(EditHeifTest, ResettingTheOrientationUndoesTurnsAndKeepsTheCrop) {
    for (const std::string& original :
         Fixture::SamplePaths({"heif/single.heic"}, {"heif/autumn_1440x960.heic"})) {
        SCOPED_TRACE(original);
        ExpectResetKeepsTheCrop(original);
    }
}

void ExpectResetKeepsTheCrop(const std::string& original) {
    // The window has to fit the picture after the quarter turn: single.heic is 80x48, so it
    // becomes 48x80, and the window ends at 40 both across and down.
    EditRequest turnAndCrop = CropEdit({10, 20, 30, 20}, 90);
    turnAndCrop.mirror = Mirror::TopBottom;
    const std::string turned = Save(EditFile(original, turnAndCrop), "turned.heic");
    // The reset runs on the saved result of the first edit, so it has to undo properties read back
    // from a file, not ones still in memory.
    EditRequest reset;
    reset.resetOrientation = true;
    const std::string upright = Save(EditFile(turned, reset), "upright.heic");

    const Decode::DecodedImage decoded = Decode::DecodeHeifFile(upright);
    // One transform means that the turn and the mirror are gone altogether. An 'irot' of 0 would
    // still be listed, as pug.heic shows in the tests below, and would fail this count.
    ASSERT_EQ(decoded.transforms.size(), 1u);
    EXPECT_EQ(decoded.transforms[0].kind, HeifTransform::Crop);
}

TEST(EditHeifTest, ThumbnailsAndAuxiliaryImagesTurnWithTheirImage) {
    // photo.heic: the grid and its thumbnail are turned 270 degrees already, its depth map and gain
    // map not at all; pug.heic's primary image, depth map and gain map have an 'irot' of 0.
    const struct {
        const char* file;
        // A clockwise turn of 90 takes 90 off the anticlockwise angle, modulo 360: 270 becomes
        // 180, and 0 or no rotation at all becomes 270.
        std::vector<std::pair<Heif::ItemId, int>> rotations;  // after a turn of 90 degrees clockwise
    } cases[] = {{"heif/photo.heic", {{1, 180}, {16, 180}, {17, 270}, {18, 270}}},
                 {"heif/pug.heic", {{49, 270}, {52, 270}, {54, 270}}}};
    for (const auto& c : cases) {
        if (!Fixture::SampleAvailable(c.file)) {
            continue;
        }
        SCOPED_TRACE(c.file);
        // The request names no item, so the turn starts at the primary image and has to reach the
        // images that belong to it.
        const Heif::HeifFile file(Save(EditFile(Fixture::FindSample(c.file), Rotate(90)), "turned90.heic"));
        for (const auto& [id, rotation] : c.rotations) {
            const auto& transforms = file.Item(id).properties.transforms;
            // Exactly one transform: an existing 'irot' is replaced by the combined angle, not
            // followed by a second one.
            ASSERT_EQ(transforms.size(), 1u) << "item " << id;
            EXPECT_EQ(transforms[0].rotation, rotation) << "item " << id;
        }
    }
}

TEST(EditHeifTest, APropertySharedWithOtherImagesIsSplitNotChanged) {
    // photo.heic's grid and thumbnail share one 'irot' property (270); pug.heic's primary image,
    // depth map and gain map share one (0).
    const struct {
        const char* file;
        Heif::ItemId turned;
        int turnedRotation;
        std::vector<Heif::ItemId> others;
        int othersRotation;
    } cases[] = {{"heif/photo.heic", 16, 180, {1}, 270}, {"heif/pug.heic", 52, 270, {49, 54}, 0}};
    for (const auto& c : cases) {
        if (!Fixture::SampleAvailable(c.file)) {
            continue;
        }
        SCOPED_TRACE(c.file);
        EditRequest turnOne = Rotate(90);
        // Naming an item limits the turn to it. Here it is an image that shares its rotation
        // property with others, so changing that property in place would turn them too.
        turnOne.item = c.turned;
        const Heif::HeifFile file(Save(EditFile(Fixture::FindSample(c.file), turnOne), "one90.heic"));
        ASSERT_EQ(file.Item(c.turned).properties.transforms.size(), 1u);
        EXPECT_EQ(file.Item(c.turned).properties.transforms[0].rotation, c.turnedRotation);
        // The others must keep their old angle: when item 16 of photo.heic goes from 270 to 180,
        // item 1 still has to read 270.
        for (const Heif::ItemId other : c.others) {
            ASSERT_EQ(file.Item(other).properties.transforms.size(), 1u) << "item " << other;
            EXPECT_EQ(file.Item(other).properties.transforms[0].rotation, c.othersRotation)
                << "item " << other;
        }
    }
}

// In 4:2:0 one chroma sample covers two luma columns and two rows, so a window can start cleanly
// only at an even left and top. Its width and height may be odd, as the 41x31 crop in the first
// test shows.
TEST(EditHeifTest, CropBetweenChromaSamplesIsRefusedOrRounded) {
    // 4:2:0 single images.
    const struct {
        const char* file;
        uint32_t width, height, cropWidth, cropHeight;
    } cases[] = {{"heif/single.heic", 80, 48, 40, 30}, {"heif/autumn_1440x960.heic", 1440, 960, 800, 600}};
    for (const auto& c : cases) {
        if (!Fixture::SampleAvailable(c.file)) {
            continue;
        }
        SCOPED_TRACE(c.file);
        const std::string original = Fixture::FindSample(c.file);
        // First only the left edge is odd, then only the top, so each direction is checked by
        // itself.
        EXPECT_THROW(EditFile(original, CropEdit({11, 4, c.cropWidth, c.cropHeight})), Image::ImageError);
        EXPECT_THROW(EditFile(original, CropEdit({10, 5, c.cropWidth, c.cropHeight})), Image::ImageError);
        EditRequest rounded = CropEdit({11, 5, c.cropWidth, c.cropHeight});
        rounded.roundCrop = true;
        const std::string edited = Save(EditFile(original, rounded), "rounded.heic");
        Decode::DecodedImage expected = Decode::DecodeHeifFile(original);
        // With roundCrop the start moves down to the even position, 11 to 10 and 5 to 4, while the
        // width and height stay as requested.
        expected.transforms.push_back(Clap({10, 4, c.cropWidth, c.cropHeight}, c.width, c.height));
        EXPECT_TRUE(Shown(expected, "expected.y4m") == Shown(Decode::DecodeHeifFile(edited), "got.y4m"));
    }
}

TEST(EditHeifTest, MetadataItemsAreRemovedOrReplaced) {
    // photo.heic: grid 1, tiles 2 to 13, EXIF 14; pug.heic: tiles 1 to 48, grid 49, EXIF 50.
    const MetadataCase cases[] = {{"heif/photo.heic", 15, 1, 14, 2, 13},
                                  {"heif/pug.heic", 50, 49, 50, 1, 48}};
    for (const MetadataCase& c : cases) {
        if (Fixture::SampleAvailable(c.file)) {
            SCOPED_TRACE(c.file);
            ExpectMetadataRemovedOrReplaced(c);
        }
    }
}

// Works in two stages: strip EXIF and XMP from the original, then add new blocks to the stripped
// file. As the second stage starts with no such items, those found at the end can only be the
// added ones.
void ExpectMetadataRemovedOrReplaced(const MetadataCase& c) {
    const std::string original = Fixture::FindSample(c.file);
    const auto countOfType = [](const Heif::HeifFile& file, const std::string& type) {
        std::size_t count = 0;
        for (const auto& entry : file.Model().items) {
            count += entry.second.type == type ? 1 : 0;
        }
        return count;
    };
    EditRequest strip;
    strip.stripExif = true;
    strip.stripXmp = true;
    const Heif::HeifFile stripped(Save(EditFile(original, strip), "stripped.heic"));
    EXPECT_EQ(countOfType(stripped, "Exif"), 0u);
    EXPECT_EQ(countOfType(stripped, "mime"), 0u);
    EXPECT_EQ(countOfType(stripped, "hvc1"), c.codedImages);  // tiles, thumbnails, depth map and gain map
    // The reference must go along with the item, or the file would keep a 'cdsc' entry from an id
    // that no longer exists.
    EXPECT_TRUE(stripped.References(c.exif, "cdsc").empty());

    // A new EXIF block on the stripped file: an item of its own, described by a cdsc reference.
    const std::vector<uint8_t> tiff = {'I', 'I', '*', 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The block above is a minimal little-endian TIFF of 14 bytes: byte order mark, the number 42
    // ('*'), the first directory at offset 8, no entries and no next directory.
    EditRequest set;
    set.setExif = tiff;
    // The end is moved back by one to leave out the literal's terminating zero, which would
    // otherwise become part of the XMP.
    std::vector<uint8_t> xmp(std::begin("<x:xmpmeta/>"), std::end("<x:xmpmeta/>") - 1);
    set.setXmp = xmp;
    // The result gets a name of its own, so the stripped file is not overwritten while its object
    // is still in use.
    const Heif::HeifFile added(Save(EditFile(stripped.Path(), set), "added.heic"));
    std::vector<Heif::ItemId> exif, mime;
    for (const auto& [id, item] : added.Model().items) {
        if (item.type == "Exif") {
            exif.push_back(id);
        } else if (item.type == "mime") {
            mime.push_back(id);
        }
    }
    ASSERT_EQ(exif.size(), 1u);
    ASSERT_EQ(mime.size(), 1u);
    // An EXIF item starts with a four-byte offset to the TIFF header. It is 0 here because the
    // header follows at once, which makes the stored payload 4 + 14 = 18 bytes.
    std::vector<uint8_t> payload{0, 0, 0, 0};
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    EXPECT_EQ(added.ReadItemData(exif[0]), payload);
    EXPECT_EQ(added.ReadItemData(mime[0]), xmp);
    EXPECT_EQ(added.Item(mime[0]).contentType, "application/rdf+xml");
    // The 'cdsc' reference runs from the metadata to the image it describes, so it is looked up on
    // the EXIF item and must name the primary image alone.
    EXPECT_EQ(added.References(exif[0], "cdsc"), std::vector<Heif::ItemId>{c.primary});
    // The coded pictures did not move a byte.
    const Heif::HeifFile source(original);
    // The comparison is with the original, not the stripped file, so it covers both edits in a
    // row.
    for (Heif::ItemId tile = c.firstTile; tile <= c.lastTile; ++tile) {
        EXPECT_TRUE(source.ReadItemData(tile) == added.ReadItemData(tile)) << "tile " << tile;
    }
}

TEST(EditHeifTest, GpsIsRemovedAndEveryOtherTagKept) {
    for (const std::string& original :
         Fixture::SamplePaths({"heif/photo.heic"}, {"heif/pug.heic", "heif/xiaomi.heic"})) {
        SCOPED_TRACE(original);
        EditRequest strip;
        strip.stripGps = true;
        const Heif::HeifFile before(original), after(Save(EditFile(original, strip), "nogps.heic"));
        for (const auto& [id, item] : before.Model().items) {
            // Only EXIF items may change; the data of the others must match exactly.
            if (item.type != "Exif") {
                EXPECT_TRUE(before.ReadItemData(id) == after.ReadItemData(id)) << "item " << id;
                continue;
            }
            // The item's data starts with the offset field, so the TIFF block is taken out of it
            // before the tags are read.
            const Metadata::ExifSummary was =
                Metadata::SummarizeExif(Metadata::TiffFromHeifExifItem(before.ReadItemData(id)));
            const Metadata::ExifSummary is =
                Metadata::SummarizeExif(Metadata::TiffFromHeifExifItem(after.ReadItemData(id)));
            // A sample without GPS data would pass the next check whatever the edit did, so its
            // presence beforehand is checked as well.
            EXPECT_TRUE(was.gpsPresent);
            EXPECT_FALSE(is.gpsPresent);
            EXPECT_EQ(was.make, is.make);
            EXPECT_EQ(was.model, is.model);
            EXPECT_EQ(was.dateTaken, is.dateTaken);
            EXPECT_EQ(was.orientation, is.orientation);
        }
    }
}

TEST(EditHeifTest, ThumbnailsAreRemovedWithTheItemsOnlyTheyUse) {
    for (const std::string& original : Fixture::SamplePaths(
             {"heif/slices_10bit.heic", "heif/photo.heic", "heif/alpha_grid.heic"}, {"heif/Sony.HIF"})) {
        SCOPED_TRACE(original);
        ExpectThumbnailsRemoved(original);
    }
}

void ExpectThumbnailsRemoved(const std::string& original) {
    const Heif::HeifFile before(original);
    std::size_t thumbnails = 0;
    for (const Heif::ItemId id : before.Model().itemOrder) {
        // A 'thmb' reference points from the thumbnail to its full image, so an item that has one
        // is itself a thumbnail.
        thumbnails += before.References(id, "thmb").empty() ? 0 : 1;
    }
    // Without a thumbnail to remove, the checks below would prove nothing.
    ASSERT_GT(thumbnails, 0u);
    EditRequest strip;
    strip.stripThumbnails = true;
    const Heif::HeifFile after(Save(EditFile(original, strip), "nothumbs.heic"));
    for (const Heif::ItemId id : after.Model().itemOrder) {
        EXPECT_TRUE(after.References(id, "thmb").empty()) << "item " << id;
    }
    EXPECT_LT(after.Model().items.size(), before.Model().items.size());
    // The remaining items are not renumbered to close the gaps: the primary image keeps its id,
    // and the tiles below are read from both files under the same ids.
    EXPECT_EQ(after.Model().primaryId, before.Model().primaryId);
    // The 'dimg' references of a grid list its tiles. A primary image coded as a single picture
    // has none, and the loop does nothing.
    for (const Heif::ItemId tile : before.References(before.Model().primaryId, "dimg")) {
        EXPECT_TRUE(before.ReadItemData(tile) == after.ReadItemData(tile)) << "tile " << tile;
    }
}

// Coded pictures are carried over whatever their size: the metadata limit bounds what is read as
// metadata, not the tiles an edit copies.
TEST(EditHeifTest, CodedPicturesAreNotHeldToTheMetadataLimit) {
    const struct {
        const char* file;
        uint64_t limit;
        Heif::ItemId primary;
    } cases[] = {
        // Above the properties and metadata, below the coded tiles (5910 bytes).
        {"heif/photo.heic", 3000, 1},
        // Above the properties, below the depth map (128121 bytes).
        {"heif/pug.heic", 100000, 49},
    };
    for (const auto& c : cases) {
        if (!Fixture::SampleAvailable(c.file)) {
            continue;
        }
        SCOPED_TRACE(c.file);
        const std::string path = Fixture::FindSample(c.file);
        Heif::HeifLimits limits;
        limits.maxMetadataBytes = c.limit;
        // The file is opened here and not through EditFile, which has no way to pass limits. The
        // original is read under the low limit, while the edited file is read back under the
        // default ones.
        const Heif::HeifFile file(path, limits);
        const Files::FileBytes& bytes = file.Bytes();
        const std::vector<uint8_t> edited = EditHeif(file, bytes.Data(), bytes.Size(), Rotate(90)).file;
        const Heif::HeifFile after(Save(edited, "limited.heic"));
        // The single transform shows that the turn was carried out and not just that nothing was
        // thrown.
        EXPECT_EQ(after.Item(c.primary).properties.transforms.size(), 1u);
    }
}

// Each kind of refusal has its own exception: HeifError for an item that cannot be edited,
// ImageError for a crop that does not fit, and some std::runtime_error for malformed EXIF.
TEST(EditHeifTest, BadRequestsAreRefused) {
    const struct {
        const char* file;
        Heif::ItemId tile, exif;
        uint32_t tooWide;  // wider than the picture as shown
    } cases[] = {{"heif/photo.heic", 2, 14, 177}, {"heif/pug.heic", 1, 50, 4033}};
    for (const auto& c : cases) {
        if (!Fixture::SampleAvailable(c.file)) {
            continue;
        }
        SCOPED_TRACE(c.file);
        const std::string path = Fixture::FindSample(c.file);
        EditRequest missing = Rotate(90);
        missing.item = 999;
        EXPECT_THROW(EditFile(path, missing), Heif::HeifError);
        EditRequest tile = Rotate(90);
        tile.item = c.tile;  // a tile of the grid
        EXPECT_THROW(EditFile(path, tile), Heif::HeifError);
        // The id exists, so this is refused for what the item is, unlike the unknown id 999 above.
        EditRequest notAnImage = Rotate(90);
        notAnImage.item = c.exif;
        EXPECT_THROW(EditFile(path, notAnImage), Heif::HeifError);
        EXPECT_THROW(EditFile(path, CropEdit({0, 0, c.tooWide, 10})), Image::ImageError);
        EditRequest badExif;
        // These bytes begin with neither of the TIFF byte order marks, "II" and "MM".
        badExif.setExif = std::vector<uint8_t>{'n', 'o', 't', ' ', 'e', 'x', 'i', 'f'};
        // EXPECT_THROW also accepts classes derived from the one named, so the exact type is left
        // open here.
        EXPECT_THROW(EditFile(path, badExif), std::runtime_error);
    }
}

}  // namespace
}  // namespace Tessellix::Edit
