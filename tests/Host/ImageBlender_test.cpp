/*
 * Checks that the image blender copies a source picture onto a target at a given position, clipped
 * to the target. Small helpers build a black target and a patterned source and read single samples
 * for 8-bit and deeper formats alike. The placement test recomputes the expected value of every
 * target sample and compares all planes. The other tests cover refused input, the effect factory,
 * shared target data and a picture blended onto itself.
 */
#include <climits>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "Host/Effect.h"
#include "Host/Exception.h"
#include "Host/Video.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace Quillo::Proc {
namespace {

using Picture = boost::intrusive_ptr<IDataVideo>;

// The line size counts bytes, not samples, so x is doubled for two-byte formats. Those are read
// low byte first: the bytes 23 01 give 0x0123. The row offset is computed in ptrdiff_t so that it
// cannot overflow an int.
int Sample(const IDataVideo& picture, int plane, int x, int y) {
    const uint8_t* row =
        picture.GetPlaneData(plane) + static_cast<std::ptrdiff_t>(y) * picture.GetLineSize(plane);
    return picture.GetBytesPerSample() == 1 ? row[x] : row[2 * x] | (row[2 * x + 1] << 8);
}

// Mirrors Sample, including the byte order, so a value written here reads back unchanged if it
// fits the sample size.
void SetSample(IDataVideo& picture, int plane, int x, int y, int value) {
    uint8_t* row =
        picture.GetWritablePlaneData(plane) + static_cast<std::ptrdiff_t>(y) * picture.GetLineSize(plane);
    if (picture.GetBytesPerSample() == 1) {
        row[x] = static_cast<uint8_t>(value);
    } else {
        row[2 * x] = static_cast<uint8_t>(value & 0xFF);
        row[2 * x + 1] = static_cast<uint8_t>(value >> 8);
    }
}

Picture MakeBlack(AVPixelFormat format, uint32_t width, uint32_t height) {
    FrameInfo info;
    info.width = width;
    info.height = height;
    Picture picture = DataVideoFF::Create(format, info, nullptr);
    picture->Fill(Color::Black(Color::Opaque));
    return picture;
}

// Every sample different from its neighbours and from black, so a misplaced copy shows.
Picture MakePattern(AVPixelFormat format, uint32_t width, uint32_t height) {
    Picture picture = MakeBlack(format, width, height);
    // Keeps values within the bit depth, 255 for 8 bits and 1023 for 10. The first sample of plane
    // 1 is 260, which becomes 4 in an 8-bit picture and stays 260 in a 10-bit one.
    const int mask = (1 << picture->GetBitDepth()) - 1;
    for (int plane = 0; plane < picture->GetPlaneCount(); ++plane) {
        for (int y = 0; y < picture->GetPlaneHeight(plane); ++y) {
            for (int x = 0; x < picture->GetPlaneWidth(plane); ++x) {
                SetSample(*picture, plane, x, y, (200 + plane * 60 + y * 17 + x * 3) & mask);
            }
        }
    }
    return picture;
}

// Makes a blender with the one combination of opacity and alpha mode that these tests expect to be
// accepted, so callers vary the position only.
boost::intrusive_ptr<IEffect> MakeBlender(int x, int y) {
    boost::intrusive_ptr<IEffect> blender = EffectFactoryFF::Create()->CreateEffect(
        SettingsEffectImageBlender::CLASS_ID, ImplNames::DEFAULT, boost::intrusive_ptr<IRefCountable>());
    EXPECT_TRUE(blender);
    blender->SetSettings(SettingsEffectImageBlender(x, y, Color::Opaque, BLEND_ALPHA_NONE));
    return blender;
}

struct BlendCase {
    const char* name;
    AVPixelFormat format;
    uint32_t targetWidth, targetHeight, sourceWidth, sourceHeight;
    int x, y;
    // Stated by hand for each case and not derived from the sizes, because chroma rounding alone
    // could suggest an overlap that the luma plane does not have.
    bool changesTarget;
};

class ImageBlenderPlacementTest : public testing::TestWithParam<BlendCase> {};

// Each target sample must hold the source sample that lands on it (chroma positions rounded
// down), or stay black; nothing outside any plane may be touched (the sanitizer builds check that).
TEST_P(ImageBlenderPlacementTest, CopiesTheClippedSourceOnly) {
    const BlendCase& c = GetParam();
    Picture target = MakeBlack(c.format, c.targetWidth, c.targetHeight);
    // Taken before the blend, so it still holds the background values after the target has
    // changed.
    const Picture black = target->Clone(false);
    const Picture source = MakePattern(c.format, c.sourceWidth, c.sourceHeight);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(c.format);

    MakeBlender(c.x, c.y)->Apply(target, source);

    bool changed = false;
    for (int plane = 0; plane < target->GetPlaneCount(); ++plane) {
        // Plane 0 uses the position as it is, and the others divide it by the subsampling. The
        // right shift rounds towards minus infinity, so -1 >> 1 stays -1 where a division would
        // give 0. In OddNegative, the chroma sample at 0,0 therefore comes from source sample 1,1.
        const int planeX = c.x >> (plane == 0 ? 0 : desc->log2_chroma_w);
        const int planeY = c.y >> (plane == 0 ? 0 : desc->log2_chroma_h);
        for (int y = 0; y < target->GetPlaneHeight(plane); ++y) {
            for (int x = 0; x < target->GetPlaneWidth(plane); ++x) {
                // The subtraction is done in 64 bits because FarOutside places the source at
                // INT_MIN, and 0 - INT_MIN does not fit an int.
                const int64_t sx = x - int64_t{planeX};
                const int64_t sy = y - int64_t{planeY};
                // The flag is needed besides the range tests. In OutsideRightOddTarget the
                // 5-pixel-wide target has 3 chroma columns and x = 5 becomes chroma column 2,
                // which looks covered although no luma pixel is.
                const bool covered = c.changesTarget && sx >= 0 && sy >= 0 &&
                                     sx < source->GetPlaneWidth(plane) && sy < source->GetPlaneHeight(plane);
                const int expected = covered
                                         ? Sample(*source, plane, static_cast<int>(sx), static_cast<int>(sy))
                                         : Sample(*black, plane, x, y);
                ASSERT_EQ(Sample(*target, plane, x, y), expected)
                    << "plane " << plane << " at " << x << "," << y;
                changed = changed || covered;
            }
        }
    }
    // Guards the table itself: a case marked as changing the target fails if its source covers no
    // sample at all.
    EXPECT_EQ(changed, c.changesTarget);
}

// The outside cases touch the border exactly: a 6-wide source at x = -6 ends just before column 0,
// and x = 16 is the first column past a 16-wide target. PastRightAndBottom keeps 3 by 2 luma
// samples, and its chroma lands at 6,5 in an 8 by 6 plane, which keeps 2 by 1. The last argument
// turns the name of each case into its test name.
INSTANTIATE_TEST_SUITE_P(
    Placements, ImageBlenderPlacementTest,
    testing::Values(BlendCase{"Inside", AV_PIX_FMT_YUV420P, 16, 12, 6, 4, 4, 2, true},
                    BlendCase{"NegativeXY", AV_PIX_FMT_YUV420P, 16, 12, 6, 4, -2, -1, true},
                    BlendCase{"PastRightAndBottom", AV_PIX_FMT_YUV420P, 16, 12, 6, 4, 13, 10, true},
                    BlendCase{"LargerThanTarget", AV_PIX_FMT_YUV420P, 6, 4, 16, 12, -3, -5, true},
                    BlendCase{"OutsideRight", AV_PIX_FMT_YUV420P, 16, 12, 6, 4, 16, 0, false},
                    BlendCase{"OutsideBottom", AV_PIX_FMT_YUV420P, 16, 12, 6, 4, 0, 12, false},
                    BlendCase{"OutsideLeft", AV_PIX_FMT_YUV420P, 16, 12, 6, 4, -6, 0, false},
                    BlendCase{"OutsideTop", AV_PIX_FMT_YUV420P, 16, 12, 6, 4, 0, -4, false},
                    BlendCase{"FarOutside", AV_PIX_FMT_YUV420P, 16, 12, 6, 4, INT_MIN, INT_MAX, false},
                    // An odd-width target: the luma misses it, the rounded-down chroma would not.
                    BlendCase{"OutsideRightOddTarget", AV_PIX_FMT_YUV420P, 5, 5, 3, 3, 5, 0, false},
                    BlendCase{"OddSizesAtOddPosition", AV_PIX_FMT_YUV420P, 7, 5, 3, 3, 3, 1, true},
                    BlendCase{"OddSizesAtTheOddCorner", AV_PIX_FMT_YUV420P, 7, 5, 3, 3, 5, 3, true},
                    BlendCase{"OddNegative", AV_PIX_FMT_YUV420P, 7, 5, 3, 3, -1, -1, true},
                    BlendCase{"TenBit420", AV_PIX_FMT_YUV420P10LE, 9, 7, 4, 3, 5, 5, true},
                    BlendCase{"TenBit422Negative", AV_PIX_FMT_YUV422P10LE, 9, 7, 5, 3, -3, 1, true},
                    BlendCase{"TwelveBit444", AV_PIX_FMT_YUV444P12LE, 8, 8, 3, 3, 6, 6, true},
                    BlendCase{"Yuv411", AV_PIX_FMT_YUV411P, 10, 4, 6, 2, 3, 1, true},
                    BlendCase{"Gray10", AV_PIX_FMT_GRAY10LE, 5, 5, 3, 3, 3, -1, true}),
    [](const testing::TestParamInfo<BlendCase>& param) { return std::string(param.param.name); });

TEST(ImageBlenderTest, RefusesAMismatchedFormatNamingBoth) {
    Picture target = MakeBlack(AV_PIX_FMT_YUV420P, 8, 8);
    const Picture source = MakeBlack(AV_PIX_FMT_YUV420P10LE, 4, 4);
    try {
        MakeBlender(0, 0)->Apply(target, source);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("yuv420p10le"), std::string::npos) << message;
        // The message must end with the target's format. Searching for yuv420p would prove
        // nothing, since yuv420p10le contains it, so the last 8 characters are compared, including
        // the space in front.
        EXPECT_EQ(message.substr(message.size() - 8), " yuv420p") << message;
    }
}

