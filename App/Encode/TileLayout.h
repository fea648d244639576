// How a picture is cut for coding: one coded image when it fits one tile, else a grid of equal
// tiles. Automatically, a picture that HEVC's largest level takes as one picture (level 6.2: some
// 35.6 million pixels, as many as AV1's level 6.0) is one coded image: tile edges are seams that nothing
// smooths, and at equal size one picture measures better than a grid of them. Larger pictures get tiles of
// about 2048 pixels a side, as equal as the picture allows so little is coded past its edges, multiples of 64
// (the largest coding block, so every tile starts where a one-picture coding would start a block).
#pragma once

#include <cstdint>

namespace Tessellix::Encode {

struct TileLayout {
    bool single = false;  // one coded image of the picture's own size
    uint32_t tileWidth = 0;
    uint32_t tileHeight = 0;
    uint32_t columns = 0;
    uint32_t rows = 0;
};

// `tileSize` 0 chooses the size; otherwise tiles are tileSize square (even, 16 to 8192). A picture
// of an odd size where the chroma is subsampled (`evenWidth`, `evenHeight`) cannot be one coded
// image and becomes a grid of one tile, as does one narrower or lower than `minCoded` (x265's 16;
// AV1 codes odd sizes and small ones). Throws std::invalid_argument for a bad tile size or a
// picture needing more than 256 tiles across or down.
TileLayout ChooseTileLayout(uint32_t width, uint32_t height, uint32_t tileSize, bool evenWidth,
                            bool evenHeight, uint32_t minCoded = 16);

}  // namespace Tessellix::Encode
