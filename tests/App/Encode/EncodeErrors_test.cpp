// What `tessellix encode` says about an input it cannot take, or takes with a loss: one line that
// names the file once ("tessellix: FILE: what went wrong"), standard input by that name.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Formats/PngWriter.h"
#include "App/Formats/Y4mWriter.h"
#include "tests/App/Image/ImageTestSupport.h"
#include "tests/Support/CommandRun.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Encode {
namespace {

namespace Fixtures = Image::Fixtures;

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    if (!bytes.empty()) {  // an empty vector's data() may be null, which fwrite must not get
        std::fwrite(bytes.data(), 1, bytes.size(), file);
    }
    std::fclose(file);
}

void WriteText(const std::string& path, const std::string& text) {
    WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// The first `keep` bytes of a PNG of a picture.
void WriteCutPng(const std::string& path, std::size_t keep) {
    Formats::WritePngFile(Fixtures::GradientImage(64, 48, 3, 8), path);
    std::vector<unsigned char> bytes = ::Tessellix::Test::ReadBinaryFile(path);
    bytes.resize(keep);
    WriteBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// A 16-bit RGBA picture whose colour samples are 12-bit values scaled up (12 bits keep them) and
// whose alpha samples are not.
void WriteRgbaRoundedInAlphaOnly(const std::string& path) {
    Image::RgbImage picture(16, 8, 4, 16);
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            uint16_t* pixel = picture.Row16(y) + 4 * x;
            for (int c = 0; c < 3; ++c) {
                const uint32_t coded = (x * 200 + y * 30 + c * 7) % 4096;
                pixel[c] = static_cast<uint16_t>((coded * 65535 + 2047) / 4095);
            }
            pixel[3] = static_cast<uint16_t>(x * 4000 + y + 1);
        }
    }
    Formats::WritePngFile(picture, path);
}

// How often `what` occurs in `text`.
std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
        ++count;
    }
    return count;
}

struct ErrorCase {
    const char* name;
    std::function<void(const std::string&)> writeInput;  // nothing written: the file is missing
    bool fromStandardInput;
    const char* options;
    int status;
    // The line on standard error, FILE standing for the input's name; a line that goes on with
    // what a library says is given up to there.
    const char* line;
    bool whole;  // `line` is the whole line, not its beginning
    bool outputIsInput = false;
};

