/*
 * Runs the scaler over synthetic pictures by each of its routes: planes as coded, bands converted
 * to RGB, and colour together with alpha. SampleAt and SetSample hide the storage width, so the
 * same loops fill and read 8-bit and deeper planes. References are built here the slow way from
 * whole pictures; ScaledWithAlphaWhole itself scales through ScalePicture, so it ties the banded
 * route to the plain one. Where no exact reference is practical, the mean of a ramp before and
 * after scaling is compared instead.
 */
#include "App/Pixels/Scale.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "App/Image/ImageError.h"
#include "tests/App/Image/ImageTestSupport.h"
#include "tests/Support/HeifTransforms.h"

namespace Tessellix::Pixels {
namespace {

// Reads one sample as a number whatever its storage width. Row gives bytes, so a two-byte sample x
// starts at byte 2 * x; memcpy reads it in the machine's byte order without assuming the address
// is aligned for uint16_t.
uint32_t SampleAt(const Image::PlaneView& plane, int bytes, uint32_t x, uint32_t y) {
    if (bytes == 1) {
        return plane.Row(y)[x];
    }
    uint16_t value = 0;
    std::memcpy(&value, plane.Row(y) + 2 * x, 2);
    return value;
}

// Counterpart of SampleAt for filling a picture. The value is cut to the storage width without a
// check against the bit depth, so callers must keep it in range, for example at most 1023 for a
// 10-bit plane.
void SetSample(Image::YuvImage& image, int plane, uint32_t x, uint32_t y, uint32_t value) {
    const int bytes = image.layout.BytesPerSample();
    // Rows are taken as packed with no padding between them: row y starts y * PlaneWidth samples
    // in. Widening y to size_t first keeps the product from wrapping at 32 bits.
    uint8_t* at = image.planes[plane].data() + (std::size_t{y} * image.PlaneWidth(plane) + x) * bytes;
    if (bytes == 1) {
        *at = uint8_t(value);
    } else {
        const uint16_t word = uint16_t(value);
        std::memcpy(at, &word, 2);
    }
}

// Left part one value per plane, right part another: a crop of the right part and any scaling of
// it keep the right part's values exactly, in every layout and depth.
TEST(Scale, CropOfAnEvenAreaKeepsItsValues) {
    struct Case {
        const char* what;
        Image::YuvLayout layout;
    };
    const Case cases[] = {
        {"8-bit 4:2:0", Image::Fixtures::MakeLayout(3, 1, 1, 8, true)},
        {"10-bit 4:2:0", Image::Fixtures::MakeLayout(3, 1, 1, 10, false)},
        {"10-bit 4:2:2", Image::Fixtures::MakeLayout(3, 1, 0, 10, false)},
        {"12-bit 4:4:4", Image::Fixtures::MakeLayout(3, 0, 0, 12, true)},
        {"8-bit gray", Image::Fixtures::MakeLayout(1, 0, 0, 8, true)},
    };
    // One value per plane, near the ends of the 8-bit range. Multiplied by scale they become 1020,
    // 4 and 1000 in 10 bits, and 4080, 16 and 4000 in 12 bits, still within the depth.
    const uint32_t right[3] = {255, 1, 250};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image::YuvImage image = Image::YuvImage::Allocate(c.layout, 96, 40);
        const uint32_t scale = c.layout.bitDepth > 8 ? 1u << (c.layout.bitDepth - 8) : 1u;
        for (int plane = 0; plane < c.layout.components; ++plane) {
            for (uint32_t y = 0; y < image.PlaneHeight(plane); ++y) {
                for (uint32_t x = 0; x < image.PlaneWidth(plane); ++x) {
                    // Halving each plane's own width keeps the boundary at the same place in the
                    // picture: column 48 of 96 in luma, column 24 of 48 in halved chroma. The crop
                    // below begins exactly there, so a filter that read one column outside it
                    // would mix in the left part's values.
                    const bool isRight = x >= image.PlaneWidth(plane) / 2;
                    SetSample(image, plane, x, y, (isRight ? right[plane] : 20) * scale);
                }
            }
        }
        // A quarter of the crop each way, the crop's own size, and an enlargement whose odd height
        // of 81 makes the 4:2:0 chroma height depend on rounding.
        for (const auto& size :
             {std::make_pair(12u, 10u), std::make_pair(48u, 40u), std::make_pair(100u, 81u)}) {
            const ScaledPicture scaled =
                ScalePicture(image.View(), {48, 0, 48, 40}, size.first, size.second, 2);
            ASSERT_EQ(scaled.view.width, size.first);
            ASSERT_EQ(scaled.view.height, size.second);
            for (int plane = 0; plane < c.layout.components; ++plane) {
                const Image::PlaneView& out = scaled.view.planes[plane];
                EXPECT_EQ(out.width, Image::ChromaSize(size.first, plane == 0 ? 0 : c.layout.chromaShiftX));
                EXPECT_EQ(out.height, Image::ChromaSize(size.second, plane == 0 ? 0 : c.layout.chromaShiftY));
                for (uint32_t y = 0; y < out.height; ++y) {
                    for (uint32_t x = 0; x < out.width; ++x) {
                        ASSERT_EQ(SampleAt(out, c.layout.BytesPerSample(), x, y), right[plane] * scale)
                            << "plane " << plane << " at " << x << "," << y;
                    }
                }
            }
        }
    }
}

// A picture of several bands converted on several threads while the scaler takes them: the same as
// the whole picture converted and averaged over 4x4 blocks, however many threads.
TEST(Scale, BandsConvertedAsTheyAreScaledMatchTheWholePicture) {
    const uint32_t width = 2048, height = 1200;
    Image::YuvImage image =
        Image::YuvImage::Allocate(Image::Fixtures::MakeLayout(3, 1, 1, 8, false), width, height);
    for (int plane = 0; plane < 3; ++plane) {
        for (uint32_t y = 0; y < image.PlaneHeight(plane); ++y) {
            for (uint32_t x = 0; x < image.PlaneWidth(plane); ++x) {
                // Values run from 40 to 219 and so stay inside the limited range. Each plane
                // climbs at its own rate along x, and the wrap at 180 leaves sharp edges that
                // would expose a misplaced or repeated row.
                SetSample(image, plane, x, y, 40 + (x * (plane + 1) + y * 3) % 180);
            }
        }
    }
    YuvToRgbConversion conversion;
    const Image::RgbImage whole = ConvertToRgb(image.View(), conversion);
    Image::RgbImage expected(width / 4, height / 4, 3, 8);
    for (uint32_t y = 0; y < expected.Height(); ++y) {
        for (uint32_t i = 0; i < expected.RowBytes(); ++i) {
            const uint32_t x = i / 3, c = i % 3;
            uint32_t sum = 0;
            for (uint32_t dy = 0; dy < 4; ++dy) {
                for (uint32_t dx = 0; dx < 4; ++dx) {
                    sum += whole.Row(4 * y + dy)[(4 * x + dx) * 3 + c];
                }
            }
            expected.Row(y)[i] = uint8_t((sum + 8) / 16);
        }
    }
    for (const unsigned threads : {1u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        conversion.threads = threads;
        const ScaledRgb scaled = ConvertAndScale(image.View(), conversion, {}, {width / 4, 0});
        // For 8-bit samples 50 dB means a mean squared error of 255 * 255 / 100000, about 0.65,
        // which leaves room for rounding by one level in part of the samples.
        EXPECT_GT(Image::Fixtures::Psnr(scaled.picture, expected), 50.0);
    }
}

// What ScaleWithAlpha gave when it held the picture whole: every channel premultiplied into a whole
// 16-bit plane, each plane scaled in one go, divided again.
Image::RgbImage ScaledWithAlphaWhole(const Image::RgbImage& picture, const CropRectangle& crop,
                                     uint32_t width, uint32_t height) {
    const int channels = picture.Channels();
    const bool deep = picture.BitDepth() > 8;
    // Brings both depths to a 16-bit scale, so one path serves both. Times 257 sends 255 to 65535
    // exactly, and the rounded division by 257 at the end undoes it.
    const auto sample = [&](uint32_t x, uint32_t y, int c) -> uint32_t {
        const std::size_t at = std::size_t{x} * channels + c;
        return deep ? picture.Row16(y)[at] : uint32_t{picture.Row(y)[at]} * 257u;
    };
    std::vector<Image::YuvImage> planes;
    for (int c = 0; c < channels; ++c) {
        planes.push_back(Image::YuvImage::Allocate(Image::Fixtures::MakeLayout(1, 0, 0, 16, true), crop.width,
                                                   crop.height));
    }
    for (uint32_t y = 0; y < crop.height; ++y) {
        for (uint32_t x = 0; x < crop.width; ++x) {
            // Alpha is the last channel. Its own plane keeps it unmultiplied, because it is the
            // divisor after scaling.
            const uint32_t alpha = sample(crop.left + x, crop.top + y, channels - 1);
            SetSample(planes[channels - 1], 0, x, y, alpha);
            for (int c = 0; c + 1 < channels; ++c) {
                // Rounded to nearest: full colour at alpha 32768 becomes 32768. Alpha 0 wipes the
                // colour, so whatever lies under transparent pixels carries no weight in the
                // filter.
                SetSample(
                    planes[c], 0, x, y,
                    uint32_t((uint64_t{sample(crop.left + x, crop.top + y, c)} * alpha + 32767) / 65535));
            }
        }
    }
    std::vector<ScaledPicture> scaled;
    for (int c = 0; c < channels; ++c) {
        scaled.push_back(ScalePicture(planes[c].View(), {0, 0, crop.width, crop.height}, width, height, 1));
    }
    Image::RgbImage out(width, height, channels, deep ? 16 : 8);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t alpha = SampleAt(scaled[channels - 1].view.planes[0], 2, x, y);
            for (int c = 0; c < channels; ++c) {
                uint32_t value = alpha;
                if (c + 1 < channels) {
                    const uint64_t premultiplied = SampleAt(scaled[c].view.planes[0], 2, x, y);
                    // Alpha 0 leaves nothing to divide by and gives colour 0. Colour and alpha are
                    // rounded separately, so the quotient can pass the top: 101 over alpha 100
                    // gives 66190, which min holds at 65535 before the value is narrowed to 16
                    // bits.
                    value = alpha == 0 ? 0
                                       : uint32_t(std::min<uint64_t>(
                                             65535, (premultiplied * 65535 + alpha / 2) / alpha));
                }
                const std::size_t at = std::size_t{x} * channels + c;
                if (deep) {
                    out.Row16(y)[at] = uint16_t(value);
                } else {
                    out.Row(y)[at] = uint8_t((value + 128) / 257);
                }
            }
        }
    }
    return out;
}

