/*
 * Checks that RgbRows, which converts a YUV picture band by band and transforms it on the way,
 * gives the same bytes as converting the whole picture first and transforming it afterwards.
 * NoisyPicture makes the input, InBands collects the bands into one picture, and ExpectSame
 * compares that with the reference. TurnsMirrorsAndCrops supplies the transform lists shared by
 * several tests. Other tests measure the rounding of premultiplied colour, check which output row
 * first needs an area of the picture and how a picture still being decoded is waited for, and see
 * that unfit bands are refused.
 */
#include "App/Pixels/RgbRows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Image/ImageError.h"
#include "App/Pixels/PlaneMapping.h"
#include "App/Pixels/Transforms.h"
#include "App/Pixels/YuvToRgb.h"
#include "tests/App/Image/ImageTestSupport.h"
#include "tests/Support/HeifTransforms.h"

namespace Tessellix::Pixels {
namespace {

using Image::Fixtures::MakeLayout;
using Test::Mirror;
using Test::Rotation;

// Samples that differ from their neighbours everywhere, so that a pixel taken from the wrong place
// shows.
Image::YuvImage NoisyPicture(const Image::YuvLayout& layout, uint32_t width, uint32_t height) {
    Image::YuvImage picture = Image::YuvImage::Allocate(layout, width, height);
    // The fixed seed makes each run produce the same picture, so a failure can be repeated. The
    // state runs on from plane to plane, which keeps the planes from being copies of one another.
    uint32_t state = 12345;
    const uint32_t mask = (1u << layout.bitDepth) - 1;
    for (int p = 0; p < layout.components; ++p) {
        // The index counts bytes and moves by one sample, so 16-bit planes are filled a word at a
        // time.
        for (std::size_t i = 0; i < picture.planes[p].size(); i += layout.BytesPerSample()) {
            state = state * 1103515245u + 12345u;
            // The low bits of a generator of this kind repeat after short periods, so the value is
            // taken from bit 8 upwards. The mask keeps it within the depth, 0 to 1023 for 10 bits.
            const uint32_t value = (state >> 8) & mask;
            if (layout.BytesPerSample() == 1) {
                picture.planes[p][i] = static_cast<uint8_t>(value);
            } else {
                const auto word = static_cast<uint16_t>(value);
                std::memcpy(&picture.planes[p][i], &word, 2);
            }
        }
    }
    return picture;
}

// The denominators are all 1, so sizes and offsets are whole pixels. The offsets move the centre
// of the crop away from the centre of the picture, as in a HEIF clean aperture, and are not its
// left and top edges.
Image::DisplayTransform Clap(uint32_t width, uint32_t height, int32_t horizOff, int32_t vertOff) {
    Image::DisplayTransform transform;
    transform.kind = Image::DisplayTransform::Crop;
    transform.crop = {width, 1, height, 1, horizOff, 1, vertOff, 1};
    return transform;
}

// What the writers got before: the whole picture converted, then transformed.
Image::RgbImage ConvertedThenTransformed(const Image::YuvView& view, const YuvToRgbConversion& conversion,
                                         const std::vector<Image::DisplayTransform>& transforms) {
    return ApplyTransforms(ConvertToRgb(view, conversion), transforms, 1);
}

// The same picture taken from RgbRows in bands of `bandRows` rows.
Image::RgbImage InBands(const RgbRows& rows, uint32_t bandRows) {
    Image::RgbImage whole(rows.Width(), rows.Height(), rows.Channels(), rows.BitDepth());
    for (uint32_t first = 0; first < rows.Height(); first += bandRows) {
        // The last band is cut to the rows that are left: 23 rows in bands of 5 give four full
        // bands and one of 3 from row 20. A full band there would reach past the picture, which
        // Fill refuses.
        Image::RgbImage band = rows.MakeBand(std::min(bandRows, rows.Height() - first));
        rows.Fill(first, band);
        for (uint32_t y = 0; y < band.Height(); ++y) {
            // A band counts its rows from 0, so row y of the band belongs at first + y of the
            // whole picture.
            std::memcpy(whole.Row(first + y), band.Row(y), band.RowBytes());
        }
    }
    return whole;
}

// The shapes are compared first because memcmp reads expected.RowBytes() bytes from both pictures.
// A failed ASSERT leaves only this function, so the calling test goes on to its next comparison.
void ExpectSame(const Image::RgbImage& expected, const Image::RgbImage& actual) {
    ASSERT_EQ(expected.Width(), actual.Width());
    ASSERT_EQ(expected.Height(), actual.Height());
    ASSERT_EQ(expected.Channels(), actual.Channels());
    ASSERT_EQ(expected.BitDepth(), actual.BitDepth());
    for (uint32_t y = 0; y < expected.Height(); ++y) {
        ASSERT_EQ(std::memcmp(expected.Row(y), actual.Row(y), expected.RowBytes()), 0) << "row " << y;
    }
}

const std::vector<std::vector<Image::DisplayTransform>>& TurnsMirrorsAndCrops() {
    // The static list lets callers keep references into it. Transforms apply in list order, each
    // to the result of the one before: a crop 30 high does not fit the 37x23 picture itself, but
    // does after the 270 degree turn has made it 23x37.
    static const std::vector<std::vector<Image::DisplayTransform>> lists = {
        {},
        {Rotation(90)},
        {Rotation(180)},
        {Rotation(270)},
        {Mirror(0)},
        {Mirror(1)},
        {Clap(20, 11, 1, -1)},  // odd edges: between chroma samples
        {Clap(21, 13, -2, 1), Rotation(90), Mirror(1)},
        {Rotation(270), Clap(9, 30, 0, 0), Mirror(0)},
    };
    return lists;
}

TEST(RgbRows, TransformingWhileConvertingGivesWhatConvertingThenTransformingGives) {
    const struct {
        const char* name;
        Image::YuvLayout layout;
    } layouts[] = {
        {"4:2:0 8-bit full", MakeLayout(3, 1, 1, 8, true)},
        {"4:2:0 10-bit limited", MakeLayout(3, 1, 1, 10, false)},
        {"4:2:2 8-bit limited", MakeLayout(3, 1, 0, 8, false)},
        {"4:4:4 8-bit full", MakeLayout(3, 0, 0, 8, true)},
        {"gray 8-bit", MakeLayout(1, 0, 0, 8, true)},
        {"gray 12-bit", MakeLayout(1, 0, 0, 12, false)},
    };
    const std::vector<std::vector<Image::DisplayTransform>>& transformLists = TurnsMirrorsAndCrops();
    for (const auto& l : layouts) {
        // Odd sizes: the last chroma column and row cover one luma sample only.
        const Image::YuvImage picture = NoisyPicture(l.layout, 37, 23);
        YuvToRgbConversion conversion;
        conversion.matrix = 1;
        conversion.fullRange = l.layout.fullRange;
        for (std::size_t t = 0; t < transformLists.size(); ++t) {
            SCOPED_TRACE(std::string(l.name) + ", transform list " + std::to_string(t));
            const RgbRows rows(picture.View(), conversion, transformLists[t]);
            const Image::RgbImage expected =
                ConvertedThenTransformed(picture.View(), conversion, transformLists[t]);
            // Bands of 5 rows split the pairs of rows that share a 4:2:0 chroma row: rows 4 and 5
            // use the same one but fall into different bands.
            ExpectSame(expected, InBands(rows, 5));
            // No output here is more than 37 rows high, so 64 rows give the whole picture in one
            // band.
            ExpectSame(expected, InBands(rows, 64));
        }
    }
}

TEST(RgbRows, AlphaAttachedWhileConvertingGivesWhatAttachingThenTransformingGives) {
    // The alpha at another size than the picture (each pixel takes the alpha sample covering it),
    // deeper or not, limited range, straight and premultiplied, through every transform list; and
    // with filtered chroma, which is converted whole first.
    const struct {
        const char* name;
        Image::YuvLayout layout;
        Image::YuvLayout alphaLayout;
        uint32_t alphaWidth, alphaHeight;
        bool premultiplied;
        ChromaUpsampling upsampling;
    } cases[] = {
        {"8-bit, alpha smaller", MakeLayout(3, 1, 1, 8, true), MakeLayout(1, 0, 0, 8, true), 19, 12, false,
         ChromaUpsampling::Nearest},
        {"8-bit, 10-bit alpha", MakeLayout(3, 1, 1, 8, false), MakeLayout(1, 0, 0, 10, false), 37, 23, false,
         ChromaUpsampling::Nearest},
        {"10-bit, premultiplied", MakeLayout(3, 1, 1, 10, false), MakeLayout(1, 0, 0, 8, true), 40, 30, true,
         ChromaUpsampling::Nearest},
        {"gray, premultiplied", MakeLayout(1, 0, 0, 8, true), MakeLayout(1, 0, 0, 8, false), 11, 7, true,
         ChromaUpsampling::Nearest},
        {"filtered chroma", MakeLayout(3, 1, 1, 8, true), MakeLayout(1, 0, 0, 8, true), 19, 12, true,
         ChromaUpsampling::Bilinear},
    };
    for (const auto& c : cases) {
        const Image::YuvImage picture = NoisyPicture(c.layout, 37, 23);
        const Image::YuvImage alpha = NoisyPicture(c.alphaLayout, c.alphaWidth, c.alphaHeight);
        YuvToRgbConversion conversion;
        conversion.matrix = 1;
        conversion.fullRange = c.layout.fullRange;
        conversion.upsampling = c.upsampling;
        for (std::size_t t = 0; t < TurnsMirrorsAndCrops().size(); ++t) {
            const std::vector<Image::DisplayTransform>& transforms = TurnsMirrorsAndCrops()[t];
            SCOPED_TRACE(std::string(c.name) + ", transform list " + std::to_string(t));
            const RgbRows rows(picture.View(), conversion, transforms, alpha.View(), c.premultiplied);
            // The reference attaches the alpha before any transform, so the alpha is fitted to the
            // picture as coded and then moves with its pixels. RgbRows has to find the same alpha
            // sample for each pixel although it attaches alpha while transforming.
            const Image::RgbImage expected = ApplyTransforms(
                ConvertWithAlpha(picture.View(), conversion, alpha.View(), c.premultiplied), transforms, 1);
            ExpectSame(expected, InBands(rows, 5));
            ExpectSame(expected, InBands(rows, 64));
        }
    }
}

// Premultiplied colour at low alpha against the exact computation: the BT.601 full-range matrix in
// double precision, divided by the alpha, rounded once. Colour rounded to 8 bits before the
// division would be off by up to 0.5 * 255 / alpha (42 at alpha 3).
TEST(RgbRows, PremultipliedColourIsDividedBeforeItIsRounded) {
    // With 4:4:4 chroma each pixel has its own Cb and Cr, so the exact colour follows from one
    // index into all three planes and no chroma filter comes into it.
    const Image::YuvLayout layout = MakeLayout(3, 0, 0, 8, true);
    const Image::YuvImage picture = NoisyPicture(layout, 64, 16);
    const LumaWeights w = LumaWeightsOf(6);
    // The three luma weights add up to 1, so the green one is what red and blue leave.
    const double kg = 1.0 - w.kr - w.kb;
    YuvToRgbConversion conversion;
    conversion.matrix = 6;
    conversion.fullRange = true;
    for (const uint8_t alphaValue : {uint8_t{3}, uint8_t{8}, uint8_t{21}, uint8_t{64}, uint8_t{255}}) {
        Image::YuvImage alpha = Image::YuvImage::Allocate(MakeLayout(1, 0, 0, 8, true), 64, 16);
        std::fill(alpha.planes[0].begin(), alpha.planes[0].end(), alphaValue);
        const RgbRows rows(picture.View(), conversion, {}, alpha.View(), true);
        const Image::RgbImage rgba = InBands(rows, 7);
        // The loop below reads the result through Row as bytes, which only suits 8-bit samples.
        ASSERT_EQ(rgba.BitDepth(), 8);
        int worst = 0;
        for (uint32_t y = 0; y < 16; ++y) {
            for (uint32_t x = 0; x < 64; ++x) {
                const double luma = picture.planes[0][y * 64 + x];
                const double cb = picture.planes[1][y * 64 + x] - 128.0;
                const double cr = picture.planes[2][y * 64 + x] - 128.0;
                // The matrix is written out from the weights: with BT.601's kr of 0.299 the red
                // factor 2 * (1 - kr) is 1.402. Cb and Cr have had their zero point of 128 taken
                // off above.
                const double premultiplied[3] = {
                    luma + 2 * (1 - w.kr) * cr,
                    luma - 2 * w.kb * (1 - w.kb) / kg * cb - 2 * w.kr * (1 - w.kr) / kg * cr,
                    luma + 2 * (1 - w.kb) * cb};
                for (int c = 0; c < 3; ++c) {
                    // The unrounded value is divided. Premultiplied 1.4 at alpha 3 gives 1.4 * 255
                    // / 3 = 119, while rounding it to 1 first would give 85.
                    const double straight = std::clamp(premultiplied[c], 0.0, 255.0) * 255.0 / alphaValue;
                    const int exact = static_cast<int>(std::lround(std::min(straight, 255.0)));
                    worst = std::max(worst, std::abs(exact - int(rgba.Row(y)[4 * x + c])));
                }
            }
        }
        // One step of difference is allowed between the converter's arithmetic and the double
        // precision result. Rounding too early shows most at alpha 3, where each premultiplied
        // step counts 85 times.
        EXPECT_LE(worst, 1) << "alpha " << int(alphaValue);
    }
}

TEST(RgbRows, FilteredChromaAndWholePicturesGiveTheirRowsUnchanged) {
    const Image::YuvImage picture = NoisyPicture(MakeLayout(3, 1, 1, 8, false), 30, 18);
    YuvToRgbConversion conversion;
    conversion.upsampling = ChromaUpsampling::Bilinear;
    const std::vector<Image::DisplayTransform> turn = {Rotation(90)};
    ExpectSame(ConvertedThenTransformed(picture.View(), conversion, turn),
               InBands(RgbRows(picture.View(), conversion, turn), 7));
    ExpectSame(ConvertToRgb(picture.View(), conversion), InBands(RgbRows(picture.View(), conversion, {}), 7));
    const Image::RgbImage whole = ConvertToRgb(picture.View(), conversion);
    // This constructor takes a finished RGB picture. It is given a copy, since whole is still
    // needed as the expected result.
    ExpectSame(whole, InBands(RgbRows(Image::RgbImage(whole)), 4));
}

TEST(RgbRows, FirstRowReadingAnAreaIsTheFirstOutputRowThatTakesASampleFromIt) {
    const Image::YuvImage picture = NoisyPicture(MakeLayout(1, 0, 0, 8, true), 37, 23);
    for (std::size_t t = 0; t < TurnsMirrorsAndCrops().size(); ++t) {
        SCOPED_TRACE("transform list " + std::to_string(t));
        // The mapping gives the picture position of output pixel (u, v) as a start plus u and v
        // steps. After a quarter turn anticlockwise of this 37 wide picture, output row v reads
        // column 36 - v, so the cell of columns 0 to 7 is first read by row 29.
        const PlaneMapping map = PlanGeometry(picture.View(), TurnsMirrorsAndCrops()[t]).planes[0];
        // Cells of 8 x 6 over the picture, the last ones cut, and areas no output row reads.
        for (int64_t x0 = 0; x0 < 40; x0 += 8) {
            for (int64_t y0 = 0; y0 < 24; y0 += 6) {
                const int64_t x1 = std::min<int64_t>(x0 + 8, 37), y1 = std::min<int64_t>(y0 + 6, 23);
                // UINT64_MAX stands for an area that no output row reads, as happens outside a
                // crop. FirstRowReading must return the same value for it.
                uint64_t first = UINT64_MAX;
                for (int64_t v = 0; v < map.height && first == UINT64_MAX; ++v) {
                    for (int64_t u = 0; u < map.width; ++u) {
                        const int64_t x = map.x0 + u * map.ux + v * map.vx;
                        const int64_t y = map.y0 + u * map.uy + v * map.vy;
                        // Areas include their left and top edges but not x1 and y1, so
                        // neighbouring cells never share a sample.
                        if (x >= x0 && x < x1 && y >= y0 && y < y1) {
                            first = uint64_t(v);
                            break;
                        }
                    }
                }
                EXPECT_EQ(map.FirstRowReading(x0, y0, x1, y1), first) << x0 << "," << y0;
            }
        }
    }
}

TEST(RgbRows, APictureStillDecodingIsReadInTheOrderItSays) {
    const Image::YuvImage picture = NoisyPicture(MakeLayout(3, 1, 1, 8, true), 37, 23);
    for (std::size_t t = 0; t < TurnsMirrorsAndCrops().size(); ++t) {
        SCOPED_TRACE("transform list " + std::to_string(t));
        FirstReadingRow said;
        std::vector<std::array<uint32_t, 4>> waits;
        // The first callback records each area that RgbRows waits for, the second receives the
        // function that tells which output row first reads an area. Both write to the locals above
        // by reference, so those are declared ahead of rows.
        const SampleWait wait(
            [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
                waits.push_back({x0, y0, x1, y1});
            },
            [&](const FirstReadingRow& firstRow) {
                // The reading order has to be announced before the first wait.
                EXPECT_TRUE(waits.empty());
                said = firstRow;
            });
        const RgbRows rows(picture.View(), YuvToRgbConversion{}, TurnsMirrorsAndCrops()[t], wait);
        // The announcement is made by the time the constructor returns, and only when there are
        // transforms. An empty list leaves said unset, and calling it would throw.
        ASSERT_EQ(bool(said), !TurnsMirrorsAndCrops()[t].empty());
        if (!said) {
            continue;
        }
        // Each band waits for an area of the picture whose first reading row is the band's first.
        for (uint32_t first = 0; first < rows.Height(); first += 5) {
            Image::RgbImage band = rows.MakeBand(std::min(5u, rows.Height() - first));
            // Waits of earlier bands are dropped, so the count below belongs to this Fill alone.
            waits.clear();
            rows.Fill(first, band);
            ASSERT_EQ(waits.size(), 1u);
            EXPECT_EQ(said(waits[0][0], waits[0][1], waits[0][2], waits[0][3]), first);
        }
    }
}

TEST(RgbRows, BandsOutsideThePictureAreRefused) {
    const Image::YuvImage picture = NoisyPicture(MakeLayout(3, 1, 1, 8, true), 16, 16);
    const RgbRows rows(picture.View(), YuvToRgbConversion{}, {Rotation(90)});
    Image::RgbImage band = rows.MakeBand(4);
    // The turned picture has rows 0 to 15, and 4 rows from 13 would need row 16. The last start
    // that fits is 12.
    EXPECT_THROW(rows.Fill(13, band), Image::ImageError);
    // This band has a suitable height, channel count and depth but is 8 pixels wide where the
    // picture has 16.
    Image::RgbImage narrow(8, 4, 3, 8);
    EXPECT_THROW(rows.Fill(0, narrow), Image::ImageError);
}

}  // namespace
}  // namespace Tessellix::Pixels
