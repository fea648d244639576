// The picture readers name the input as the caller calls it: standard input, spooled to a
// temporary file, is "standard input" in every message, whichever reader fails and wherever.
#include "App/Formats/InputPicture.h"

#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Formats/JpegWriter.h"
#include "App/Formats/PngWriter.h"
#include "App/Image/ImageError.h"
#include "tests/App/Image/ImageTestSupport.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Formats {
namespace {

namespace Fixtures = Image::Fixtures;

// The file of a good picture cut after `keep` bytes, or with the byte at `flip` inverted.
void WriteDamaged(const std::string& path, bool jpeg, std::size_t keep, std::size_t flip = SIZE_MAX) {
    const Image::RgbImage picture = Fixtures::GradientImage(64, 48, 3, 8);
    if (jpeg) {
        WriteJpegFile(picture, path);
    } else {
        WritePngFile(picture, path);
    }
    std::vector<unsigned char> bytes = ::Tessellix::Test::ReadBinaryFile(path);
    bytes.resize(std::min(keep, bytes.size()));
    if (flip < bytes.size()) {
        bytes[flip] ^= 0xff;
    }
    Fixtures::WriteTextFile(path, std::string(bytes.begin(), bytes.end()));
}

TEST(InputPicture, EveryReadersMessageNamesTheInputAsItIsCalled) {
    const std::string path = Fixtures::TempPath("spooled-input");
    const struct {
        const char* name;
        std::function<void()> write;  // nothing written: the file is missing
        const char* message;          // after "standard input: "
    } cases[] = {
        {"missing", nullptr, "cannot open: No such file or directory"},
        {"empty", [&] { Fixtures::WriteTextFile(path, ""); }, "not a PNG, JPEG or Y4M file (it is empty)"},
        {"PNG cut in a chunk", [&] { WriteDamaged(path, false, 60); },
         "cannot read PNG: its 'IDAT' chunk claims"},
        {"PNG with a damaged chunk type", [&] { WriteDamaged(path, false, SIZE_MAX, 39); },
         "cannot read PNG: "},
        {"PNG of a huge size", [&] { WriteDamaged(path, false, SIZE_MAX, 17); }, "cannot read PNG: "},
        {"JPEG cut short", [&] { WriteDamaged(path, true, 400); }, "cannot read JPEG: "},
        {"Y4M cut short", [&] { Fixtures::WriteTextFile(path, "YUV4MPEG2 W4 H4 C420\nFRAME\nabc"); },
         "cannot read Y4M: the frame is cut short (3 of its 24 bytes)"},
        {"Y4M of no width", [&] { Fixtures::WriteTextFile(path, "YUV4MPEG2 W0 H4 C420\nFRAME\n"); },
         "cannot read Y4M: bad width '0'"},
        {"Y4M too large", [&] { Fixtures::WriteTextFile(path, "YUV4MPEG2 W100000 H100000 C420\nFRAME\n"); },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(path.c_str());
        if (c.write) {
            c.write();
        }
        try {
            ReadInputPicture(path, {}, "standard input");
            ADD_FAILURE() << "read";
        } catch (const Image::ImageError& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.rfind(std::string("standard input: ") + c.message, 0), 0u) << message;
            EXPECT_EQ(message.find(path), std::string::npos) << message;
        }
    }
    ::unlink(path.c_str());
}

}  // namespace
}  // namespace Tessellix::Formats
