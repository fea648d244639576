// An HDR picture in BT.2100 PQ R'G'B' (RenderHdrPq's 16-bit codes) as Y'CbCr for video tools: the
// BT.2020 non-constant-luminance matrix (Kr 0.2627, Kb 0.0593) whatever the primaries (H.273
// matrix 9; the primaries stay the picture's own), narrow range as BT.2100 codes video (Y' 64 to 940,
// Cb and Cr 64 to 960 at 10 bits; 256 to 3760 and 3840 at 12), 10 or 12 bits, with chroma as the mean
// of each block of 2x2 (4:2:0) or 2x1 (4:2:2) pixels, centred between them, of the pixels inside the
// picture at an odd edge. A grey picture gives its signal as Y' with neutral chroma, or Y' alone.
#pragma once

#include "App/Image/RgbImage.h"
#include "App/Image/YuvView.h"

namespace Tessellix::GainMap {

// The Y'CbCr samples of E' (a PQ signal of 0 to 1) at `bitDepth` bits, narrow range.
double NarrowLuma(double signal, int bitDepth);
double NarrowChroma(double signal, int bitDepth);  // E'Cb or E'Cr, -0.5 to 0.5

// `pq`: 16-bit RGB or grey. `target`: 1 or 3 components, chroma shifts (0, 0), (1, 0) or (1, 1),
// 10 or 12 bits (its range is ignored: the result is narrow range). Throws Image::ImageError for
// another target.
Image::YuvImage PqToYcbcr(const Image::RgbImage& pq, const Image::YuvLayout& target, unsigned threads = 0);

}  // namespace Tessellix::GainMap
