// A gain map follows its photo through every display transform and scaling: a patch of the gain
// map lands over the same part of the picture as the photo's patch, and Apple's samples are put in
// the ISO form on the way.
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Decode/GainMapOutput.h"
#include "App/GainMap/AppleGainMap.h"
#include "App/Pixels/Transforms.h"
#include "Host/Video.h"

namespace Tessellix::Decode {
namespace {

constexpr uint32_t kPhotoWidth = 96, kPhotoHeight = 64;

// A grey picture with a patch of 200 over the same part of the scene at any size: x below 3/8 of
// the width, y below 1/4 of the height (a corner that no turn maps onto itself).
bool InPatch(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    return x * 8 < width * 3 && y * 4 < height;
}

boost::intrusive_ptr<Quillo::Proc::IDataVideo> Grey(uint32_t width, uint32_t height) {
    Quillo::FrameInfo info;
    info.width = width;
    info.height = height;
    const auto picture = Quillo::Proc::DataVideoFF::Create(AV_PIX_FMT_GRAY8, info, nullptr);
    uint8_t* data = picture->GetWritablePlaneData(0);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            data[y * picture->GetLineSize(0) + x] = InPatch(x, y, width, height) ? 200 : 10;
        }
    }
    return picture;
}

Image::RgbImage GreyImage(uint32_t width, uint32_t height) {
    Image::RgbImage image(width, height, 1, 8);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            image.Row(y)[x] = InPatch(x, y, width, height) ? 200 : 10;
        }
    }
    return image;
}

DecodedGainMap HalfSizeGainMap(GainMap::GainMapKind kind = GainMap::GainMapKind::Iso) {
    DecodedGainMap gainMap;
    gainMap.description.kind = kind;
    gainMap.description.appleHeadroom = 4;
    gainMap.picture.picture = Grey(kPhotoWidth / 2, kPhotoHeight / 2);
    return gainMap;
}

Heif::HeifTransform Rotation(int degrees) {
    Heif::HeifTransform transform;
    transform.kind = Heif::HeifTransform::Turn;
    transform.rotation = degrees;
    return transform;
}
Heif::HeifTransform Mirror(int axis) {
    Heif::HeifTransform transform;
    transform.kind = Heif::HeifTransform::Mirror;
    transform.mirrorAxis = axis;
    return transform;
}
// A window of width x height moved right by dx from the centre.
Heif::HeifTransform Clap(uint32_t width, uint32_t height, int32_t dx) {
    Heif::HeifTransform transform;
    transform.kind = Heif::HeifTransform::Crop;
    transform.crop.widthN = width;
    transform.crop.heightN = height;
    transform.crop.horizOffN = dx;
    return transform;
}

struct TransformCase {
    const char* name;
    std::vector<Heif::HeifTransform> transforms;
};

class GainMapTransforms : public testing::TestWithParam<TransformCase> {};

