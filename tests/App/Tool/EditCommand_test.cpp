// `tessellix edit` as a user runs it: in place, on a file it must refuse, and read back by libheif
// (grid_2x2.heic is left out there: heif-convert writes each of its five top-level images).
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Formats/PngReader.h"
#include "App/Pixels/Transforms.h"
#include "tests/Support/CommandRun.h"
#include "tests/Support/HeifTransforms.h"
#include "tests/Support/TestData.h"
#include "tests/Support/UnwritableFolder.h"

namespace Tessellix::Test {
namespace {

// Gives a test its own file in the scratch folder, so that an edit in place never writes to the
// shared sample. A copy left by an earlier run is replaced.
std::string Copy(const std::string& fixture, const std::string& name) {
    const std::string path = ScratchPath(name);
    std::filesystem::copy_file(FindSample(fixture), path, std::filesystem::copy_options::overwrite_existing);
    // The copy can come out as read-only as its source; without this bit the edit in place, or the
    // next run's overwrite, could be refused.
    std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    return path;
}

// Bodies of tests that run on each of their files (defined beside their tests).
void ExpectEditInPlace(const std::string& original, const std::string& crop);
void ExpectLibheifShowsTheEdit(const std::string& original, uint32_t width, uint32_t height);
void ExpectExiftoolSeesNoGps(const std::string& original);
void ExpectRefusals(const std::string& damaged, const std::string& photoName, const std::string& exifItem,
                    const std::string& notExif);

TEST(EditCommandTest, EditsInPlaceAndTheResultDecodes) {
    const struct {
        const char* file;
        // WxH+X+Y. The offsets are even in both rows: an odd one is refused unless rounding is
        // asked for, as the 10x10+1+0 case of ExpectRefusals shows.
        const char* crop;
    } cases[] = {{"heif/grid_2x2.heic", "40x60+4+10"}, {"heif/xiaomi.heic", "1000x800+100+200"}};
    for (const auto& c : cases) {
        // A sample that is not there is passed over without a failure.
        if (SampleAvailable(c.file)) {
            SCOPED_TRACE(c.file);
            ExpectEditInPlace(c.file, c.crop);
        }
    }
}

// Input and output are the same path here. A failed ASSERT leaves only this helper, so the calling
// loop still goes on to its next file.
void ExpectEditInPlace(const std::string& original, const std::string& crop) {
    const std::string file = Copy(original, "inplace.heic");
    const CommandRun edit = RunTool("edit " + file + " " + file + " --rotate 90 --crop " + crop);
    ASSERT_EQ(edit.status, 0) << edit.err;
    // The text before the first '+' is the size: "40x60+4+10" gives "shown 40x60". That it is not
    // 60x40 despite the quarter turn shows that the crop is measured on the picture as already
    // turned.
    EXPECT_NE(edit.out.find("shown " + crop.substr(0, crop.find('+'))), std::string::npos) << edit.out;
    const CommandRun info = RunTool("info " + file);
    EXPECT_EQ(info.status, 0) << info.err;
    // HEIF counts irot anticlockwise while --rotate turns clockwise, so 90 is stored as 360 - 90 =
    // 270.
    EXPECT_NE(info.out.find("irot 270"), std::string::npos) << info.out;
    const std::string png = ScratchPath("inplace.png");
    const CommandRun decode = RunTool("decode " + file + " " + png);
    EXPECT_EQ(decode.status, 0) << decode.err;
    // No temporary file is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path())) {
        // Looks for a part of the name, so a temporary file with anything added after ".tmp" is
        // caught too.
        EXPECT_EQ(entry.path().filename().string().find(".inplace.heic.tmp"), std::string::npos);
    }
}

TEST(EditCommandTest, LibheifShowsTheEditedPicture) {
    if (std::system("command -v heif-convert >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "heif-convert is not installed";
    }
    const struct {
        const char* file;
        uint32_t width, height;  // as shown once edited
    } cases[] = {{"heif/photo.heic", 232, 176}, {"heif/pug.heic", 3024, 4032}};
    for (const auto& c : cases) {
        if (SampleAvailable(c.file)) {
            SCOPED_TRACE(c.file);
            ExpectLibheifShowsTheEdit(FindSample(c.file), c.width, c.height);
        }
    }
}

// Both pictures go through heif-convert, so decoding and colour conversion are alike on both sides
// and the rows can be held to exact equality.
void ExpectLibheifShowsTheEdit(const std::string& original, uint32_t width, uint32_t height) {
    const std::string edited = ScratchPath("turned.heic");
    // The order counts: a quarter turn followed by a flip is not the same picture as the flip
    // followed by the turn. The expected picture below applies its two transforms in this same
    // order.
    ASSERT_EQ(RunTool("edit " + original + " " + edited + " --rotate 90 --mirror vertical").status, 0);
    const std::string turned = ScratchPath("turned-libheif.png"),
                      upright = ScratchPath("upright-libheif.png");
    const CommandRun convert = RunShell("heif-convert " + edited + " " + turned);
    ASSERT_EQ(convert.status, 0) << convert.err;
    ASSERT_EQ(RunShell("heif-convert " + original + " " + upright).status, 0);
    // libheif shows the edited file as the original turned clockwise and then flipped top to bottom.
    const Image::RgbImage expected =
        Pixels::ApplyTransforms(Formats::ReadPngFile(upright), {Rotation(270), Mirror(0)});
    const Image::RgbImage shown = Formats::ReadPngFile(turned);
    // The size is held against the numbers in the test's table, not against the picture computed
    // above, so a mistake shared by both pictures would still show.
    ASSERT_EQ(shown.Width(), width);
    ASSERT_EQ(shown.Height(), height);
    // Stops at the first row that differs and reports once, instead of one failure for each row.
    bool same = true;
    for (uint32_t y = 0; y < shown.Height() && same; ++y) {
        same = std::memcmp(shown.Row(y), expected.Row(y), shown.RowBytes()) == 0;
    }
    EXPECT_TRUE(same);
}

// exiftool, as people check their photos before sharing them: no GPS tag left, every other tag as it was.
TEST(EditCommandTest, ExiftoolSeesNoGpsAndEveryOtherTag) {
    if (std::system("command -v exiftool >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "exiftool is not installed";
    }
    for (const std::string& original : SamplePaths({"heif/photo.heic"}, {"heif/pug.heic"})) {
        SCOPED_TRACE(original);
        ExpectExiftoolSeesNoGps(original);
    }
}

void ExpectExiftoolSeesNoGps(const std::string& original) {
    const std::string edited = ScratchPath("nogps.heic");
    ASSERT_EQ(RunTool("edit " + original + " " + edited + " --strip-gps").status, 0);
    // Only the EXIF group is listed, so the file names, sizes and times, which differ between the
    // two files anyway, stay out of the comparison.
    const auto tags = [](const std::string& path) {
        return RunShell("exiftool -EXIF:all -s -G " + path).out;
    };
    const std::string before = tags(original), after = tags(edited);
    // The original must hold a GPS tag to begin with, or finding none afterwards would prove
    // nothing.
    EXPECT_NE(before.find("GPSLatitude"), std::string::npos);
    EXPECT_EQ(after.find("GPS"), std::string::npos) << after;
    // The expected listing is the original's without its GPS lines. getline drops the line feed,
    // so it is put back for the comparison as one text.
    std::string withoutGps;
    std::istringstream lines(before);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("GPS") == std::string::npos) {
            withoutGps += line + "\n";
        }
    }
    // Equality of the whole text catches a tag that was lost, added, changed or moved.
    EXPECT_EQ(after, withoutGps);
}

TEST(EditCommandTest, RefusesWithoutTouchingAnything) {
    // A damaged file, a photo with its EXIF item, and a HEIF file given as EXIF.
    const struct {
        const char* damaged;
        const char* photo;
        // The item's ID as text, used both as the argument of --item and in the message expected
        // back, such as "item 14".
        const char* exifItem;
        const char* notExif;
    } files[] = {{"damaged_property_size.heic", "photo.heic", "14", "grid_2x2.heic"},
                 {"corrupted.heic", "pug.heic", "50", "grid_960x640.heic"}};
    for (const auto& f : files) {
        if (HeifSampleThere(f.photo)) {
            SCOPED_TRACE(f.photo);
            ExpectRefusals(f.damaged, f.photo, f.exifItem, f.notExif);
        }
    }
}

void ExpectRefusals(const std::string& damaged, const std::string& photoName, const std::string& exifItem,
                    const std::string& notExif) {
    const std::string output = ScratchPath("refused.heic");
    // A file left by an earlier run would make the check after each case fail.
    std::filesystem::remove(output);
    const std::string photo = HeifSample(photoName);
    const struct {
        std::string arguments;
        // 2 where the command line is wrong in itself, 1 where it reads well but a file, or what
        // is asked of it, makes the edit fail.
        int status;
        std::string message;
    } cases[] = {
        {"edit " + HeifSample(damaged) + " " + output + " --rotate 90", 1, damaged},
        {"edit " + photo + " " + output, 2, "no edit given"},
        {"edit " + photo + " " + output + " --rotate 45", 2, "90, 180 or 270"},
        {"edit " + photo + " " + output + " --mirror diagonal", 2, "horizontal or vertical"},
        {"edit " + photo + " " + output + " --crop 10x10", 2, "WxH+X+Y"},
        {"edit " + photo + " " + output + " --crop 5000x10+0+0", 1, "does not fit"},
        {"edit " + photo + " " + output + " --crop 10x10+1+0", 1, "--round"},
        {"edit " + photo + " " + output + " --item " + exifItem + " --rotate 90", 1, "item " + exifItem},
        {"edit " + photo + " " + output + " --set-exif /nonexistent", 1, "/nonexistent"},
        // A file that is there but holds no EXIF is named too, not only what is wrong with it.
        {"edit " + photo + " " + output + " --set-exif " + HeifSample(notExif), 1,
         notExif + ": not EXIF data"},
    };
    for (const auto& c : cases) {
        const CommandRun run = RunTool(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << "\n" << run.err;
        // The first line feed must be the last character, which makes it exactly one line. Empty
        // output would pass this too (npos equals 0 - 1), but not the message check before it.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        EXPECT_FALSE(std::filesystem::exists(output)) << c.arguments;
    }
}

// A failed output is the output's: named once, first, without the input before it (which made
// "f.heic: f.heic: cannot create" of an edit in place), as decode names it.
TEST(EditCommandTest, AnOutputThatCannotBeCreatedIsNamedOnce) {
    const std::string input = FixturePath("heif/single.heic");
    const std::string folder = ScratchPath("edit-output-folder");
    std::filesystem::create_directories(folder);
    // A path that is already a folder cannot be written as a file. The second case is added only
    // where an unwritable folder is to be had.
    std::vector<std::string> outputs = {folder};
    if (const std::optional<std::string> unwritable = UnwritableFolder()) {
        outputs.push_back(*unwritable + "/edited.heic");
    }
    for (const std::string& output : outputs) {
        const CommandRun run = RunTool("edit " + input + " " + output + " --rotate 90");
        EXPECT_EQ(run.status, 1) << run.err;
        // rfind from position 0 can match only at the start, so this asks for a prefix. It ends at
        // "cannot " because the reason may differ between the outputs.
        EXPECT_EQ(run.err.rfind("tessellix: " + output + ": cannot ", 0), 0u) << run.err;
        EXPECT_EQ(run.err.find(input), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    }
    // The failed edit must not have removed the folder or put a file in its place.
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace Tessellix::Test