// The alpha attached and the channels scaled band by band give sample for sample what the whole
// picture with its alpha gave: shrinking, enlarging, beyond libswscale's reach (averaged after it),
// to the picture's own size, cropped, deeper alpha, premultiplied.
TEST(Scale, AlphaScaledBandByBandMatchesTheWholePicture) {
    const uint32_t width = 700, height = 610;
    Image::YuvImage image =
        Image::YuvImage::Allocate(Image::Fixtures::MakeLayout(3, 1, 1, 8, false), width, height);
    for (int plane = 0; plane < 3; ++plane) {
        for (uint32_t y = 0; y < image.PlaneHeight(plane); ++y) {
            for (uint32_t x = 0; x < image.PlaneWidth(plane); ++x) {
                SetSample(image, plane, x, y, 40 + (x * (plane + 1) + y * 3) % 180);
            }
        }
    }
    // Going from 700 to 3 columns is a reduction of about 233 times, which is what puts that case
    // past libswscale's reach, while 175 is an exact quarter.
    const struct {
        const char* what;
        int alphaDepth;
        bool premultiplied;
        ScaleRequest request;
        std::vector<Image::DisplayTransform> transforms;
    } cases[] = {
        {"shrunk", 8, false, {175, 0}, {}},
        {"enlarged", 8, false, {1500, 0}, {}},
        {"shrunk beyond the scaler", 8, false, {3, 0}, {}},
        {"own size", 8, false, {width, height}, {}},
        {"10-bit alpha, premultiplied", 10, true, {333, 200}, {}},
        {"turned", 8, false, {100, 100}, {Tessellix::Test::Rotation(90)}},
    };
    YuvToRgbConversion conversion;
    conversion.threads = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Smaller than the 700x610 picture and of other proportions, so attaching it involves
        // resizing it as well.
        Image::YuvImage alpha =
            Image::YuvImage::Allocate(Image::Fixtures::MakeLayout(1, 0, 0, c.alphaDepth, true), 333, 211);
        for (uint32_t y = 0; y < 211; ++y) {
            for (uint32_t x = 0; x < 333; ++x) {
                // Zeros strewn through the ramp put transparent pixels beside visible ones, where
                // weighting by alpha matters most. The mask wraps the ramp at the depth: (50 + 2)
                // * 5 = 260 becomes 4 in 8 bits and stays 260 in 10.
                SetSample(alpha, 0, x, y,
                          ((x * 7 + y * 13) % 5 == 0 ? 0 : (x + y) * 5) & ((1u << c.alphaDepth) - 1));
            }
        }
        const AlphaAttacher attacher(alpha.View(), c.premultiplied, width, height, 8);
        const ScaledRgb scaled =
            ConvertAndScaleWithAlpha(image.View(), conversion, attacher, c.transforms, c.request);
        const Image::RgbImage whole =
            ConvertWithAlpha(image.View(), conversion, alpha.View(), c.premultiplied);
        // The whole picture is not turned here, yet the rows must match: the scaled result is
        // still oriented as coded, and the transforms bear only on the crop and size chosen.
        // Taking both from the result leaves this comparison to judge the samples and not that
        // choice.
        const Image::RgbImage expected =
            ScaledWithAlphaWhole(whole, scaled.crop, scaled.picture.Width(), scaled.picture.Height());
        // Equal row lengths come first, since the memcmp below reads expected.RowBytes() bytes
        // from both pictures.
        ASSERT_EQ(scaled.picture.RowBytes(), expected.RowBytes());
        for (uint32_t y = 0; y < expected.Height(); ++y) {
            ASSERT_EQ(std::memcmp(scaled.picture.Row(y), expected.Row(y), expected.RowBytes()), 0)
                << "row " << y;
        }
        const Image::RgbImage again = ScaleWithAlpha(whole, scaled.crop, expected.Width(), expected.Height());
        for (uint32_t y = 0; y < expected.Height(); ++y) {
            ASSERT_EQ(std::memcmp(again.Row(y), expected.Row(y), expected.RowBytes()), 0) << "row " << y;
        }
    }
}