// The gain map's patch covers the photo's patch, pixel for pixel at half the resolution, but for
// a pixel's band at the patch's edges.
TEST_P(GainMapTransforms, GainMapStaysOverThePhoto) {
    const std::vector<Heif::HeifTransform>& transforms = GetParam().transforms;
    const Image::RgbImage photo = Pixels::ApplyTransforms(GreyImage(kPhotoWidth, kPhotoHeight), transforms);
    for (const uint32_t divisor : {1u, 2u}) {
        SCOPED_TRACE("photo scaled down " + std::to_string(divisor) + " times");
        const uint32_t outWidth = photo.Width() / divisor, outHeight = photo.Height() / divisor;
        const Image::RgbImage gainMap = GainMapForOutput(HalfSizeGainMap(), kPhotoWidth, kPhotoHeight,
                                                         transforms, outWidth, outHeight, 1);
        EXPECT_NEAR(double(gainMap.Width()), outWidth / 2.0, 1.0);
        EXPECT_NEAR(double(gainMap.Height()), outHeight / 2.0, 1.0);
        unsigned wrong = 0;
        for (uint32_t y = 0; y < gainMap.Height(); ++y) {
            for (uint32_t x = 0; x < gainMap.Width(); ++x) {
                const uint32_t px =
                    std::min(photo.Width() - 1, uint32_t((x + 0.5) * photo.Width() / gainMap.Width()));
                const uint32_t py =
                    std::min(photo.Height() - 1, uint32_t((y + 0.5) * photo.Height() / gainMap.Height()));
                const bool photoPatch = photo.Row(py)[px] > 100;
                const bool gainPatch = gainMap.Row(y)[x] > 100;
                wrong += photoPatch != gainPatch;
            }
        }
        EXPECT_LE(wrong, gainMap.Width() + gainMap.Height()) << GetParam().name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GainMapTransforms,
    testing::Values(TransformCase{"None", {}}, TransformCase{"Irot90", {Rotation(90)}},
                    TransformCase{"Irot180", {Rotation(180)}}, TransformCase{"Irot270", {Rotation(270)}},
                    TransformCase{"Imir0", {Mirror(0)}}, TransformCase{"Imir1", {Mirror(1)}},
                    TransformCase{"Clap", {Clap(64, 48, -10)}},
                    TransformCase{"ClapThenIrot90", {Clap(80, 40, 6), Rotation(90)}},
                    TransformCase{"Irot90ThenClap", {Rotation(90), Clap(40, 80, 0)}},
                    TransformCase{"Irot270Imir1", {Rotation(270), Mirror(1)}}),
    [](const testing::TestParamInfo<TransformCase>& item) { return std::string(item.param.name); });

TEST(GainMapOutput, ClapsScaleWithTheSizes) {
    const std::vector<Heif::HeifTransform> scaled =
        ScaledTransforms({Rotation(90), Clap(40, 80, 3)}, kPhotoWidth, kPhotoHeight, 48, 32);
    ASSERT_EQ(scaled.size(), 2u);
    // After the quarter turn the photo is 64 x 96 and the gain map 32 x 48: half in both.
    EXPECT_EQ(double(scaled[1].crop.widthN) / scaled[1].crop.widthD, 20.0);
    EXPECT_EQ(double(scaled[1].crop.heightN) / scaled[1].crop.heightD, 40.0);
    EXPECT_EQ(double(scaled[1].crop.horizOffN) / scaled[1].crop.horizOffD, 1.5);
}

TEST(GainMapOutput, AppleSamplesAreConverted) {
    const Image::RgbImage gainMap =
        GainMapForOutput(HalfSizeGainMap(GainMap::GainMapKind::Apple), kPhotoWidth, kPhotoHeight, {},
                         kPhotoWidth, kPhotoHeight, 1);
    const std::array<uint8_t, 256> samples = GainMap::AppleToIsoSamples(4);
    EXPECT_EQ(gainMap.Row(0)[0], samples[200]);
    EXPECT_EQ(gainMap.Row(31)[47], samples[10]);
}

TEST(GainMapOutput, AGainMapOfAnotherShapeIsRefused) {
    DecodedGainMap gainMap = HalfSizeGainMap();
    gainMap.picture.picture = Grey(40, 40);
    EXPECT_THROW(GainMapForOutput(gainMap, kPhotoWidth, kPhotoHeight, {}, kPhotoWidth, kPhotoHeight, 1),
                 GainMap::GainMapError);
}

// A photo written as coded reads its 8-bit gain map in place: the plane itself and the ISO value of
// each sample, the very values of the picture GainMapForOutput makes; any transform, scaling or
// deeper gain map makes the picture instead.
TEST(GainMapOutput, AsCodedTheGainMapPlaneIsReadInPlace) {
    const DecodedGainMap gainMap = HalfSizeGainMap(GainMap::GainMapKind::Apple);
    const std::optional<IsoPlane> plane = IsoPlaneAsCoded(gainMap, kPhotoWidth, kPhotoHeight, {}, {});
    ASSERT_TRUE(plane);
    EXPECT_EQ(plane->plane.data, gainMap.picture.picture->GetPlaneData(0));
    const Image::RgbImage picture =
        GainMapForOutput(gainMap, kPhotoWidth, kPhotoHeight, {}, kPhotoWidth, kPhotoHeight, 1);
    for (uint32_t y = 0; y < picture.Height(); ++y) {
        for (uint32_t x = 0; x < picture.Width(); ++x) {
            ASSERT_EQ(plane->iso[plane->plane.Row(y)[x]], picture.Row(y)[x]) << x << "," << y;
        }
    }
    EXPECT_FALSE(IsoPlaneAsCoded(gainMap, kPhotoWidth, kPhotoHeight, {Rotation(90)}, {}));
    Pixels::ScaleRequest half;
    half.width = kPhotoWidth / 2;
    EXPECT_FALSE(IsoPlaneAsCoded(gainMap, kPhotoWidth, kPhotoHeight, {}, half));
    DecodedGainMap deep = gainMap;
    Quillo::FrameInfo info;
    info.width = kPhotoWidth / 2;
    info.height = kPhotoHeight / 2;
    deep.picture.picture = Quillo::Proc::DataVideoFF::Create(AV_PIX_FMT_GRAY10LE, info, nullptr);
    EXPECT_FALSE(IsoPlaneAsCoded(deep, kPhotoWidth, kPhotoHeight, {}, {}));
    DecodedGainMap square = gainMap;
    square.picture.picture = Grey(40, 40);
    EXPECT_THROW(IsoPlaneAsCoded(square, kPhotoWidth, kPhotoHeight, {}, {}), GainMap::GainMapError);
}

}  // namespace
}  // namespace Tessellix::Decode
