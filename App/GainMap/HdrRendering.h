// An SDR photo and its gain map rendered into HDR: the photo's samples (sRGB transfer, 8 or 16 bits)
// made linear, multiplied by the gains of the gain map at the display's headroom (see
// GainMapMetadata.h), and coded with BT.2100 PQ at 16 bits with SDR white at 203 cd/m2, or kept
// in linear light as floats. The gain map, of any size, is sampled bilinearly at each pixel's
// centre, in the log2 domain.
#pragma once

#include <cstddef>
#include <cstdint>

#include "App/GainMap/GainMapMetadata.h"
#include "App/Image/ColourDescription.h"
#include "App/Image/RgbImage.h"

namespace Tessellix::GainMap {

// `sdr`: RGB (3 channels) or grey; `gainMap`: 8-bit grey, or RGB for a colour gain map, already
// turned and cropped as the photo is. `displayHeadroom` in log2 (the metadata's alternate headroom
// for the full HDR rendition). Returns a 16-bit picture of sdr's channels. Throws GainMapError for
// a gain map whose channels the metadata cannot serve.
Image::RgbImage RenderHdrPq(const Image::RgbImage& sdr, const Image::RgbImage& gainMap,
                            const GainMapMetadata& metadata, double displayHeadroom, unsigned threads = 0);

// The same rendering in linear light before PQ codes it (1.0 is SDR white, 0 and above): floats of
// RenderedChannels(sdr) channels into `out`, rows `rowFloats` apart.
void RenderHdrLinear(const Image::RgbImage& sdr, const Image::RgbImage& gainMap,
                     const GainMapMetadata& metadata, double displayHeadroom, float* out,
                     std::size_t rowFloats, unsigned threads = 0);

// The channels of a rendering of `sdr`: 3 for colour, 1 for grey (an alpha channel is left out).
int RenderedChannels(const Image::RgbImage& sdr);

// The log2 display headroom a rendering is made for: a display's `headroom` (the ratio of its peak
// white to SDR white, above 1), or for 0 the photo's full headroom.
double RenderingHeadroom(const GainMapMetadata& metadata, double headroom);

// One sample of the rendering in linear light (1.0 is SDR white), computed apart for checks: the pixel (x,
// y)'s channel `c`.
double RenderedLinear(const Image::RgbImage& sdr, const Image::RgbImage& gainMap,
                      const GainMapMetadata& metadata, double displayHeadroom, uint32_t x, uint32_t y, int c);

// The cICP colour primaries of a photo's colour: its nclx code point, or for an ICC profile the
// nearest by its red primary of BT.709 (1), BT.2020 (9) and Display P3 (12); 1 when unknown.
uint8_t CicpPrimaries(const Image::ColourDescription& colour);

// The sRGB transfer's inverse: a signal of 0 to 1 to linear light of 0 to 1.
double SrgbToLinear(double signal);

}  // namespace Tessellix::GainMap