// Transparent pixels have no colour to give: shrinking weights colour by alpha, as viewers and
// libvips do, so an opaque edge next to transparent black keeps its colour instead of darkening.
TEST(Scale, ColourIsWeightedByAlpha) {
    for (const int depth : {8, 16}) {
        for (const int channels : {2, 4}) {
            SCOPED_TRACE("depth " + std::to_string(depth) + ", channels " + std::to_string(channels));
            const uint32_t maxValue = depth == 8 ? 255 : 65535;
            // 8x2: the left 5 columns opaque white, the others transparent black.
            Image::RgbImage image(8, 2, channels, depth);
            for (uint32_t y = 0; y < 2; ++y) {
                for (uint32_t x = 0; x < 8; ++x) {
                    for (int c = 0; c < channels; ++c) {
                        const uint32_t value = x < 5 ? maxValue : 0;
                        if (depth == 8) {
                            image.Row(y)[x * channels + c] = uint8_t(value);
                        } else {
                            image.Row16(y)[x * channels + c] = uint16_t(value);
                        }
                    }
                }
            }
            // Each output pixel covers a 2x2 block: column 0 is all white, column 2 is mixed and
            // column 3 is all transparent.
            const Image::RgbImage scaled = ScaleWithAlpha(image, CropRectangle{0, 0, 8, 2}, 4, 1);
            ASSERT_EQ(scaled.Width(), 4u);
            ASSERT_EQ(scaled.Channels(), channels);
            const auto sample = [&](uint32_t x, int c) -> uint32_t {
                return depth == 8 ? scaled.Row(0)[x * channels + c] : scaled.Row16(0)[x * channels + c];
            };
            // Column 2 covers source columns 4 (opaque white) and 5 (transparent): half alpha, white.
            EXPECT_NEAR(double(sample(2, channels - 1)), maxValue / 2.0, maxValue * 0.01);
            for (int c = 0; c < channels - 1; ++c) {
                EXPECT_EQ(sample(0, c), maxValue);
                // Averaging colour without weights would give about half of maxValue here. The
                // bound allows one percent for rounding: at least 252 in 8 bits, 64879 in 16.
                EXPECT_GE(sample(2, c), maxValue * 99 / 100) << "colour darkened by transparent neighbours";
                EXPECT_EQ(sample(3, c), 0u);
            }
            EXPECT_EQ(sample(3, channels - 1), 0u);
        }
    }
}