TEST(EncodeErrors, OneLineNamingTheInputOnce) {
    const std::string input = ::Tessellix::Test::ScratchPath("encode-error-input");
    const std::string output = ::Tessellix::Test::ScratchPath("encode-error-output.heic");
    const auto y4m = [](const std::string& text) {
        return [=](const std::string& path) { WriteText(path, text); };
    };
    const ErrorCase cases[] = {
        {"missing", nullptr, false, "", 1, "tessellix: FILE: cannot open: No such file or directory", true},
        {"empty", y4m(""), false, "", 1, "tessellix: FILE: not a PNG, JPEG or Y4M file (it is empty)", true},
        {"another format", y4m("hello\n"), false, "", 1, "tessellix: FILE: not a PNG, JPEG or Y4M file",
         true},
        {"PNG cut short", [](const std::string& path) { WriteCutPng(path, 100); }, false, "", 1,
         "tessellix: FILE: cannot read PNG: ", false},
        {"PNG cut short on standard input", [](const std::string& path) { WriteCutPng(path, 100); }, true, "",
         1, "tessellix: standard input: cannot read PNG: ", false},
        {"JPEG cut short",
         [](const std::string& path) {
             WriteBytes(path, {0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 'J', 'F', 'I', 'F',
                               0,    1,    1,    0,    0,    1,    0,   1,   0,   0});
         },
         false, "", 1, "tessellix: FILE: cannot read JPEG: ", false},
        {"Y4M frame cut short", y4m("YUV4MPEG2 W4 H4 C420\nFRAME\nabc"), false, "", 1,
         "tessellix: FILE: cannot read Y4M: the frame is cut short (3 of its 24 bytes)", true},
        {"Y4M in another chroma layout", y4m("YUV4MPEG2 W2 H2 C444\nFRAME\n" + std::string(12, '\x80')),
         false, "--chroma 420", 1,
         "tessellix: FILE: a Y4M picture is coded in its own chroma layout (4:4:4), not --chroma 420", true},
        {"Y4M in another chroma layout on standard input",
         y4m("YUV4MPEG2 W2 H2 C444\nFRAME\n" + std::string(12, '\x80')), true, "--chroma 420", 1,
         "tessellix: standard input: a Y4M picture is coded in its own chroma layout (4:4:4), not --chroma "
         "420",
         true},
        {"Y4M in a chroma layout HEVC has not",
         y4m("YUV4MPEG2 W4 H2 C411\nFRAME\n" + std::string(12, '\x80')), false, "", 1,
         "tessellix: FILE: the encoder takes 4:0:0, 4:2:0, 4:2:2 and 4:4:4 Y4M pictures, not 4:1:1 of 8 bits",
         true},
        {"the output is the input", [](const std::string& path) { WriteText(path, "anything"); }, false, "",
         1, "tessellix: FILE: the output FILE is the input itself; choose another output", true, true},
        // Coded, but not as it was: said once, and the file is written.
        {"16-bit samples rounded for lossless coding",
         [](const std::string& path) { Formats::WritePngFile(Fixtures::GradientImage(32, 16, 3, 16), path); },
         false, "--lossless", 0,
         "tessellix: warning: FILE: its 16-bit samples are rounded to 12 bits; the rounded samples are kept "
         "without loss",
         true},
        {"16-bit alpha rounded, the colour on 12-bit values", WriteRgbaRoundedInAlphaOnly, false,
         "--lossless", 0,
         "tessellix: warning: FILE: its 16-bit samples are rounded to 12 bits; the rounded samples are kept "
         "without loss",
         true},
        {"lossless coding of subsampled colour",
         [](const std::string& path) { Formats::WritePngFile(Fixtures::GradientImage(32, 16, 3, 8), path); },
         false, "--lossless --chroma 420", 0,
         "tessellix: warning: FILE: --chroma 420 halves the colour planes, so its colours are not kept "
         "exactly; "
         "--chroma 444 keeps them",
         true},
        {"16-bit samples rounded, on standard input",
         [](const std::string& path) { Formats::WritePngFile(Fixtures::GradientImage(32, 16, 1, 16), path); },
         true, "--lossless --depth 10", 0,
         "tessellix: warning: standard input: its 16-bit samples are rounded to 10 bits; the rounded samples "
         "are kept without loss",
         true},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(input.c_str());
        std::remove(output.c_str());
        if (c.writeInput) {
            c.writeInput(input);
        }
        const std::string& to = c.outputIsInput ? input : output;
        const std::string files =
            c.fromStandardInput ? "- '" + to + "' < '" + input + "'" : "'" + input + "' '" + to + "'";
        const ::Tessellix::Test::CommandRun run =
            ::Tessellix::Test::RunTool("encode " + files + " " + c.options);
        EXPECT_EQ(run.status, c.status) << run.err;
        std::string expected = c.line;
        const std::size_t names = Occurrences(expected, "FILE");
        for (std::size_t at = expected.find("FILE"); at != std::string::npos; at = expected.find("FILE")) {
            expected.replace(at, 4, input);
        }
        const std::string firstLine = run.err.substr(0, run.err.find('\n'));
        if (c.whole) {
            EXPECT_EQ(firstLine, expected);
        } else {
            EXPECT_EQ(firstLine.substr(0, expected.size()), expected) << firstLine;
        }
        // One line, the file named once (as the output too when it is the output) and no temporary
        // copy of standard input named.
        EXPECT_EQ(Occurrences(run.err, "\n"), 1u) << run.err;
        EXPECT_EQ(Occurrences(run.err, c.fromStandardInput ? "standard input" : input),
                  c.fromStandardInput ? 1u : names)
            << run.err;
        EXPECT_EQ(Occurrences(run.err, "/"), names * Occurrences(input, "/")) << run.err;
        if (c.status == 0) {
            EXPECT_NE(run.out.find(output), std::string::npos) << run.out;
        }
    }
    std::remove(input.c_str());
    std::remove(output.c_str());
}

}  // namespace
}  // namespace Tessellix::Encode
