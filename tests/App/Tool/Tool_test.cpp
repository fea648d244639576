// The tessellix executable as a user runs it.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Formats/PngReader.h"
#include "tests/Support/CommandRun.h"
#include "tests/Support/ExpectedSums.h"
#include "tests/Support/PngPixels.h"
#include "tests/Support/TestData.h"
#include "tests/Support/UnwritableFolder.h"

namespace Tessellix::Test {
namespace {

// Bodies of tests that run on each of their files (defined beside their tests).
void ExpectEveryLimitNamed(const std::string& input, const char* fewerPixels);
// The third argument is the second file's name without folder or extension. It names both the
// scratch folder and the .jpg that is looked for there.
void ExpectAlphaLeftOut(const std::string& first, const std::string& second, const std::string& secondName);
// The input must be a picture whose PNG has four channels. The body stops at the first check that
// fails.
void ExpectAlphaChannelIsTheAuxiliaryImage(const std::string& input);

// The md5 of a one-frame Y4M's samples, header and FRAME line left out.
std::string Y4mPlanesMd5(const std::string& path) {
    // The whole file is read as bytes and searched as text, so NUL bytes among the samples do no
    // harm. Everything after the first FRAME line goes into the sum, up to the end of the file, so
    // the result fits a file of one frame.
    const std::vector<unsigned char> bytes = ReadBinaryFile(path);
    const std::string text(bytes.begin(), bytes.end());
    // The newline before FRAME is the one that ends the stream header, and the one after it means
    // that only a FRAME line without parameters is found.
    const std::size_t frame = text.find("\nFRAME\n");
    // The text returned here can equal no md5, so the caller's comparison fails and prints the
    // path instead of the sum of some wrong range.
    if (frame == std::string::npos) {
        return "no FRAME in " + path;
    }
    // Seven characters are skipped: two newlines and the five letters of FRAME. A header of 40
    // characters before its newline puts the match at 40 and the first sample at 47.
    const std::size_t start = frame + 7;
    return Md5Hex(bytes.data() + start, bytes.size() - start);
}

// The IHDR fields of a PNG file (the reader gives 8 bits whatever the file holds).
struct PngHeader {
    // The defaults are what a file too short for a header gives. No PNG has a width of 0 or a
    // colour type of -1, so such a file fails the comparisons of the tests.
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 0;
    int colourType = -1;  // 0 gray, 2 RGB, 4 gray+alpha, 6 RGBA
};

// Reads fixed offsets and checks neither the signature nor the chunk type, so it is for files that
// the tool has just written with status 0.
PngHeader ReadPngHeader(const std::string& path) {
    const std::vector<unsigned char> bytes = ReadBinaryFile(path);
    PngHeader header;
    // The signature takes 8 bytes, the chunk's length and type 4 each, so the fields begin at 16.
    // Width and height end at 24, then come one byte of depth and one of colour type: the last
    // index read is 25.
    if (bytes.size() < 26) {
        return header;
    }
    // PNG numbers have their highest byte first: 00 00 21 C0 gives 0x21C0, which is 8640. Each
    // byte is widened to uint32_t before its shift, because a plain byte becomes an int and one of
    // 128 or more shifted by 24 would not fit it.
    auto u32 = [&](std::size_t at) {
        return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
               bytes[at + 3];
    };
    header.width = u32(16);
    header.height = u32(20);
    header.bitDepth = bytes[24];
    header.colourType = bytes[25];
    return header;
}

TEST(Tool, VersionHelpAndUnknownCommand) {
    const CommandRun version = RunTool("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("tessellix ", 0), 0u) << version.out;
    for (const char* help : {"--help", "decode --help", "info --help", "encode --help", "nal --help"}) {
        const CommandRun run = RunTool(help);
        EXPECT_EQ(run.status, 0) << help;
        // The first letter is left out because the commands differ in it: some print "Usage:", nal
        // prints "usage:".
        EXPECT_NE(run.out.find("sage"), std::string::npos) << help << ": " << run.out;
    }
    const CommandRun unknown = RunTool("frobnicate");
    EXPECT_NE(unknown.status, 0);
    EXPECT_NE(unknown.err.find("unknown command"), std::string::npos);
    // 0 is just below the range of 1 to 100 that decode takes for --quality.
    EXPECT_NE(RunTool("decode --quality 0 a.heic b.jpg").status, 0);
}

// The sum covers the decoded planes themselves, so one wrong sample in any of them fails the file.
// The list mixes bit depths, chroma formats and grids, since each has its own layout of planes.
TEST(Tool, DecodeNoTransformY4mReproducesTheExpectedPlanes) {
    for (const char* file : {"grid_2x2.heic", "photo.heic", "tile_larger.heic", "mono.heic",
                             "slices_10bit.heic", "yuv420_12bit.heic", "yuv422_10bit.heic", "yuv444.heic",
                             "gbr.heic", "grid_960x640.heic", "xiaomi.heic", "zPug_3.heic", "Sony.HIF"}) {
        // A name without its sample is passed over, not failed, so the rest of the list still runs
        // where only some of the samples are present.
        if (!HeifSampleThere(file)) {
            continue;
        }
        const std::string input = HeifSample(file);
        // The input's full name, extension included, goes into the output's name, so that each
        // file of the list has an output of its own.
        const std::string output = ScratchPath(std::string(file) + ".y4m");
        const CommandRun run = RunTool("decode --no-transform " + input + " " + output);
        // Ends the test on a failed decode, as the sum below would otherwise be taken from an
        // absent file or from one left by an earlier run.
        ASSERT_EQ(run.status, 0) << file << ": " << run.err;
        EXPECT_EQ(Y4mPlanesMd5(output), ExpectedMd5Of(input)) << file;
    }
}

TEST(Tool, CameraFileOfTenBitsDecodesToSixteenBitPng) {
    const struct {
        const char* file;
        uint32_t width, height;
    } cases[] = {{"slices_10bit.heic", 128, 128}, {"Sony.HIF", 8640, 5760}};
    for (const auto& c : cases) {
        if (!HeifSampleThere(c.file)) {
            continue;
        }
        SCOPED_TRACE(c.file);
        const std::string output = ScratchPath(std::string(c.file) + ".png");
        const CommandRun run = RunTool("decode " + HeifSample(c.file) + " " + output);
        ASSERT_EQ(run.status, 0) << run.err;
        // The header is read directly because Formats::ReadPngFile gives 8 bits whatever the file
        // holds, which would hide the depth this test is about.
        const PngHeader header = ReadPngHeader(output);
        EXPECT_EQ(header.width, c.width);
        EXPECT_EQ(header.height, c.height);
        EXPECT_EQ(header.bitDepth, 16);
        EXPECT_EQ(header.colourType, 2);  // RGB
    }
}

TEST(Tool, DamagedInputFailsAndLeavesNoOutput) {
    for (const std::string& input :
         SamplePaths({"heif/damaged_truncated.heic", "heif/damaged_iloc_past_end.heic",
                      "heif/damaged_zero_length_unit.heic"},
                     {"heif/truncated.heic"})) {
        const std::string output = ScratchPath("truncated.png");
        // Every input writes to the same path, so a file left from before has to go first: the
        // last check of the loop would take it for output of the failed decode.
        std::filesystem::remove(output);
        const CommandRun run = RunTool("decode " + input + " " + output);
        EXPECT_EQ(run.status, 1);
        // The message has to hold the path just as it was given on the command line, so that a
        // user with many files knows which one failed.
        EXPECT_NE(run.err.find(input), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

// An output folder that cannot take the file is found before the picture is decoded, not after
// the work: a file that opens but whose decode would fail is refused for its output.
TEST(Tool, AnUnwritableOutputFolderIsFoundBeforeDecoding) {
    const std::optional<std::string> folder = UnwritableFolder();
    if (!folder) {
        GTEST_SKIP() << "no folder here refuses a new file";
    }
    // The first fixture tells the order of the work. Its decode would fail too, so if the picture
    // came first the message would name the input. The second is a good file, for which only the
    // output can be at fault.
    for (const char* fixture : {"heif/damaged_zero_length_unit.heic", "heif/single.heic"}) {
        for (const char* output : {"/out.png", "/out.jpg", "/out.y4m"}) {
            SCOPED_TRACE(std::string(fixture) + " to " + output);
            const CommandRun run = RunTool("decode " + FixturePath(fixture) + " " + *folder + output);
            EXPECT_EQ(run.status, 1);
            // rfind with position 0 can match only at the start, so this asks that standard error
            // begins with the output's path and not merely that it mentions it somewhere.
            EXPECT_EQ(run.err.rfind("tessellix: " + *folder + output + ": cannot create: ", 0), 0u)
                << run.err;
        }
    }
}

// A grid, its pixels and a limit below them.
struct LimitedGrid {
    // The numbers are kept as text because they go into command lines and are looked for in
    // messages as they stand.
    const char* file;
    const char* pixels;
    const char* fewerPixels;
};
// The middle number is the exact size of the picture: 96 x 64 is 6144 and 960 x 640 is 614400. The
// last is a little below it, so that the limit and not some other check refuses the file.
const LimitedGrid kLimitedGrids[] = {{"grid_2x2.heic", "6144", "6000"},
                                     {"grid_960x640.heic", "614400", "600000"}};

// Tries both sides of the limit. The smaller number must be refused with the limit in the message,
// and the exact number of pixels must pass, which makes the limit inclusive: 6144 pixels are
// allowed under a limit of 6144.
TEST(Tool, MaxPixelsLimitsThePicture) {
    for (const LimitedGrid& grid : kLimitedGrids) {
        if (!HeifSampleThere(grid.file)) {
            continue;
        }
        const std::string input = HeifSample(grid.file);
        const std::string output = ScratchPath("limited.y4m");
        const CommandRun refused =
            RunTool("decode --max-pixels " + std::string(grid.fewerPixels) + " " + input + " " + output);
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("larger than the limit of " + std::string(grid.fewerPixels) + " pixels"),
                  std::string::npos)
            << refused.err;
        EXPECT_EQ(
            RunTool("decode --max-pixels " + std::string(grid.pixels) + " " + input + " " + output).status,
            0);
    }
}

// Every limit the reader has is an option of the commands that read HEIF files, and a refusal
// names the option.
TEST(Tool, EveryLimitIsAnOptionThatTheRefusalNames) {
    for (const LimitedGrid& grid : kLimitedGrids) {
        if (HeifSampleThere(grid.file)) {
            SCOPED_TRACE(grid.file);
            ExpectEveryLimitNamed(HeifSample(grid.file), grid.fewerPixels);
        }
    }
}

// Sets one limit at a time below what the file needs and runs each command that has the option.
// The message must name the option that raises the limit, decode's help must list it, and 0 must
// be refused as a value. It holds for a file that goes over all six limits, as both grids do.
void ExpectEveryLimitNamed(const std::string& input, const char* fewerPixels) {
    const std::string output = ScratchPath("every_limit.y4m");
    const std::string edited = ScratchPath("every_limit.heic");
    // edit never decodes a picture, so it has no option for the picture's limits.
    const struct {
        const char* option;
        const char* value;
        // False for an option that edit does not know. A limit added to the table needs this set
        // right, as it decides whether edit is expected to call the option unknown or to refuse
        // the file.
        bool edit;
    } cases[] = {
        {"--max-pixels", fewerPixels, false}, {"--max-tiles", "3", false},
        {"--max-items", "4", true},           {"--max-associations", "1", true},
        {"--max-box-depth", "3", true},       {"--max-metadata-bytes", "100", true},
    };
    for (const auto& c : cases) {
        // The loop variable is a std::string on purpose: the list holds plain C strings, and the
        // comparisons with == below have to compare text and not pointers.
        for (const std::string command : {"decode", "info", "edit"}) {
            if (command == "edit" && !c.edit) {
                // 9 would be a valid value, so status 2 can come only from the option being
                // unknown to edit, and not from its number.
                EXPECT_EQ(RunTool("edit " + std::string(c.option) + " 9 " + input + " " + edited).status, 2);
                continue;
            }
            const std::string tail = " " + std::string(c.option) + " " + c.value + " " + input;
            // decode needs an output, edit needs an output and something to change, and info takes
            // its input alone. The turn by 90 degrees is there only to make edit's line complete.
            const std::string outputs = command == "decode" ? " " + output
                                        : command == "edit" ? " " + edited + " --rotate 90"
                                                            : "";
            const CommandRun refused = RunTool(command + tail + outputs);
            // info describes a file whose images a limit keeps from decoding, and says so per image.
            if (command == "info" && refused.status == 0) {
                // Here the command succeeds, since the file itself could be read, and the reason
                // stands in the description. When the limit stops the reading of the file, info
                // fails like the others and the branch below applies.
                EXPECT_NE(refused.out.find("decodable: no ("), std::string::npos)
                    << tail << ": " << refused.out;
            } else {
                EXPECT_EQ(refused.status, 1) << command << tail;
            }
            // Both streams are searched together because a refusal is on standard error, while the
            // reason that info gives for an image is on standard output. With --max-tiles the text
            // looked for is "(--max-tiles raises it)".
            EXPECT_NE((refused.err + refused.out).find(std::string("(") + c.option + " raises it)"),
                      std::string::npos)
                << command << tail << ": " << refused.err << refused.out;
        }
        const CommandRun help = RunTool("decode --help");
        EXPECT_NE(help.out.find(c.option), std::string::npos) << help.out;
        // 0 does not mean "no limit": it is a wrong command line, status 2, and so is told apart
        // from a file that was refused, status 1.
        const CommandRun zero = RunTool("decode " + std::string(c.option) + " 0 " + input + " " + output);
        EXPECT_EQ(zero.status, 2) << c.option;
    }
    // Checked once after all the options, because no line above may write a file: one run that
    // slipped past its limit would leave its output here.
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_FALSE(std::filesystem::exists(edited));
}

TEST(Tool, BatchGoesOnPastAFailingImage) {
    // A good file, a damaged one and another good one.
    const std::vector<std::vector<std::string>> batches = {{"grid_2x2", "damaged_property_size", "single"},
                                                           {"grid_960x640", "corrupted", "autumn_1440x960"}};
    for (const std::vector<std::string>& names : batches) {
        // The damaged file stands for the whole batch: where it is present, the two good ones are
        // taken to be there too.
        if (!HeifSampleThere(names[1] + ".heic")) {
            continue;
        }
        const std::string directory = ScratchPath("batch_" + names[0]);
        // The folder is emptied first, as the checks below look only at which files exist and
        // would accept those of an earlier run.
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory);
        const CommandRun run = RunTool("decode --output-dir " + directory + " --format y4m --jobs 2 " +
                                       HeifSample(names[0] + ".heic") + " " + HeifSample(names[1] + ".heic") +
                                       " " + HeifSample(names[2] + ".heic"));
        // The status is 1 even though two of the three files were written: one failure is enough,
        // and a caller has to read the messages to learn which.
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(names[1] + ".heic"), std::string::npos) << run.err;
        EXPECT_TRUE(std::filesystem::exists(directory + "/" + names[0] + ".y4m"));
        EXPECT_TRUE(std::filesystem::exists(directory + "/" + names[2] + ".y4m"));
        // The damaged file stands between the two good ones on the command line, so the last
        // output shows that the batch went on, and this line that the failure left nothing under
        // its name.
        EXPECT_FALSE(std::filesystem::exists(directory + "/" + names[1] + ".y4m"));
    }
}

// Two inputs of one name, from two folders: both are decoded, the second under NAME-2, into a folder
// that the batch creates.
TEST(Tool, BatchKeepsInputsOfOneNameApart) {
    const std::string root = ScratchPath("same_names");
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root + "/a");
    std::filesystem::create_directories(root + "/b");
    std::filesystem::copy_file(FixturePath("heif/grid_2x2.heic"), root + "/a/photo.heic");
    std::filesystem::copy_file(FixturePath("heif/mono.heic"), root + "/b/photo.heic");
    // Neither "out" nor "new" exists at this point, so the batch has to create both levels.
    const std::string output = root + "/out/new";
    const CommandRun run =
        RunTool("decode -o " + output + " -f png " + root + "/a/photo.heic " + root + "/b/photo.heic");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("2 decoded, 0 failed"), std::string::npos) << run.err;
    // The widths tell the inputs apart: the grid is 96 pixels wide and the monochrome picture 32.
    // That the grid gets the plain name shows that names are given in the order of the command
    // line, even if the decodes end in another order.
    EXPECT_EQ(Formats::ReadPngFile(output + "/photo.png").Width(), 96u);
    EXPECT_EQ(Formats::ReadPngFile(output + "/photo-2.png").Width(), 32u);
}

// --recursive finds the HEIF files below a folder and mirrors their folders in the output.
TEST(Tool, RecursiveBatchMirrorsTheFolders) {
    const std::string root = ScratchPath("recursive");
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root + "/in/deep/er");
    // The two inputs have endings of different kinds, .HEIC in capitals and .heif, to show that
    // the search takes both. The text file further down must be passed over without counting as a
    // failure.
    std::filesystem::copy_file(FixturePath("heif/mono.heic"), root + "/in/one.HEIC");
    std::filesystem::copy_file(FixturePath("heif/mono.heic"), root + "/in/deep/er/two.heif");
    std::filesystem::copy_file(FixturePath("heif/expected.md5"), root + "/in/deep/notes.txt");
    // -rq is -r and -q in one word. With -q a batch that succeeds prints nothing at all, not even
    // its count of decoded files, so standard error has to be empty.
    const CommandRun quiet = RunTool("decode -rq -o " + root + "/out -f y4m " + root + "/in");
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    EXPECT_TRUE(std::filesystem::exists(root + "/out/one.y4m"));
    // Folders are mirrored from the one that was given: in/deep/er/two.heif becomes
    // out/deep/er/two.y4m, without "in" in the path.
    EXPECT_TRUE(std::filesystem::exists(root + "/out/deep/er/two.y4m"));
    EXPECT_FALSE(std::filesystem::exists(root + "/out/deep/notes.y4m"));
    // Without --recursive a folder is an input that fails by name, and the batch says so.
    const CommandRun flat = RunTool("decode -o " + root + "/out -f y4m " + root + "/in");
    EXPECT_EQ(flat.status, 1);
    EXPECT_NE(flat.err.find("0 decoded, 1 failed"), std::string::npos) << flat.err;
}

