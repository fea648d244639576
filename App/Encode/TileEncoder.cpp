/*
 * Chooses and opens the encoder for a codec, and cuts tiles out of a picture for it.
 * OpenTileEncoder checks the settings before it constructs the AV1 or HEVC encoder. CopyTile is
 * the shared step from picture to encoder buffer: it compares the layouts, converts the tile's
 * luma position to each plane's scale and has CopyPadded fill the rows.
 */
#include "App/Encode/TileEncoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "App/Encode/AomTileEncoder.h"
#include "App/Encode/X265TileEncoder.h"

namespace Tessellix::Encode {
namespace {

// With a source 100 samples wide, left 64 and width 64, 36 samples are copied and the other 28
// repeat sample 99. The source needs at least one row and one column, as the last of each is what
// gets repeated.
template <typename Sample>
void CopyPadded(const Image::PlaneView& source, uint32_t left, uint32_t top, uint8_t* target,
                std::size_t targetStride, uint32_t width, uint32_t height) {
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t sourceY = std::min(top + y, source.height - 1);
        const Sample* row = reinterpret_cast<const Sample*>(source.Row(sourceY));
        Sample* out = reinterpret_cast<Sample*>(target + y * targetStride);
        // A tile that starts at or past the right edge gets 0 here; the unsigned subtraction would
        // otherwise wrap to a huge count.
        const uint32_t inside = left < source.width ? std::min(width, source.width - left) : 0;
        if (inside > 0) {
            std::memcpy(out, row + left, inside * sizeof(Sample));
        }
        std::fill(out + inside, out + width, row[source.width - 1]);
    }
}

}  // namespace

// Every setting counts, even one the codec does not use, so a field added to TileEncoderSettings
// has to be added here too.
bool operator==(const TileEncoderSettings& a, const TileEncoderSettings& b) {
    const Image::YuvLayout& x = a.layout;
    const Image::YuvLayout& y = b.layout;
    return a.codec == b.codec && a.tileWidth == b.tileWidth && a.tileHeight == b.tileHeight &&
           x.components == y.components && x.chromaShiftX == y.chromaShiftX &&
           x.chromaShiftY == y.chromaShiftY && x.bitDepth == y.bitDepth && x.fullRange == y.fullRange &&
           a.quality == b.quality && a.lossless == b.lossless && a.preset == b.preset && a.speed == b.speed &&
           a.threads == b.threads && a.fullRange == b.fullRange && a.primaries == b.primaries &&
           a.transfer == b.transfer && a.matrix == b.matrix;
}

bool TileLayoutSupported(const Image::YuvLayout& layout, Codec codec) {
    return codec == Codec::Av1 ? AomLayoutSupported(layout) : X265LayoutSupported(layout);
}

void TileEncoder::CopyTile(const Image::YuvView& picture, uint32_t left, uint32_t top,
                           uint8_t* const planes[3], const int strides[3]) const {
    const Image::YuvLayout& want = m_settings.layout;
    const Image::YuvLayout& have = picture.layout;
    // Chroma shifts matter only with three planes, and a differing range is let through.
    if (have.components != want.components || have.bitDepth != want.bitDepth ||
        (want.components == 3 &&
         (have.chromaShiftX != want.chromaShiftX || have.chromaShiftY != want.chromaShiftY))) {
        throw std::runtime_error("the tile encoder was given a picture of another layout");
    }
    const auto copy = want.bitDepth > 8 ? CopyPadded<uint16_t> : CopyPadded<uint8_t>;
    for (int plane = 0; plane < want.components; ++plane) {
        const int shiftX = plane == 0 ? 0 : want.chromaShiftX;
        const int shiftY = plane == 0 ? 0 : want.chromaShiftY;
        // An odd-sized AV1 picture's subsampled planes take the last half sample too.
        const uint32_t width = (m_settings.tileWidth + (1u << shiftX) - 1) >> shiftX;
        // Rounds up: a height of 101 with a shift of 1 gives (101 + 1) >> 1 = 51 rows.
        const uint32_t height = (m_settings.tileHeight + (1u << shiftY) - 1) >> shiftY;
        copy(picture.planes[plane], left >> shiftX, top >> shiftY, planes[plane],
             static_cast<std::size_t>(strides[plane]), width, height);
    }
}

std::unique_ptr<TileEncoder> OpenTileEncoder(const TileEncoderSettings& settings) {
    if (settings.quality < 0 || settings.quality > 100) {
        throw std::runtime_error("quality must be 0 to 100");
    }
    if (settings.codec == Codec::Hevc && (settings.tileWidth < 16 || settings.tileHeight < 16)) {
        throw std::runtime_error("libx265 encoder: tiles must be at least 16x16");
    }
    // Only AV1 gets here with a zero side, since the HEVC minimum above has already refused it.
    if (settings.tileWidth == 0 || settings.tileHeight == 0) {
        throw std::runtime_error("libaom encoder: a tile needs a width and a height above 0");
    }
    if (settings.codec == Codec::Av1) {
        return std::make_unique<AomTileEncoder>(settings);
    }
    return std::make_unique<X265TileEncoder>(settings);
}

}  // namespace Tessellix::Encode