// The mean of the samples of a plane.
double PlaneMean(const Image::PlaneView& plane, int bytes) {
    // A double adds these whole numbers exactly; a 10-bit ramp of 4000x4000 sums to about 8
    // billion, more than 32 bits hold. An empty plane would divide zero by zero.
    double sum = 0;
    for (uint32_t y = 0; y < plane.height; ++y) {
        for (uint32_t x = 0; x < plane.width; ++x) {
            sum += SampleAt(plane, bytes, x, y);
        }
    }
    return sum / (double(plane.width) * plane.height);
}

// Extreme sizes and aspect ratios, shrunk by up to 30000 times or grown, through each way a picture
// is scaled (planes as coded, converted bands, colour with alpha): each comes out at the size asked,
// with the source's mean. libswscale's area filter misreads a line (and crashes) when a picture is
// fed in slices beyond a reduction of about 168 times.
TEST(Scale, ExtremeSizesComeOutWholeWithTheirMean) {
    struct Case {
        uint32_t width, height, outWidth, outHeight;
    };
    // Besides plain shrinking, the table holds sides that go opposite ways (960x640 to 1440x1),
    // single rows and columns, and odd sizes such as 30001x3, whose chroma planes do not halve
    // evenly.
    const Case cases[] = {
        {1280, 853, 1, 1},  {1280, 853, 4, 3}, {960, 640, 1440, 1}, {640, 640, 640, 1}, {640, 640, 1, 640},
        {640, 640, 3, 3},   {30000, 2, 1, 1},  {2, 30000, 1, 1},    {30001, 3, 7, 1},   {3, 30001, 1, 7},
        {4000, 4000, 5, 5}, {200, 1, 1, 1},    {1, 200, 1, 1},      {1, 1, 1, 1},       {1, 1, 300, 2},
        {3, 2, 3000, 2000}, {1, 5000, 16, 1},  {4, 100, 1, 25},     {2, 2, 1, 1},       {5, 3, 1, 1},
    };
    const Image::YuvLayout layouts[] = {Image::Fixtures::MakeLayout(3, 1, 1, 8, true),
                                        Image::Fixtures::MakeLayout(3, 1, 0, 10, false),
                                        Image::Fixtures::MakeLayout(1, 0, 0, 8, true)};
    for (const Case& c : cases) {
        for (const Image::YuvLayout& layout : layouts) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " to " +
                         std::to_string(c.outWidth) + "x" + std::to_string(c.outHeight) + ", " +
                         std::to_string(layout.components) + " planes of " + std::to_string(layout.bitDepth) +
                         " bits");
            // A ramp across the longer side, so that a lost or misread part moves the mean.
            Image::YuvImage image = Image::YuvImage::Allocate(layout, c.width, c.height);
            const uint32_t top = (1u << layout.bitDepth) - 1;
            for (int plane = 0; plane < layout.components; ++plane) {
                const uint32_t w = image.PlaneWidth(plane), h = image.PlaneHeight(plane);
                for (uint32_t y = 0; y < h; ++y) {
                    for (uint32_t x = 0; x < w; ++x) {
                        // Taken at sample centres, the ramp averages half the range however short
                        // it is: four samples of 8 bits are 31, 95, 159 and 223, mean 127, and a
                        // lone sample is 127 too.
                        const double along = w >= h ? (x + 0.5) / w : (y + 0.5) / h;
                        SetSample(image, plane, x, y, uint32_t(along * top));
                    }
                }
            }
            const int bytes = layout.BytesPerSample();
            const ScaledPicture planes =
                ScalePicture(image.View(), {0, 0, c.width, c.height}, c.outWidth, c.outHeight, 2);
            ASSERT_EQ(planes.view.width, c.outWidth);
            ASSERT_EQ(planes.view.height, c.outHeight);
            for (int plane = 0; plane < layout.components; ++plane) {
                const double expected = PlaneMean(image.View().planes[plane], bytes);
                // Two percent of the range is about 5 levels in 8 bits and 20 in 10. Losing the
                // last quarter of the ramp would move the mean by 12.5 percent of the range.
                EXPECT_NEAR(PlaneMean(planes.view.planes[plane], bytes), expected, top * 0.02)
                    << "plane " << plane;
            }

            YuvToRgbConversion conversion;
            conversion.threads = 2;
            // With the last member set, both sides are expected exactly as asked, even where the
            // proportions differ from the source's.
            const ScaledRgb rgb =
                ConvertAndScale(image.View(), conversion, {}, {c.outWidth, c.outHeight, true});
            ASSERT_EQ(rgb.picture.Width(), c.outWidth);
            ASSERT_EQ(rgb.picture.Height(), c.outHeight);
            const Image::RgbImage whole = ConvertToRgb(image.View(), conversion);
            const auto rgbMean = [](const Image::RgbImage& picture) {
                double sum = 0;
                for (uint32_t y = 0; y < picture.Height(); ++y) {
                    for (std::size_t i = 0; i < std::size_t{picture.Width()} * picture.Channels(); ++i) {
                        sum += picture.BitDepth() > 8 ? picture.Row16(y)[i] : picture.Row(y)[i];
                    }
                }
                return sum / (double(picture.Width()) * picture.Height() * picture.Channels());
            };
            const double rgbTop = whole.BitDepth() > 8 ? 65535.0 : 255.0;
            EXPECT_NEAR(rgbMean(rgb.picture), rgbMean(whole), rgbTop * 0.02);

            // Of the layouts above, this one gives the 8-bit, three-channel rows that the byte
            // copies below rely on.
            if (layout.components == 3 && layout.bitDepth == 8) {
                Image::RgbImage withAlpha(c.width, c.height, 4, 8);
                for (uint32_t y = 0; y < c.height; ++y) {
                    for (uint32_t x = 0; x < c.width; ++x) {
                        std::memcpy(withAlpha.Row(y) + 4 * x, whole.Row(y) + 3 * x, 3);
                        // Full opacity makes the weighting by alpha neutral, so the mean must
                        // survive just as it does without alpha.
                        withAlpha.Row(y)[4 * x + 3] = 255;
                    }
                }
                const Image::RgbImage scaled =
                    ScaleWithAlpha(withAlpha, {0, 0, c.width, c.height}, c.outWidth, c.outHeight, 2);
                ASSERT_EQ(scaled.Width(), c.outWidth);
                ASSERT_EQ(scaled.Height(), c.outHeight);
                EXPECT_NEAR(rgbMean(scaled), rgbMean(withAlpha), 255 * 0.02);
            }
        }
    }
}

TEST(Scale, CropOutsideThePictureIsRefused) {
    const Image::YuvImage image =
        Image::YuvImage::Allocate(Image::Fixtures::MakeLayout(3, 1, 1, 8, true), 16, 16);
    // Left 8 plus width 9 reaches 17 in a picture 16 wide; one column too far is enough to be
    // refused.
    EXPECT_THROW(ScalePicture(image.View(), {8, 0, 9, 16}, 4, 4), Image::ImageError);
    EXPECT_THROW(ScalePicture(image.View(), {0, 0, 16, 16}, 0, 4), Image::ImageError);
}

}  // namespace
}  // namespace Tessellix::Pixels
