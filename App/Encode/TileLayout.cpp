#include "App/Encode/TileLayout.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace Tessellix::Encode {
namespace {

constexpr uint32_t kMinTile = 16;
constexpr uint32_t kMaxTile = 8192;
constexpr uint32_t kMaxGridSide = 256;
constexpr uint32_t kAutoTile = 2048;
// HEVC level 6.2's largest picture (MaxLumaPs) and a side of at most sqrt(8 x MaxLumaPs).
constexpr uint64_t kMaxSinglePixels = 35651584;
constexpr uint32_t kMaxSingleSide = 16888;
constexpr uint32_t kAutoAlign = 64;

uint32_t TilesAcross(uint32_t size, uint32_t tile, const char* direction) {
    const uint32_t count = static_cast<uint32_t>((static_cast<uint64_t>(size) + tile - 1) / tile);
    if (count > kMaxGridSide) {
        throw std::invalid_argument("the picture needs " + std::to_string(count) + " tiles " + direction +
                                    ", more than a HEIF grid's 256; use a larger --tile");
    }
    return count;
}

// Tiles of about kAutoTile across `size`, as equal as possible, rounded up to the alignment.
void AutoSplit(uint32_t size, uint32_t& count, uint32_t& tile) {
    count = std::max<uint32_t>(1, (size + kAutoTile / 2) / kAutoTile);
    count = std::max(count, (size + kMaxTile - 1) / kMaxTile);
    for (;;) {
        const uint32_t even = (size + count - 1) / count;
        tile = (even + kAutoAlign - 1) / kAutoAlign * kAutoAlign;
        // Rounding up may leave the last tile wholly outside the picture; one tile fewer then.
        if (count == 1 || static_cast<uint64_t>(count - 1) * tile < size) {
            return;
        }
        --count;
    }
}

}  // namespace

TileLayout ChooseTileLayout(uint32_t width, uint32_t height, uint32_t tileSize, bool evenWidth,
                            bool evenHeight, uint32_t minCoded) {
    if (width == 0 || height == 0) {
        throw std::invalid_argument("a picture needs a width and a height above 0");
    }
    if (tileSize != 0 && (tileSize < kMinTile || tileSize > kMaxTile || tileSize % 2 != 0)) {
        throw std::invalid_argument("the tile size must be even and 16 to 8192, not " +
                                    std::to_string(tileSize));
    }
    TileLayout layout;
    const bool fitsOnePicture = static_cast<uint64_t>(width) * height <= kMaxSinglePixels &&
                                width <= kMaxSingleSide && height <= kMaxSingleSide;
    if (tileSize == 0 && fitsOnePicture) {
        layout.columns = 1;
        layout.rows = 1;
    } else if (tileSize == 0) {
        AutoSplit(width, layout.columns, layout.tileWidth);
        AutoSplit(height, layout.rows, layout.tileHeight);
        if (layout.columns > kMaxGridSide || layout.rows > kMaxGridSide) {
            throw std::invalid_argument("the picture is too large for a HEIF grid of 256x256 tiles");
        }
    } else {
        layout.tileWidth = tileSize;
        layout.tileHeight = tileSize;
        layout.columns = TilesAcross(width, tileSize, "across");
        layout.rows = TilesAcross(height, tileSize, "down");
    }
    const bool oddSize = (evenWidth && width % 2 != 0) || (evenHeight && height % 2 != 0);
    const bool tiny = width < minCoded || height < minCoded;
    if (layout.columns == 1 && layout.rows == 1) {
        if (!oddSize && !tiny) {
            layout.single = true;
            layout.tileWidth = width;
            layout.tileHeight = height;
        } else {
            // One tile of the picture's size rounded up to what can be coded, cut back by the grid.
            layout.tileWidth = std::max(minCoded, evenWidth ? (width + 1) / 2 * 2 : width);
            layout.tileHeight = std::max(minCoded, evenHeight ? (height + 1) / 2 * 2 : height);
        }
    }
    return layout;
}

}  // namespace Tessellix::Encode
