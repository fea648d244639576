// `tessellix thumbnail` as a file manager's thumbnailer runs it: PNG at most SIZE on the longest side,
// never enlarged, turned as shown, labelled for the thumbnail cache, one line and no file on failure.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Support/CommandRun.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Test {
namespace {

namespace fs = std::filesystem;

const std::string kSample = std::string(TESSELLIX_SOURCE_DIR) + "/samples/sample_grid.heic";  // 1280x853

struct PngFacts {
    uint32_t width = 0;
    uint32_t height = 0;
    std::map<std::string, std::string> texts;  // 'tEXt' chunks by keyword
};

uint32_t BigEndian32(const std::vector<unsigned char>& bytes, std::size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
           bytes[at + 3];
}

PngFacts ReadPngFacts(const std::string& path) {
    const std::vector<unsigned char> bytes = ReadBinaryFile(path);
    PngFacts facts;
    if (bytes.size() < 33 || std::string(bytes.begin() + 1, bytes.begin() + 4) != "PNG") {
        ADD_FAILURE() << path << " is not a PNG file";
        return facts;
    }
    facts.width = BigEndian32(bytes, 16);
    facts.height = BigEndian32(bytes, 20);
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const uint32_t size = BigEndian32(bytes, at);
        const std::string type(bytes.begin() + at + 4, bytes.begin() + at + 8);
        if (at + 12 + uint64_t(size) > bytes.size()) {
            break;
        }
        if (type == "tEXt") {
            const std::string data(bytes.begin() + at + 8, bytes.begin() + at + 8 + size);
            const std::size_t nul = data.find('\0');
            facts.texts[data.substr(0, nul)] = nul == std::string::npos ? "" : data.substr(nul + 1);
        }
        at += 12 + size;
    }
    return facts;
}

std::string Quote(const std::string& path) {
    return "'" + path + "'";
}

std::string ModificationTime(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return std::to_string(static_cast<long long>(status.st_mtime));
}

TEST(ThumbnailCommand, TheLongestSideIsAtMostTheSizeAndSmallerPicturesKeepTheirs) {
    struct Case {
        std::string options;
        uint32_t width;
        uint32_t height;
    };
    const std::vector<Case> cases = {
        {"", 256, 171},            // the default size
        {"-s 128", 128, 85},       // the short form
        {"--size=640", 640, 427},  // the long form
        {"-s 100x40", 60, 40},     // a box: the picture fits inside it
        {"-s 1280", 1280, 853},    // exactly the picture's size
        {"-s 4000", 1280, 853},    // never enlarged
        {"-s 1", 1, 1},            // the smallest
    };
    for (const Case& test : cases) {
        const std::string output = ScratchPath("size.png");
        fs::remove(output);
        const CommandRun run =
            RunTool("thumbnail " + test.options + " " + Quote(kSample) + " " + Quote(output));
        ASSERT_EQ(run.status, 0) << test.options << ": " << run.err;
        EXPECT_EQ(run.err, "") << test.options;
        const PngFacts facts = ReadPngFacts(output);
        EXPECT_EQ(facts.width, test.width) << test.options;
        EXPECT_EQ(facts.height, test.height) << test.options;
        EXPECT_TRUE(facts.texts.empty()) << test.options << ": nothing asked for a label";
    }
}

// The PSNR (dB) of two pictures of the same size, by FFmpeg; 0 when it cannot tell.
double Psnr(const std::string& a, const std::string& b) {
    const CommandRun run =
        RunShell("ffmpeg -v error -i " + Quote(a) + " -i " + Quote(b) +
                 " -lavfi psnr=stats_file=- -f null - | sed -n 's/.*psnr_avg:\\([0-9.inf]*\\).*/\\1/p'");
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out.rfind("inf", 0) == 0 ? 1000.0 : std::atof(run.out.c_str());
}