// Command lines a user gets wrong: each fails with a status other than 0, says why, and leaves the
// files it names as they were.
TEST(Tool, HostileCommandLinesFailClearlyAndTouchNothing) {
    const std::string directory = ScratchPath("hostile_lines");
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    const std::string heif = directory + "/photo.heic";
    std::filesystem::copy_file(FixturePath("heif/grid_2x2.heic"), heif);
    // A HEIF file under a picture's name, and a real picture to encode.
    const std::string heifNamedPng = directory + "/photo.png";
    std::filesystem::copy_file(heif, heifNamedPng);
    const std::string png = directory + "/picture.png";
    ASSERT_EQ(RunTool("decode " + heif + " " + png).status, 0);
    // The contents are taken before the first line runs, so that the comparison at the end covers
    // the effect of them all.
    const std::vector<unsigned char> heifBytes = ReadBinaryFile(heif);
    const std::vector<unsigned char> pngBytes = ReadBinaryFile(png);

    // The message is a part of standard error and need not be the whole of it.
    struct Case {
        std::string arguments;
        int status;
        std::string message;
    };
    // Status 2 is a command line that is wrong in itself, status 1 one that failed on its files.
    // So --tile 0 gives 2, being outside 16 to 8192, while 17 is within the range and is refused
    // later for being odd. An output that is the input must be noticed through another spelling,
    // "/./photo.png", and also when the name is derived: photo.png decoded as png into its own
    // folder is itself.
    const std::vector<Case> cases = {
        {"decode " + heif, 2, "decode takes INPUT and OUTPUT"},
        {"decode --bogus " + heif + " " + directory + "/a.png", 2, "unknown option --bogus"},
        {"decode " + heif + " " + directory + "/a.png --quality", 2, "option --quality needs a value"},
        {"decode --quality 500 " + heif + " " + directory + "/a.jpg", 2,
         "--quality takes a number from 1 to 100"},
        // Too many digits is a side out of range, not a malformed size.
        {"decode --size 100000x100000 " + heif + " " + directory + "/a.png", 2,
         "--size sides must be 1 to 65535"},
        {"decode --jobs 0 --output-dir " + directory + "/out --format png " + heif, 2,
         "--jobs takes a number from 1 to 4096"},
        {"decode " + heif + " " + directory + "/missing/a.png", 1, "No such file or directory"},
        {"decode --output-dir " + png + " --format png " + heif, 1,
         "the output folder " + png + " cannot be created"},
        {"decode " + directory + " " + directory + "/a.png", 1, "is a folder, not a file"},
        {"decode " + heifNamedPng + " " + heifNamedPng, 1, "is the input"},
        {"decode " + heifNamedPng + " " + directory + "/./photo.png", 1, "is the input"},
        {"decode --output-dir " + directory + " --format png " + heifNamedPng, 1, "is the input"},
        {"encode " + png, 2, "encode takes INPUT and OUTPUT"},
        {"encode --tile 0 " + png + " " + directory + "/a.heic", 2, "--tile takes a number from 16 to 8192"},
        {"encode --tile 17 " + png + " " + directory + "/a.heic", 1, "must be even"},
        {"encode --quality 500 " + png + " " + directory + "/a.heic", 2,
         "--quality takes a number from 0 to 100"},
        // Numbers are read alike by every command: digits only.
        {"encode --quality +50 " + png + " " + directory + "/a.heic", 2,
         "option --quality takes a number from 0 to 100, not '+50'"},
        {"encode --tile x " + png + " " + directory + "/a.heic", 2,
         "option --tile takes a number from 16 to 8192 or auto, not 'x'"},
        {"encode " + png + " " + directory + "/missing/a.heic", 1, "No such file or directory"},
        {"encode " + png + " " + png, 1, "is the input"},
        {"info", 2, "info takes one INPUT"},
        {"info " + directory, 1, "is a folder, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandRun run = RunTool(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // These two files are inputs and outputs at once in some of the lines, so an output opened too
    // early would have emptied them.
    EXPECT_EQ(ReadBinaryFile(heifNamedPng), heifBytes);
    EXPECT_EQ(ReadBinaryFile(png), pngBytes);
    // The names a.png, a.jpg and a.heic are the outputs that the refused lines gave. None may
    // exist, not even as an empty file.
    EXPECT_FALSE(std::filesystem::exists(directory + "/a.png"));
    EXPECT_FALSE(std::filesystem::exists(directory + "/a.jpg"));
    EXPECT_FALSE(std::filesystem::exists(directory + "/a.heic"));
}

TEST(Tool, InfoDescribesTheGrid) {
    const struct {
        const char* grid;
        std::vector<std::string> fields;
        const char* single;
        const char* singleSize;
    } cases[] = {
        {"photo.heic",
         {"\"rows\":3", "\"columns\":4", "\"tile_size\":{\"width\":64,\"height\":64}",
          "\"coded_size\":{\"width\":64,\"height\":64}"},
         "mono.heic",
         "32x32 coded image (hvc1)"},
        {"xiaomi.heic",
         {"\"rows\":4", "\"columns\":6", "\"tile_size\":{\"width\":512,\"height\":512}",
          "\"coded_size\":{\"width\":512,\"height\":512}"},
         "L_exif_xmp_iptc.heic",
         "64x64 coded image (hvc1)"},
    };
    for (const auto& c : cases) {
        if (!HeifSampleThere(c.grid)) {
            continue;
        }
        SCOPED_TRACE(c.grid);
        // The fields are looked for as exact text, so the test also fixes the form of the JSON: no
        // space after a colon or a comma, and width before height.
        const CommandRun json = RunTool("info --json " + HeifSample(c.grid));
        ASSERT_EQ(json.status, 0) << json.err;
        // The table's entry is const, so its fields are copied before those that both grids share
        // are added.
        std::vector<std::string> fields = c.fields;
        fields.insert(fields.end(),
                      {"\"edge_tiles_cut\":true", "\"chroma_format\":\"4:2:0\"", "\"decodable\":true"});
        for (const std::string& field : fields) {
            EXPECT_NE(json.out.find(field), std::string::npos) << field << " in " << json.out;
        }
        const CommandRun text = RunTool("info " + HeifSample(c.single));
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_NE(text.out.find("Exif"), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("XMP"), std::string::npos) << text.out;
        // A single coded image is said to be one, not refused by the grid decoder.
        EXPECT_NE(text.out.find(c.singleSize), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("decodable: yes"), std::string::npos) << text.out;
    }
}

// heif-convert writes monochrome pictures as RGB with equal channels.
Image::RgbImage AsRgb(const Image::RgbImage& image) {
    // Expects one or three channels. A picture of three is returned as it is, so the caller can
    // pass either kind without asking.
    if (image.Channels() == 3) {
        return image;
    }
    Image::RgbImage rgb(image.Width(), image.Height(), 3, image.BitDepth());
    for (uint32_t y = 0; y < image.Height(); ++y) {
        for (uint32_t x = 0; x < image.Width(); ++x) {
            for (int c = 0; c < 3; ++c) {
                // Gray sample x fills the three places from 3 * x: sample 5 goes to 15, 16 and 17.
                rgb.Row(y)[3 * x + static_cast<uint32_t>(c)] = image.Row(y)[x];
            }
        }
    }
    return rgb;
}

// The signal-to-noise ratio of two pictures in decibels, higher for closer ones. Both must have
// the same size, channels and 8 bits per sample: the rows of both are read with the first one's
// length, and each byte counts as a sample. A difference of 1 in every sample gives a mean square
// of 1 and about 48.1 dB.
double Psnr(const Image::RgbImage& a, const Image::RgbImage& b) {
    double sum = 0;
    const std::size_t rowBytes = a.RowBytes();
    for (uint32_t y = 0; y < a.Height(); ++y) {
        const uint8_t* ra = a.Row(y);
        const uint8_t* rb = b.Row(y);
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const double d = double(ra[i]) - double(rb[i]);
            sum += d * d;
        }
    }
    const double mse = sum / (double(rowBytes) * a.Height());
    // Equal pictures have a mean square of 0, and dividing by it would give no usable number, so
    // they get 99, which is above the 40 that the test asks for.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

TEST(Tool, TransformedPngMatchesHeifConvert) {
    if (RunShell("command -v heif-convert").status != 0) {
        GTEST_SKIP() << "heif-convert is not installed";
    }
    // Every rotation, mirror and crop of the fixtures; 200MP.heic is left to the benchmark: its PNG
    // takes too long for a unit test.
    std::vector<std::string> files = {"photo.heic", "grid_2x2.heic", "tile_larger.heic", "single.heic",
                                      "mono.heic",  "yuv422.heic",   "yuv444.heic",      "gbr.heic"};
    // 4 rotations, 3 mirrors and 2 crops make 24 names, such as xform_r90_mv_clap.heic and, with
    // nothing turned, mirrored or cropped, xform_r0_m0.heic.
    for (const char* rotation : {"r0", "r90", "r180", "r270"}) {
        for (const char* mirror : {"m0", "mv", "mh"}) {
            for (const char* crop : {"", "_clap"}) {
                files.push_back(std::string("xform_") + rotation + "_" + mirror + crop + ".heic");
            }
        }
    }
    files.insert(files.end(), {"pug.heic", "xiaomi.heic", "grid_960x640.heic", "empty_icc.heic",
                               "autumn_1440x960.heic", "zPug_3.heic", "L_exif_xmp_iptc.heic"});
    for (const std::string& file : files) {
        if (!HeifSampleThere(file)) {
            continue;
        }
        SCOPED_TRACE(file);
        const std::string input = HeifSample(file);
        const std::string ours = ScratchPath(file + ".ours.png");
        const std::string theirs = ScratchPath(file + ".theirs.png");
        ASSERT_EQ(RunTool("decode " + input + " " + ours).status, 0);
        ASSERT_EQ(RunShell("heif-convert --quiet " + input + " " + theirs).status, 0);
        // With several top-level images heif-convert writes NAME-1.png, NAME-2.png, ...: the primary
        // image is the one of our size that matches best.
        const Image::RgbImage a = AsRgb(Formats::ReadPngFile(ours));
        // Psnr compares bytes, so any other depth would give a number that means nothing.
        ASSERT_EQ(a.BitDepth(), 8);
        std::vector<std::string> candidates{theirs};
        for (int n = 1; n < 10; ++n) {
            // The last four characters, ".png", are cut off and put back behind the number:
            // photo.heic.theirs.png becomes photo.heic.theirs-1.png.
            candidates.push_back(theirs.substr(0, theirs.size() - 4) + "-" + std::to_string(n) + ".png");
        }
        // Below any value that Psnr can give, as that is at least 0 for 8 bits. If no candidate
        // has the right size it stays -1 and the check at the end fails.
        double best = -1;
        for (const std::string& candidate : candidates) {
            if (!std::filesystem::exists(candidate)) {
                continue;
            }
            const Image::RgbImage b = AsRgb(Formats::ReadPngFile(candidate));
            // The size check comes before Psnr because that function relies on it. It also tells a
            // wrong turn by 90 degrees for any picture that is not square.
            if (b.Width() == a.Width() && b.Height() == a.Height() && b.Channels() == a.Channels()) {
                best = std::max(best, Psnr(a, b));
            }
        }
        // 40 dB allows a mean square of about 6.5, or some 2.5 steps of 255 per sample. That
        // leaves room for rounding in the colour conversion, but not for a picture that is
        // mirrored or shifted.
        EXPECT_GE(best, 40.0) << "no heif-convert output of the same size and orientation matches";
    }
}

}  // namespace
}  // namespace Tessellix::Test

