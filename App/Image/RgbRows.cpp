/*
 * Delivers a picture's RGB rows in bands, converting them only when Fill asks where that is
 * possible. The constructor picks the way: straight from the planes without transforms, through a
 * pixel map for gray or nearest chroma, or from a picture converted whole for filtered chroma.
 * Unless the picture was converted whole, the planes behind the view must outlive this object.
 */
#include "App/Image/RgbRows.h"

#include <cstring>
#include <utility>

#include "App/Image/ImageError.h"
#include "App/Image/Transforms.h"

namespace Tessellix::Image {

RgbRows::RgbRows(const YuvView& picture, const YuvToRgbConversion& conversion,
                 const std::vector<Heif::HeifTransform>& transforms)
    : m_picture(picture), m_conversion(conversion) {
    CheckPlanes(picture);
    m_width = picture.width;
    m_height = picture.height;
    m_channels = picture.layout.components == 1 ? 1 : 3;
    m_bitDepth = picture.layout.bitDepth > 8 ? 16 : 8;
    if (transforms.empty()) {
        return;
    }
    if (conversion.upsampling != ChromaUpsampling::Nearest && picture.layout.components == 3) {
        // Filtered chroma depends on its neighbours in the picture's own order: convert, then turn.
        m_whole = ApplyTransforms(ConvertToRgb(picture, conversion), transforms, conversion.threads);
        m_width = m_whole->Width();
        m_height = m_whole->Height();
        return;
    }
    // The luma's mapping alone: every pixel takes the chroma that covers its luma sample.
    YuvView luma = picture;
    // As one component, the picture is planned by its luma plane alone, and the resulting size
    // replaces the coded one, since a quarter turn swaps width and height.
    luma.layout.components = 1;
    const PlaneGeometry geometry = PlanGeometry(luma, transforms);
    m_map = geometry.planes[0];
    m_width = geometry.width;
    m_height = geometry.height;
}

// Serves rows of a finished picture; Fill then never reaches the planes or the conversion.
RgbRows::RgbRows(RgbImage whole)
    : m_width(whole.Width()),
      m_height(whole.Height()),
      m_channels(whole.Channels()),
      m_bitDepth(whole.BitDepth()) {
    m_whole = std::move(whole);
}

void RgbRows::Fill(uint32_t first, RgbImage& band) const {
    // The sum is taken in 64 bits: in 32, a first row of 4294967295 plus 2 rows would wrap to 1
    // and pass.
    if (band.Width() != m_width || band.Channels() != m_channels || band.BitDepth() != m_bitDepth ||
        uint64_t(first) + band.Height() > m_height) {
        throw ImageError("a band of rows does not fit its picture");
    }
    if (m_whole) {
        for (uint32_t y = 0; y < band.Height(); ++y) {
            std::memcpy(band.Row(y), m_whole->Row(first + y), band.RowBytes());
        }
        return;
    }
    ConvertRowsInto(m_picture, m_conversion, m_map ? &*m_map : nullptr, first, band);
}

}  // namespace Tessellix::Image
