// Attaches an alpha plane to a converted picture: the PNG writer's RGBA (or gray and alpha) input.
//
// The alpha plane is an auxiliary picture's luma, coded in its own range and depth and possibly at
// another size than the colour picture. Its samples are brought to full range and the picture's
// output depth, and scaled to the picture's size (each pixel takes the alpha sample that covers it).
// Colour that was premultiplied by alpha is divided by it again (a pixel of alpha 0 keeps colour 0),
// from colour converted at 16 bits whatever the output's depth and rounded once after the
// division: colour rounded to 8 bits first would carry its rounding, magnified 255 / alpha times,
// into the result.
//
// The alpha is attached row by row as the colour is converted, in the picture's own order or through
// the display transforms' mapping, so a picture with alpha is written in bands as one without.
#pragma once

#include <cstdint>
#include <vector>

#include "App/Image/RgbImage.h"
#include "App/Image/YuvView.h"
#include "App/Pixels/PlaneMapping.h"
#include "App/Pixels/YuvToRgb.h"

namespace Tessellix::Pixels {

class AlphaAttacher {
public:
    // The alpha (its planes[0]) of a coded picture of width x height whose colour is converted at
    // `colourDepth` bits. Throws ImageError for an alpha plane that does not fit its view. The alpha's
    // planes must outlive this.
    AlphaAttacher(const Image::YuvView& alpha, bool premultiplied, uint32_t width, uint32_t height,
                  int colourDepth);

    // 16 when either the colour or the alpha is deeper than 8 bits, else 8.
    int OutputDepth() const { return m_outDepth; }
    // The depth at which Attach wants its colour converted: 16 for premultiplied colour, else
    // `colourDepth`.
    int ColourDepth() const { return m_premultiplied ? 16 : m_colourDepth; }

    // Output rows [first, end) with their alpha: the colour of output row y is colour's row
    // y - colourRow0 (1 or 3 channels, 8 or 16 bits), written with one channel more to out's row
    // y - outRow0.
    // `map` (luma's, null for the picture's own order) says which coded pixel each output pixel is.
    // Safe to call from several threads at once.
    void Attach(const Image::RgbImage& colour, uint32_t colourRow0, const PlaneMapping* map, uint32_t first,
                uint32_t end, Image::RgbImage& out, uint32_t outRow0) const;

private:
    template <typename In, typename Out>
    void AttachRows(const Image::RgbImage& colour, uint32_t colourRow0, const PlaneMapping* map,
                    uint32_t first, uint32_t end, Image::RgbImage& out, uint32_t outRow0) const;

    Image::PlaneView m_plane;
    int m_alphaBytes = 1;
    bool m_premultiplied = false;
    int m_colourDepth = 8;
    int m_outDepth = 8;
    std::vector<uint16_t> m_table;    // alpha sample value -> output alpha
    std::vector<uint32_t> m_columns;  // coded column -> alpha column
    std::vector<uint32_t> m_rows;     // coded row -> alpha row
};

// `colour`: 1 or 3 channels, the whole coded picture; `alpha`: its planes[0] is used. The result has
// one channel more, at AlphaAttacher's output depth. Throws ImageError for an alpha plane that does
// not fit its view.
Image::RgbImage AttachAlpha(const Image::RgbImage& colour, const Image::YuvView& alpha, bool premultiplied,
                            unsigned threads = 0);

// `picture` converted to RGB (at the depth that the alpha asks, see ColourDepth) with `alpha`
// attached, at AlphaAttacher's output depth for the picture's own.
Image::RgbImage ConvertWithAlpha(const Image::YuvView& picture, const YuvToRgbConversion& conversion,
                                 const Image::YuvView& alpha, bool premultiplied);

}  // namespace Tessellix::Pixels