namespace Tessellix::Test {
namespace {

// heif-convert's outputs of `input` (NAME.png, or NAME-1.png, NAME-2.png, ... for several images).
std::vector<PngPixels> HeifConvertOutputs(const std::string& input, const std::string& stem) {
    std::vector<PngPixels> outputs;
    if (RunShell("heif-convert --quiet " + input + " " + stem + ".png").status != 0) {
        // The failure is recorded without ending the test, as the fatal ASSERT macros cannot be
        // used in a function that returns a value. The caller then gets an empty list and its own
        // checks fail as well.
        ADD_FAILURE() << "heif-convert failed on " << input;
        return outputs;
    }
    // Number 0 stands for the plain name and 1 to 9 for the numbered ones. Gaps are allowed, since
    // only the files that exist are read.
    for (int n = 0; n < 10; ++n) {
        const std::string path = n == 0 ? stem + ".png" : stem + "-" + std::to_string(n) + ".png";
        if (std::filesystem::exists(path)) {
            outputs.push_back(ReadPngPixels(path));
        }
    }
    return outputs;
}

// Colour and alpha are measured apart, so that an error in the alpha channel cannot be hidden by
// three colour channels that match well.
TEST(Tool, OverlayAndAlphaMatchHeifConvert) {
    if (RunShell("command -v heif-convert").status != 0) {
        GTEST_SKIP() << "heif-convert is not installed";
    }
    const struct {
        const char* file;
        int channels;
    } cases[] = {// heif-convert writes alpha_other_size.heic without its alpha (of half the size).
                 {"overlay.heic", 3},          {"alpha.heic", 4},
                 {"alpha_10bit.heic", 4},      {"alpha_grid.heic", 4},
                 {"overlay_1000x680.heic", 3}, {"with-alpha-512x512.heic", 4},
                 {"blue_alpha.heic", 4}};
    for (const auto& c : cases) {
        if (!HeifSampleThere(c.file)) {
            continue;
        }
        SCOPED_TRACE(c.file);
        const std::string input = HeifSample(c.file);
        const std::string ours = ScratchPath(std::string(c.file) + ".ours.png");
        const CommandRun run = RunTool("decode " + input + " " + ours);
        ASSERT_EQ(run.status, 0) << run.err;
        const PngPixels a = ReadPngPixels(ours);
        ASSERT_EQ(a.channels, c.channels);
        // Both start below the 40 that is asked for, so a file for which heif-convert gave no
        // output with the same number of channels fails.
        double colour = -1;
        double alpha = -1;
        for (const PngPixels& b : HeifConvertOutputs(input, ScratchPath(std::string(c.file) + ".theirs"))) {
            // The output with the best colour is taken for the primary image, and the alpha value
            // comes from that same output. Taking the best of each on its own could combine the
            // colour of one image with the alpha of another.
            if (b.channels == c.channels && ChannelPsnr(a, b, 0, 3) > colour) {
                colour = ChannelPsnr(a, b, 0, 3);
                // A picture without alpha has nothing to compare here, and 99 lets it through the
                // second check below.
                alpha = c.channels == 4 ? ChannelPsnr(a, b, 3, 1) : 99;
            }
        }
        EXPECT_GE(colour, 40.0);
        EXPECT_GE(alpha, 40.0);
    }
}

TEST(Tool, AlphaIsLeftOutOfJpegAndY4mWithOneWarning) {
    for (const auto& pair : std::vector<std::pair<std::string, std::string>>{
             {"alpha_grid", "alpha"}, {"with-alpha-512x512", "blue_alpha"}}) {
        // Only the second file of the pair is asked for; the first is taken to be present with it.
        if (HeifSampleThere(pair.second + ".heic")) {
            SCOPED_TRACE(pair.second);
            ExpectAlphaLeftOut(HeifSample(pair.first + ".heic"), HeifSample(pair.second + ".heic"),
                               pair.second);
        }
    }
}

// Decodes two pictures with alpha in one batch, so that a warning given once per file would show
// up as two. Y4M is then tried with a single picture.
void ExpectAlphaLeftOut(const std::string& first, const std::string& second, const std::string& secondName) {
    const std::string directory = ScratchPath("alpha_jpeg_" + secondName);
    std::filesystem::create_directories(directory);
    const CommandRun batch =
        RunTool("decode --output-dir " + directory + " --format jpg " + first + " " + second);
    ASSERT_EQ(batch.status, 0) << batch.err;
    EXPECT_TRUE(std::filesystem::exists(directory + "/" + secondName + ".jpg"));
    std::size_t warnings = 0;
    // Counts the places where the text occurs. Each search starts one character after the last
    // match, so that the same one is not found again.
    for (std::size_t at = batch.err.find("JPEG cannot hold an alpha channel"); at != std::string::npos;
         at = batch.err.find("JPEG cannot hold an alpha channel", at + 1)) {
        ++warnings;
    }
    EXPECT_EQ(warnings, 1u) << batch.err;
    const CommandRun y4m = RunTool("decode " + second + " " + ScratchPath("ba.y4m"));
    EXPECT_EQ(y4m.status, 0) << y4m.err;
    EXPECT_NE(y4m.err.find("Y4M cannot hold an alpha channel; it is left out"), std::string::npos) << y4m.err;
}

TEST(Tool, DecodesAnyImageItemThumbnailAndAuxiliaryImage) {
    const struct {
        const char* file;
        // The options are put behind the two file names, so each case also shows that decode takes
        // options in that place.
        const char* options;
        uint32_t width, height;
        int bitDepth, colourType;
    } cases[] = {
        {"overlay.heic", "--item 2", 64, 48, 8, 2},
        {"slices_10bit.heic", "--thumbnail", 16, 16, 8, 2},
        {"photo.heic", "--aux depth", 58, 44, 8, 0},
        {"photo.heic", "--aux gainmap", 116, 88, 8, 0},
        {"alpha_other_size.heic", "--aux urn:mpeg:hevc:2015:auxid:1", 32, 24, 8, 0},
        {"alpha_premultiplied.heic", "--item 2", 64, 48, 8, 0},
        {"overlay_1000x680.heic", "--item 1002", 480, 320, 8, 2},
        {"Sony.HIF", "--thumbnail", 1616, 1080, 16, 2},
        {"pug.heic", "--aux depth", 768, 576, 8, 0},
        {"pug.heic", "--aux gainmap", 2016, 1512, 8, 0},
        {"blue_alpha.heic", "--aux urn:mpeg:hevc:2015:auxid:1", 320, 240, 8, 0},
        {"with-alpha-512x512.heic", "--item 2", 512, 512, 8, 0},
    };
    for (const auto& c : cases) {
        if (!HeifSampleThere(c.file)) {
            continue;
        }
        SCOPED_TRACE(std::string(c.file) + " " + c.options);
        // All cases write to this one path, each over the one before. That is why the status is
        // checked with ASSERT: after a failed decode the header read would be that of the previous
        // case.
        const std::string output = ScratchPath("chosen.png");
        const CommandRun run = RunTool("decode " + HeifSample(c.file) + " " + output + " " + c.options);
        ASSERT_EQ(run.status, 0) << run.err;
        const PngHeader header = ReadPngHeader(output);
        EXPECT_EQ(header.width, c.width);
        EXPECT_EQ(header.height, c.height);
        EXPECT_EQ(header.bitDepth, c.bitDepth);
        // Gray, 0, is expected for the depth maps, gain maps and alpha images, so an auxiliary
        // image must not be widened to RGB on its way to the file.
        EXPECT_EQ(header.colourType, c.colourType);
    }
}

TEST(Tool, AuxiliaryAlphaIsTheAlphaChannelOfThePicture) {
    for (const std::string& input :
         SamplePaths({"heif/alpha.heic", "heif/alpha_grid.heic"}, {"heif/with-alpha-512x512.heic"})) {
        SCOPED_TRACE(input);
        ExpectAlphaChannelIsTheAuxiliaryImage(input);
    }
}

// Decodes the picture twice, once whole and once as its alpha image alone, and compares the two.
// The ASSERT macros return from this function only, so the loop that calls it still goes on to the
// next input.
void ExpectAlphaChannelIsTheAuxiliaryImage(const std::string& input) {
    ASSERT_EQ(RunTool("decode " + input + " " + ScratchPath("rgba.png")).status, 0);
    ASSERT_EQ(RunTool("decode --aux alpha " + input + " " + ScratchPath("alpha.png")).status, 0);
    const PngPixels rgba = ReadPngPixels(ScratchPath("rgba.png"));
    const PngPixels alpha = ReadPngPixels(ScratchPath("alpha.png"));
    ASSERT_EQ(rgba.channels, 4);
    ASSERT_EQ(alpha.channels, 1);
    ASSERT_EQ(alpha.width, rgba.width);
    // Looks at every 7th row and every 5th column, about one pixel in 35, which keeps the loop
    // short. The steps differ and neither is a power of two, so the points do not fall on the same
    // place in every coding block.
    for (uint32_t y = 0; y < rgba.height; y += 7) {
        for (uint32_t x = 0; x < rgba.width; x += 5) {
            // The values must be equal, with no tolerance: both files are lossless and come from
            // the same coded image, so any difference is a step that only one of the two ways
            // takes.
            ASSERT_EQ(rgba.At(x, y, 3), alpha.At(x, y, 0)) << x << "," << y;
        }
    }
}

// The widths stand for the images: the wide one is the grid, and its place in the list shows the
// order of the file, first in one sample and last in the other.
TEST(Tool, AllWritesEveryTopLevelImageInFileOrder) {
    const struct {
        const char* file;
        std::vector<uint32_t> widths;  // of the top-level images in file order
    } cases[] = {{"grid_2x2.heic", {96, 48, 48, 48, 48}}, {"grid_960x640.heic", {480, 480, 480, 480, 960}}};
    for (const auto& c : cases) {
        if (!HeifSampleThere(c.file)) {
            continue;
        }
        SCOPED_TRACE(c.file);
        const std::string stem = ScratchPath(std::string("every_") + c.file);
        // The output's name serves as a pattern: with --all, stem.png becomes stem-1.png,
        // stem-2.png and so on, and stem.png itself must not be written.
        const CommandRun run = RunTool("decode --all " + HeifSample(c.file) + " " + stem + ".png");
        ASSERT_EQ(run.status, 0) << run.err;
        for (std::size_t n = 1; n <= c.widths.size(); ++n) {
            // The numbers in the names start at 1 and the list's index at 0, hence n - 1.
            EXPECT_EQ(ReadPngHeader(stem + "-" + std::to_string(n) + ".png").width, c.widths[n - 1]) << n;
        }
        // One number past the last, stem-6.png for five images, must be absent, or the command
        // wrote more images than the file has at its top level.
        EXPECT_FALSE(std::filesystem::exists(stem + "-" + std::to_string(c.widths.size() + 1) + ".png"));
        EXPECT_FALSE(std::filesystem::exists(stem + ".png"));
    }
}

TEST(Tool, ImagesThatCannotBeChosenFailWithTheReason) {
    const struct {
        const char* file;
        const char* options;
        const char* problem;
        // 2 where the options themselves are wrong, which needs no look into the file, and 1 where
        // the file turns out not to have what was asked for.
        int status;
    } cases[] = {
        {"alpha_premultiplied.heic", "--aux depth", "item 1 has no auxiliary image 'depth'", 1},
        {"grid_2x2.heic", "--thumbnail", "has no thumbnail", 1},
        {"grid_2x2.heic", "--item 99999", "item 99999 does not exist", 1},
        {"slices_10bit.heic", "--item 6", "item 6 of type 'Exif' is not an image", 1},
        {"slices_10bit.heic", "--item 2 --all", "--all and --item exclude each other", 2},
        {"slices_10bit.heic", "--item x", "option --item takes a number", 2},
        {"blue_alpha.heic", "--aux depth", "item 1 has no auxiliary image 'depth'", 1},
        {"grid_960x640.heic", "--thumbnail", "has no thumbnail", 1},
        {"grid_960x640.heic", "--item 99999", "item 99999 does not exist", 1},
        {"Sony.HIF", "--item 14", "item 14 of type 'Exif' is not an image", 1},
        {"Sony.HIF", "--item 10 --all", "--all and --item exclude each other", 2},
        {"Sony.HIF", "--item x", "option --item takes a number", 2},
    };
    for (const auto& c : cases) {
        if (!HeifSampleThere(c.file)) {
            continue;
        }
        SCOPED_TRACE(std::string(c.file) + " " + c.options);
        const std::string output = ScratchPath("refused.png");
        // The path is shared by all the cases and the last check wants it absent, so a file from
        // an earlier run is removed first.
        std::filesystem::remove(output);
        const CommandRun run = RunTool("decode " + HeifSample(c.file) + " " + output + " " + c.options);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.problem), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

}  // namespace
}  // namespace Tessellix::Test
