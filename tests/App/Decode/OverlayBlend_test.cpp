// An overlay of a photo and a photo with alpha (tests/data overlay_alpha.heic): the layer with alpha
// is blended over the canvas, matching a blend computed here from the layers decoded alone (their
// RGB and alpha, "over" on straight colour) and libheif's heif-convert (run as a black box).
#include <cmath>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/Support/CommandRun.h"
#include "tests/Support/PngPixels.h"
#include "tests/Support/TestData.h"

namespace Tessellix {
namespace {

using Tessellix::Test::CommandRun;
using Tessellix::Test::PngPixels;
using Tessellix::Test::ReadPngPixels;
using Tessellix::Test::RunTool;
using Tessellix::Test::ScratchPath;

PngPixels Decoded(const std::string& options, const std::string& path, const std::string& name) {
    const std::string output = ScratchPath(name);
    const CommandRun run = RunTool("decode " + options + " " + path + " " + output);
    EXPECT_EQ(run.status, 0) << run.err;
    return ReadPngPixels(output);
}

TEST(OverlayBlend, ALayerWithAlphaIsBlendedOverWhatLiesBelow) {
    const std::string path = Tessellix::Test::FixturePath("heif/overlay_alpha.heic");
    const PngPixels overlay = Decoded("", path, "overlay.png");
    const PngPixels first = Decoded("--item 2", path, "layer2.png");
    const PngPixels second = Decoded("--item 3", path, "layer3.png");
    ASSERT_EQ(overlay.channels, 3);
    ASSERT_EQ(second.channels, 4);
    // The canvas (120x80) filled with 65535 32768 0, item 2 at 8,8, item 3 (with alpha) at 70,40.
    PngPixels reference = overlay;
    const double fill[3] = {255.0, 32768.0 / 65535.0 * 255.0, 0.0};
    for (uint32_t y = 0; y < reference.height; ++y) {
        for (uint32_t x = 0; x < reference.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                double value = fill[c];
                if (x >= 8 && y >= 8 && x - 8 < first.width && y - 8 < first.height) {
                    value = first.At(x - 8, y - 8, c);
                }
                if (x >= 70 && y >= 40 && x - 70 < second.width && y - 40 < second.height) {
                    const double a = second.At(x - 70, y - 40, 3) / 255.0;
                    value = a * second.At(x - 70, y - 40, c) + (1 - a) * value;
                }
                reference.samples[(std::size_t(y) * reference.width + x) * 3 + std::size_t(c)] =
                    static_cast<uint16_t>(std::lround(value));
            }
        }
    }
    EXPECT_GE(Tessellix::Test::ChannelPsnr(overlay, reference, 0, 3), 50.0);

    if (std::system("command -v heif-convert >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "heif-convert is not installed";
    }
    const std::string theirs = ScratchPath("overlay-heif-convert.png");
    ASSERT_EQ(Tessellix::Test::RunShell("heif-convert --quiet " + path + " " + theirs).status, 0);
    EXPECT_GE(Tessellix::Test::ChannelPsnr(overlay, ReadPngPixels(theirs), 0, 3), 45.0);
}

}  // namespace
}  // namespace Tessellix