// A preview starts with exact area averaging of the coded samples; it stays within sight of the picture that
// decode --size makes with every pixel converted first. Saturated colour bars (the sample) are the
// worst case, as their edges average as YUV rather than as RGB; a photo differs far less.
TEST(ThumbnailCommand, ThePreviewIsThePictureDecodeSizeMakes) {
    struct Case {
        std::string file;
        double atLeastDb;
    };
    std::vector<Case> cases = {{kSample, 36.0}};
    if (TestDataAvailable()) {
        cases.push_back({TestDataPath("heif/pug.heic"), 50.0});
        cases.push_back({TestDataPath("heif/xiaomi.heic"), 50.0});
    }
    for (const Case& test : cases) {
        const std::string preview = ScratchPath("preview.png");
        const std::string scaled = ScratchPath("scaled.png");
        fs::remove(preview);
        fs::remove(scaled);
        ASSERT_EQ(RunTool("thumbnail -s 128 " + Quote(test.file) + " " + Quote(preview)).status, 0);
        ASSERT_EQ(RunTool("decode --size 128x128 " + Quote(test.file) + " " + Quote(scaled)).status, 0);
        EXPECT_GE(Psnr(preview, scaled), test.atLeastDb) << test.file;
    }
}

// AVIF photos take the same way (the desktop entry names image/avif too).
TEST(ThumbnailCommand, AvifPhotosToo) {
    if (RunShell("command -v avifenc").status != 0) {
        GTEST_SKIP() << "avifenc (Debian libavif-bin) is not installed";
    }
    const std::string png = ScratchPath("for-avif.png");
    const std::string avif = ScratchPath("photo.avif");
    ASSERT_EQ(RunTool("decode " + Quote(kSample) + " " + Quote(png)).status, 0);
    ASSERT_EQ(RunShell("avifenc -s 10 " + Quote(png) + " " + Quote(avif)).status, 0);
    const std::string output = ScratchPath("avif-preview.png");
    const CommandRun run = RunTool("thumbnail -s 64 " + Quote(avif) + " " + Quote(output));
    ASSERT_EQ(run.status, 0) << run.err;
    const PngFacts facts = ReadPngFacts(output);
    EXPECT_EQ(facts.width, 64u);
    EXPECT_EQ(facts.height, 43u);
}

TEST(ThumbnailCommand, ThePreviewIsTurnedAsThePictureIsShown) {
    const std::string turned = ScratchPath("turned.heic");
    const CommandRun edit = RunTool("edit " + Quote(kSample) + " " + Quote(turned) + " --rotate 90");
    ASSERT_EQ(edit.status, 0) << edit.err;
    const std::string output = ScratchPath("turned.png");
    const CommandRun run = RunTool("thumbnail -s 200 " + Quote(turned) + " " + Quote(output));
    ASSERT_EQ(run.status, 0) << run.err;
    const PngFacts facts = ReadPngFacts(output);
    EXPECT_EQ(facts.width, 133u);
    EXPECT_EQ(facts.height, 200u);
}

