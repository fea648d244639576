// Converts decoded YUV planes to interleaved RGB (or gray) for the PNG and JPEG writers.
//
// The matrix follows the MatrixCoefficients code points of ITU-T H.273: 1 (BT.709), 4 (FCC),
// 5 and 6 (BT.601), 7 (SMPTE 240M), 9 (BT.2020 non-constant luminance; 10, constant luminance, is
// converted the same way) and 0 (identity: the planes are G, B, R). Every other code, unspecified
// (2) included, converts with BT.601 as most readers do. Monochrome pictures are luma whatever
// the matrix.
//
// Samples are scaled from the picture's range (limited: luma 16..235 and chroma 16..240 at 8 bits,
// scaled by the bit depth) to the whole output range; 8-bit pictures give 8-bit RGB, deeper ones
// 16-bit RGB. Arithmetic is fixed point with 16 fractional bits (24 for deeper samples, so that every
// full-range sample gets the nearest 16-bit value), rounded to nearest and clamped.
//
// Chroma upsampling: Nearest (the default) repeats the chroma sample that covers the pixel, as
// common HEIF readers do (libheif 1.15's heif-convert gives the very same RGB for full-range
// pictures, and within about 53 dB PSNR for limited-range ones). Bilinear interpolates 2:1
// subsampled chroma with the 3/4, 1/4 weights of chroma sited between the luma samples (the
// "fancy" upsampling of JPEG readers); 4:1 subsampling is always repeated.
#pragma once

#include "App/Image/ColourDescription.h"
#include "App/Image/RgbImage.h"
#include "App/Image/YuvView.h"
#include "App/Pixels/PlaneMapping.h"

namespace Tessellix::Pixels {

enum class ChromaUpsampling { Nearest, Bilinear };

struct YuvToRgbConversion {
    int matrix = 6;  // H.273 MatrixCoefficients
    bool fullRange = false;
    ChromaUpsampling upsampling = ChromaUpsampling::Nearest;
    unsigned threads = 0;  // 0: one per core
};

// Kr and Kb of an H.273 matrix, as the conversion uses them (BT.601 for codes it does not know).
struct LumaWeights {
    double kr;
    double kb;
};
LumaWeights LumaWeightsOf(int matrix);

// The file's nclx box, when present, decides the range (its full_range_flag) and the matrix unless
// it leaves the matrix unspecified; otherwise the coded stream's own description (`streamMatrix`,
// the layout's range) does.
YuvToRgbConversion ResolveConversion(const Image::ColourDescription& colour, const Image::YuvLayout& layout,
                                     AVColorSpace streamMatrix);

// Monochrome pictures give a one-channel gray image, 8-bit pictures 8-bit samples (16 with
// `outputDepth` 16, for work that needs them unrounded), deeper ones 16-bit. Throws ImageError for
// planes that do not match the picture's size.
Image::RgbImage ConvertToRgb(const Image::YuvView& picture, const YuvToRgbConversion& conversion,
                             int outputDepth = 0);

// Converts rows [first, first + band.Height()) of the output into `band` (its width the output's,
// its channels those ConvertToRgb gives, its depth one that ConvertToRgb can give), on the calling thread.
// `map` null: the picture's own rows; else the output is the picture as the luma mapping `map` places it
// (nearest chroma only), which gives ApplyTransforms' result without making the untransformed RGB picture.
// The caller has checked the planes (CheckPlanes) and that every mapped sample lies inside them.
void ConvertRowsInto(const Image::YuvView& picture, const YuvToRgbConversion& conversion,
                     const PlaneMapping* map, uint32_t first, Image::RgbImage& band);

}  // namespace Tessellix::Pixels