TEST(ImageBlenderTest, RefusesNullPicturesAndUnsupportedSettings) {
    const boost::intrusive_ptr<IEffect> blender = MakeBlender(0, 0);
    Picture target = MakeBlack(AV_PIX_FMT_YUV420P, 4, 4);
    Picture none;
    EXPECT_THROW(blender->Apply(target, none), Exception);
    EXPECT_THROW(blender->Apply(none, target), Exception);

    // Unsupported settings are refused when they are set, before any picture is involved: first a
    // partial opacity, then another alpha mode.
    EXPECT_THROW(blender->SetSettings(SettingsEffectImageBlender(0, 0, 128, BLEND_ALPHA_NONE)), Exception);
    EXPECT_THROW(
        blender->SetSettings(SettingsEffectImageBlender(0, 0, Color::Opaque, static_cast<BlendAlphaMode>(1))),
        Exception);
    // Derives from the common settings base, so the blender has to tell its own settings from
    // those of another effect.
    class OtherSettings : public IEffectSettings {};
    EXPECT_THROW(blender->SetSettings(OtherSettings()), Exception);
}

TEST(ImageBlenderTest, FactoryMakesOnlyTheDefaultBlender) {
    const auto factory = EffectFactoryFF::Create();
    const boost::intrusive_ptr<IRefCountable> none;
    EXPECT_TRUE(factory->CreateEffect(SettingsEffectImageBlender::CLASS_ID, ImplNames::DEFAULT, none));
    // An unknown effect or implementation name gives a null pointer, not an exception, so callers
    // must test the result.
    EXPECT_FALSE(factory->CreateEffect("Sharpen", ImplNames::DEFAULT, none));
    EXPECT_FALSE(factory->CreateEffect(SettingsEffectImageBlender::CLASS_ID, "fast", none));
}