TEST(ThumbnailCommand, LabelsTellTheCacheWhichFileAndVersionThePreviewIsOf) {
    const std::string output = ScratchPath("labelled");  // a thumbnailer's output often has no suffix
    CommandRun run =
        RunTool("thumbnail --uri 'file:///photos/a b.heic' " + Quote(kSample) + " " + Quote(output));
    ASSERT_EQ(run.status, 0) << run.err;
    PngFacts facts = ReadPngFacts(output);
    EXPECT_EQ(facts.texts["Thumb::URI"], "file:///photos/a%20b.heic") << "kept as a URI, in ASCII";
    EXPECT_EQ(facts.texts["Thumb::MTime"], ModificationTime(kSample)) << "the input's, when not given";

    fs::remove(output);
    run =
        RunTool("thumbnail --uri file:///a.heic --mtime 1700000000 " + Quote(kSample) + " " + Quote(output));
    ASSERT_EQ(run.status, 0) << run.err;
    facts = ReadPngFacts(output);
    EXPECT_EQ(facts.texts["Thumb::MTime"], "1700000000");

    // A batch labels each preview with its own input.
    const std::string folder = ScratchPath("batch");
    const std::string second = ScratchPath("second copy.heic");
    fs::copy_file(kSample, second, fs::copy_options::overwrite_existing);
    run = RunTool("thumbnail -q -o " + Quote(folder) + " " + Quote(kSample) + " " + Quote(second));
    ASSERT_EQ(run.status, 0) << run.err;
    facts = ReadPngFacts(folder + "/second copy.png");
    EXPECT_EQ(facts.width, 256u);
    const std::string absolute = fs::absolute(second).lexically_normal().string();
    const std::size_t space = absolute.find(' ');
    ASSERT_NE(space, std::string::npos);
    EXPECT_EQ(facts.texts["Thumb::URI"],
              "file://" + absolute.substr(0, space) + "%20" + absolute.substr(space + 1));
    EXPECT_EQ(facts.texts["Thumb::MTime"], ModificationTime(second));
    EXPECT_EQ(ReadPngFacts(folder + "/sample_grid.png").texts["Thumb::URI"], "file://" + kSample);
}

TEST(ThumbnailCommand, FailuresAreOneLineAndLeaveNoFile) {
    const std::string garbage = ScratchPath("garbage.heic");
    {
        std::vector<unsigned char> bytes = ReadBinaryFile(kSample);
        bytes.resize(bytes.size() / 2);
        FILE* file = std::fopen(garbage.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    const std::string output = ScratchPath("failed.png");
    const CommandRun cut = RunTool("thumbnail " + Quote(garbage) + " " + Quote(output));
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err.rfind("tessellix: " + garbage + ": ", 0), 0u) << cut.err;
    EXPECT_EQ(cut.err.find('\n'), cut.err.size() - 1) << cut.err;
    EXPECT_FALSE(fs::exists(output));

    struct Usage {
        std::string options;
        std::string says;
    };
    for (const Usage& usage : std::vector<Usage>{
             {"-s 0", "--size"},
             {"-s big", "--size"},
             {"--mtime -1", "--mtime"},
             {"--uri ''", "--uri"},
             {"-o " + Quote(ScratchPath("dir")) + " --uri file:///a", "--uri"},
         }) {
        const CommandRun run =
            RunTool("thumbnail " + usage.options + " " + Quote(kSample) + " " + Quote(output));
        EXPECT_EQ(run.status, 2) << usage.options << ": " << run.err;
        EXPECT_NE(run.err.find(usage.says), std::string::npos) << usage.options << ": " << run.err;
        EXPECT_FALSE(fs::exists(output)) << usage.options;
    }
}

TEST(ThumbnailCommand, ACameraFilesOwnThumbnailServesWhenLargeEnough) {
    // Sony.HIF: an 8640x5760 photo with a 1616x1080 thumbnail; a preview from either is 256x171 or
    // so, but only the thumbnail is quick to decode, and its picture matches decode --size's. The
    // fixture: a 2048x1536 grid with a 256x192 thumbnail.
    for (const std::string& camera : SamplePaths({"heif/large_grid.heic"}, {"heif/Sony.HIF"})) {
        SCOPED_TRACE(camera);
        const std::string preview = ScratchPath("camera.png");
        const std::string scaled = ScratchPath("camera-decoded.png");
        ASSERT_EQ(RunTool("thumbnail " + Quote(camera) + " " + Quote(preview)).status, 0);
        ASSERT_EQ(RunTool("decode --size 256x256 " + Quote(camera) + " " + Quote(scaled)).status, 0);
        EXPECT_EQ(Md5Hex(ReadBinaryFile(preview).data(), ReadBinaryFile(preview).size()),
                  Md5Hex(ReadBinaryFile(scaled).data(), ReadBinaryFile(scaled).size()));
    }
}

}  // namespace
}  // namespace Tessellix::Test
