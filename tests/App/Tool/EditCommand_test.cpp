// `tessellix edit` as a user runs it: in place, on a file it must refuse, and read back by libheif.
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

std::string Copy(const std::string& fixture, const std::string& name) {
    const std::string path = ScratchPath(name);
    std::filesystem::copy_file(TestDataPath(fixture), path,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    return path;
}

TEST(EditCommandTest, EditsInPlaceAndTheResultDecodes) {
    TESSELLIX_REQUIRE_TESTDATA();
    const std::string file = Copy("heif/xiaomi.heic", "inplace.heic");
    const CommandRun edit = RunTool("edit " + file + " " + file + " --rotate 90 --crop 1000x800+100+200");
    ASSERT_EQ(edit.status, 0) << edit.err;
    EXPECT_NE(edit.out.find("shown 1000x800"), std::string::npos) << edit.out;
    const CommandRun info = RunTool("info " + file);
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("irot 270"), std::string::npos) << info.out;
    const std::string png = ScratchPath("inplace.png");
    const CommandRun decode = RunTool("decode " + file + " " + png);
    EXPECT_EQ(decode.status, 0) << decode.err;
    // No temporary file is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path())) {
        EXPECT_EQ(entry.path().filename().string().find(".inplace.heic.tmp"), std::string::npos);
    }
}

TEST(EditCommandTest, LibheifShowsTheEditedPicture) {
    TESSELLIX_REQUIRE_TESTDATA();
    if (std::system("command -v heif-convert >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "heif-convert is not installed";
    }
    const std::string edited = ScratchPath("turned.heic");
    ASSERT_EQ(
        RunTool("edit " + TestDataPath("heif/pug.heic") + " " + edited + " --rotate 90 --mirror vertical")
            .status,
        0);
    const std::string turned = ScratchPath("turned-libheif.png"),
                      upright = ScratchPath("upright-libheif.png");
    const CommandRun convert = RunShell("heif-convert " + edited + " " + turned);
    ASSERT_EQ(convert.status, 0) << convert.err;
    ASSERT_EQ(RunShell("heif-convert " + TestDataPath("heif/pug.heic") + " " + upright).status, 0);
    // libheif shows the edited file as the original turned clockwise and then flipped top to bottom.
    const Image::RgbImage expected =
        Pixels::ApplyTransforms(Formats::ReadPngFile(upright), {Rotation(270), Mirror(0)});
    const Image::RgbImage shown = Formats::ReadPngFile(turned);
    ASSERT_EQ(shown.Width(), 3024u);
    ASSERT_EQ(shown.Height(), 4032u);
    bool same = true;
    for (uint32_t y = 0; y < shown.Height() && same; ++y) {
        same = std::memcmp(shown.Row(y), expected.Row(y), shown.RowBytes()) == 0;
    }
    EXPECT_TRUE(same);
}

// exiftool, as people check their photos before sharing them: no GPS tag left, every other tag as it was.
TEST(EditCommandTest, ExiftoolSeesNoGpsAndEveryOtherTag) {
    TESSELLIX_REQUIRE_TESTDATA();
    if (std::system("command -v exiftool >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "exiftool is not installed";
    }
    const std::string edited = ScratchPath("nogps.heic");
    ASSERT_EQ(RunTool("edit " + TestDataPath("heif/pug.heic") + " " + edited + " --strip-gps").status, 0);
    const auto tags = [](const std::string& path) {
        return RunShell("exiftool -EXIF:all -s -G " + path).out;
    };
    const std::string before = tags(TestDataPath("heif/pug.heic")), after = tags(edited);
    EXPECT_NE(before.find("GPSLatitude"), std::string::npos);
    EXPECT_EQ(after.find("GPS"), std::string::npos) << after;
    std::string withoutGps;
    std::istringstream lines(before);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("GPS") == std::string::npos) {
            withoutGps += line + "\n";
        }
    }
    EXPECT_EQ(after, withoutGps);
}

TEST(EditCommandTest, RefusesWithoutTouchingAnything) {
    TESSELLIX_REQUIRE_TESTDATA();
    const std::string output = ScratchPath("refused.heic");
    std::filesystem::remove(output);
    const struct {
        std::string arguments;
        int status;
        const char* message;
    } cases[] = {
        {"edit " + TestDataPath("heif/corrupted.heic") + " " + output + " --rotate 90", 1, "corrupted.heic"},
        {"edit " + TestDataPath("heif/pug.heic") + " " + output, 2, "no edit given"},
        {"edit " + TestDataPath("heif/pug.heic") + " " + output + " --rotate 45", 2, "90, 180 or 270"},
        {"edit " + TestDataPath("heif/pug.heic") + " " + output + " --mirror diagonal", 2,
         "horizontal or vertical"},
        {"edit " + TestDataPath("heif/pug.heic") + " " + output + " --crop 10x10", 2, "WxH+X+Y"},
        {"edit " + TestDataPath("heif/pug.heic") + " " + output + " --crop 5000x10+0+0", 1, "does not fit"},
        {"edit " + TestDataPath("heif/pug.heic") + " " + output + " --crop 10x10+1+0", 1, "--round"},
        {"edit " + TestDataPath("heif/pug.heic") + " " + output + " --item 50 --rotate 90", 1, "item 50"},
        {"edit " + TestDataPath("heif/pug.heic") + " " + output + " --set-exif /nonexistent", 1,
         "/nonexistent"},
        // A file that is there but holds no EXIF is named too, not only what is wrong with it.
        {"edit " + TestDataPath("heif/pug.heic") + " " + output + " --set-exif " +
             TestDataPath("heif/grid_960x640.heic"),
         1, "grid_960x640.heic: not EXIF data"},
    };
    for (const auto& c : cases) {
        const CommandRun run = RunTool(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << "\n" << run.err;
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
    std::vector<std::string> outputs = {folder};
    if (const std::optional<std::string> unwritable = UnwritableFolder()) {
        outputs.push_back(*unwritable + "/edited.heic");
    }
    for (const std::string& output : outputs) {
        const CommandRun run = RunTool("edit " + input + " " + output + " --rotate 90");
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err.rfind("tessellix: " + output + ": cannot ", 0), 0u) << run.err;
        EXPECT_EQ(run.err.find(input), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace Tessellix::Test
