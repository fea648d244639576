// Every edit of a photo with a gain map (rotations, mirrors, a crop) carries the gain map with the
// picture: the gain map the tool writes into the Ultra HDR JPEG of the edited file is the original
// one's turned, mirrored or cut as the picture is, on the encoder's own ISO 'tmap' file (whose
// gain map is a 'tmap' input alone, beside Apple's form), the iOS 18 ISO file (a 'tmap' over the
// primary, its gain map also Apple's auxiliary image), a 'tmap' primary with transforms of its own
// (an edit of what it shows) and pug.heic (Apple's alone). A 'tmap' item's size follows its base
// image's.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/GainMap/UltraHdrJpegReader.h"
#include "App/Heif/HeifFile.h"
#include "App/Pixels/Transforms.h"
#include "tests/Support/CommandRun.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Edit {
namespace {

struct EditCase {
    const char* name;
    std::string arguments;
    Image::DisplayTransform transform;  // what the edit does to the picture as shown
    Image::DisplayTransform wrong;      // another of the same shape, for a gain map that stayed behind
    bool crop = false;                  // the middle half of each side, as shown
};

Image::DisplayTransform Turn(int anticlockwise) {
    Image::DisplayTransform transform;
    transform.kind = Image::DisplayTransform::Turn;
    transform.rotation = anticlockwise;
    return transform;
}

Image::DisplayTransform Mirror(int axis) {
    Image::DisplayTransform transform;
    transform.kind = Image::DisplayTransform::Mirror;
    transform.mirrorAxis = axis;
    return transform;
}

// The part of `image` that the fraction [left, right) x [top, bottom) of it holds.
Image::RgbImage Part(const Image::RgbImage& image, double left, double top, double right, double bottom) {
    const uint32_t x0 = uint32_t(left * image.Width()), y0 = uint32_t(top * image.Height());
    const uint32_t width = uint32_t(right * image.Width()) - x0,
                   height = uint32_t(bottom * image.Height()) - y0;
    Image::RgbImage part(width, height, image.Channels(), 8);
    for (uint32_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < part.RowBytes(); ++x) {
            part.Row(y)[x] = image.Row(y0 + y)[x0 * image.Channels() + x];
        }
    }
    return part;
}

// Over the part both cover (a crop's gain map is cut at its own samples: its sides may differ by one).
double MeanDifference(const Image::RgbImage& a, const Image::RgbImage& b) {
    const uint32_t width = std::min(a.Width(), b.Width()), height = std::min(a.Height(), b.Height());
    double sum = 0;
    for (uint32_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < std::size_t(width) * a.Channels(); ++x) {
            sum += std::abs(int(a.Row(y)[x]) - int(b.Row(y)[x]));
        }
    }
    return sum / (double(height) * width * a.Channels());
}

std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

class GainMapEditTest : public testing::TestWithParam<std::string> {
protected:
    void TearDown() override {
        for (const std::string& path : {m_before, m_edited, m_after}) {
            ::unlink(path.c_str());
        }
    }
    std::string m_before = ::Tessellix::Test::ScratchPath("gain-map-edit-before.jpg");
    std::string m_edited = ::Tessellix::Test::ScratchPath("gain-map-edit.heic");
    std::string m_after = ::Tessellix::Test::ScratchPath("gain-map-edit-after.jpg");
};

TEST_P(GainMapEditTest, GainMapFollowsEveryEdit) {
    const std::string photo = ::Tessellix::Test::HeifSample(GetParam());
    ASSERT_EQ(::Tessellix::Test::RunTool("decode -q " + Quoted(photo) + " " + Quoted(m_before)).status, 0);
    const std::optional<GainMap::JpegGainMap> before = GainMap::ReadJpegGainMap(m_before);
    ASSERT_TRUE(before);
    const std::vector<EditCase> cases = {
        {"rotate 90", "--rotate 90", Turn(270), Turn(90)},
        {"rotate 180", "--rotate 180", Turn(180), Turn(0)},
        {"rotate 270", "--rotate 270", Turn(90), Turn(270)},
        {"mirror horizontal", "--mirror horizontal", Mirror(1), Mirror(0)},
        {"mirror vertical", "--mirror vertical", Mirror(0), Mirror(1)},
        {"crop", "", {}, {}, true},
    };
    for (EditCase edit : cases) {
        SCOPED_TRACE(edit.name);
        if (edit.crop) {
            const Heif::HeifFile file(photo);
            // The picture as shown: the gain map's shape scaled up by its side ratio.
            const double ratio = double(before->picture.Width()) / before->picture.Height();
            const std::optional<Heif::HeifImageSize>& ispe =
                file.Item(file.Model().primaryId).properties.ispe;
            const bool turned = (ispe->width > ispe->height) != (ratio > 1);
            const uint32_t width = turned ? ispe->height : ispe->width,
                           height = turned ? ispe->width : ispe->height;
            edit.arguments = "--round --crop " + std::to_string(width / 2) + "x" +
                             std::to_string(height / 2) + "+" + std::to_string(width / 4) + "+" +
                             std::to_string(height / 4);
        }
        ASSERT_EQ(::Tessellix::Test::RunTool("edit " + edit.arguments + " " + Quoted(photo) + " " +
                                             Quoted(m_edited))
                      .status,
                  0);
        ASSERT_EQ(::Tessellix::Test::RunTool("decode -q " + Quoted(m_edited) + " " + Quoted(m_after)).status,
                  0);
        const std::optional<GainMap::JpegGainMap> after = GainMap::ReadJpegGainMap(m_after);
        ASSERT_TRUE(after);
        const Image::RgbImage expected = edit.crop ? Part(before->picture, 0.25, 0.25, 0.75, 0.75)
                                                   : Pixels::ApplyTransform(before->picture, edit.transform);
        ASSERT_NEAR(double(after->picture.Width()), double(expected.Width()), edit.crop ? 1.0 : 0.0);
        ASSERT_NEAR(double(after->picture.Height()), double(expected.Height()), edit.crop ? 1.0 : 0.0);
        // The gain map is coded once more as JPEG, on other block edges when it is turned: what
        // shows that it follows the picture is that it is far nearer the right picture than the wrong.
        const Image::RgbImage wrong = edit.crop ? Part(before->picture, 0.2, 0.3, 0.7, 0.8)
                                                : Pixels::ApplyTransform(before->picture, edit.wrong);
        const double right = MeanDifference(after->picture, expected),
                     other = MeanDifference(after->picture, wrong);
        EXPECT_LT(right, 3.0);
        EXPECT_LT(right * 3, other) << "differs by " << right << " from the right picture, " << other
                                    << " from the wrong one";

        const Heif::HeifFile edited(m_edited);
        for (const Heif::ItemId id : edited.Model().itemOrder) {
            const Heif::HeifItem& item = edited.Item(id);
            if (item.type == "tmap") {
                const Heif::HeifItem& base = edited.Item(edited.References(id, "dimg").at(0));
                const Pixels::PictureSize shown = Pixels::DisplaySize(
                    base.properties.ispe->width, base.properties.ispe->height, base.properties.transforms);
                EXPECT_EQ(item.properties.ispe->width, shown.width);
                EXPECT_EQ(item.properties.ispe->height, shown.height);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Photos, GainMapEditTest,
                         testing::ValuesIn(::Tessellix::Test::AvailableCases(
                             std::vector<std::string>{"encoded_gainmap_iso.heic", "gainmap_iso_turned.heic",
                                                      "yuv420_image_with_yuv400_gainmap.heic", "pug.heic"},
                             [](const std::string& name) { return "heif/" + name; })));

}  // namespace
}  // namespace Tessellix::Edit
