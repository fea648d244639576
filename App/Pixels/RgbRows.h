// The rows of a picture as the PNG and JPEG writers take them: converted to RGB (or gray), with
// their alpha when asked, and turned by the display transforms, produced band by band on demand so that a
// writer streams the picture out without ever holding its RGB form whole. The transforms are applied while
// converting: each output pixel is converted straight from the decoded samples it comes from, which gives
// sample for sample what converting first and transforming afterwards gives.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "App/Image/DisplayTransform.h"
#include "App/Image/RgbImage.h"
#include "App/Image/YuvView.h"
#include "App/Pixels/AlphaChannel.h"
#include "App/Pixels/PlaneMapping.h"
#include "App/Pixels/SampleWait.h"
#include "App/Pixels/YuvToRgb.h"

namespace Tessellix::Pixels {

class RgbRows {
public:
    // Throws ImageError for planes that do not fit the picture and invalid transforms. The picture's
    // planes must outlive this. Bilinear chroma with transforms is converted whole up front. With
    // `wait`, the picture may still be decoding: each band waits for the samples it reads, and a
    // turned or mirrored picture tells the wait the order it reads them in.
    RgbRows(const Image::YuvView& picture, const YuvToRgbConversion& conversion,
            const std::vector<Image::DisplayTransform>& transforms, Pixels::SampleWait wait = {});
    // The same with the alpha plane `alpha` attached to every row (straight or `premultiplied`
    // colour; see AlphaChannel.h): one channel more, 16 bits when the colour or the alpha is deeper
    // than 8. The alpha's planes must outlive this too.
    RgbRows(const Image::YuvView& picture, const YuvToRgbConversion& conversion,
            const std::vector<Image::DisplayTransform>& transforms, const Image::YuvView& alpha,
            bool premultiplied);
    // Rows of a picture made whole beforehand (e.g. scaled), turned by `transforms` as they are
    // asked for (no turned copy is made). Throws ImageError for invalid transforms.
    explicit RgbRows(Image::RgbImage whole, const std::vector<Image::DisplayTransform>& transforms = {});

    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    int Channels() const { return m_channels; }
    int BitDepth() const { return m_bitDepth; }

    // A band of `rows` rows of this picture's width and layout, to Fill.
    Image::RgbImage MakeBand(uint32_t rows) const {
        return Image::RgbImage(m_width, rows, m_channels, m_bitDepth);
    }
    // Rows [first, first + band.Height()) into `band`; safe to call from several threads at once.
    void Fill(uint32_t first, Image::RgbImage& band) const;
    // The picture when it is held whole as it is seen, for writers to read in place instead of
    // copying it band by band; null when the rows are converted or turned as they are asked for.
    const Image::RgbImage* Whole() const { return m_whole && !m_map ? &*m_whole : nullptr; }

private:
    void WaitForSources(uint32_t first, uint32_t end) const;
    void Plan(const std::vector<Image::DisplayTransform>& transforms);

    Image::YuvView m_picture;
    YuvToRgbConversion m_conversion;
    std::optional<PlaneMapping> m_map;  // none: the picture's own rows (of m_whole when it is held)
    std::optional<Image::RgbImage> m_whole;
    std::optional<AlphaAttacher> m_alpha;
    SampleWait m_wait;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    int m_channels = 3;
    int m_bitDepth = 8;
};

}  // namespace Tessellix::Pixels