TEST(ImageBlenderTest, WritesIntoAPrivateCopyOfASharedTarget) {
    const Picture original = MakeBlack(AV_PIX_FMT_YUV420P, 8, 8);
    // Apply must leave the data behind the original alone: the target takes the source's first
    // sample while the original keeps 16, the black level of 8-bit luma.
    Picture target = original->Clone(true);
    const Picture source = MakePattern(AV_PIX_FMT_YUV420P, 2, 2);
    MakeBlender(0, 0)->Apply(target, source);
    EXPECT_EQ(Sample(*target, 0, 0, 0), Sample(*source, 0, 0, 0));
    EXPECT_EQ(Sample(*original, 0, 0, 0), 16);
}

TEST(ImageBlenderTest, BlendsAPictureOntoItself) {
    Picture picture = MakePattern(AV_PIX_FMT_YUV420P, 8, 8);
    // Holds the samples as they were before the blend. Source and target overlap, so a plain
    // forward copy would read samples it had already replaced: 5,5 is overwritten before it is
    // needed for 7,7.
    const Picture before = picture->Clone(false);
    MakeBlender(2, 2)->Apply(picture, picture);
    EXPECT_EQ(Sample(*picture, 0, 7, 7), Sample(*before, 0, 5, 5));
    EXPECT_EQ(Sample(*picture, 0, 2, 2), Sample(*before, 0, 0, 0));
    // The offset of 2 becomes 1 in the chroma planes, so chroma sample 3,3 comes from 2,2.
    EXPECT_EQ(Sample(*picture, 1, 3, 3), Sample(*before, 1, 2, 2));
}

}  // namespace
}  // namespace Quillo::Proc
