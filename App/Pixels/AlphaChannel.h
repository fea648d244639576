// Attaches an alpha plane to a converted picture: the PNG writer's RGBA (or gray and alpha) input.
//
// The alpha plane is an auxiliary picture's luma, coded in its own range and depth and possibly at
// another size than the colour picture. Its samples are brought to full range and the picture's
// output depth, and scaled to the picture's size (each pixel takes the alpha sample that covers it).
// Colour that was premultiplied by alpha is divided by it again (a pixel of alpha 0 keeps colour 0).
#pragma once

#include "App/Image/RgbImage.h"
#include "App/Image/YuvView.h"

namespace Tessellix::Pixels {

// `colour`: 1 or 3 channels; `alpha`: its planes[0] is used. The result has one channel more, 16 bits
// when either the colour or the alpha is deeper than 8 bits, else 8. Throws ImageError for an alpha plane
// that does not fit its view.
Image::RgbImage AttachAlpha(const Image::RgbImage& colour, const Image::YuvView& alpha, bool premultiplied,
                            unsigned threads = 0);

}  // namespace Tessellix::Pixels
