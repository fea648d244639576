// The primary image of a HEIF file as the decoder needs it: either a grid of equally sized hvc1
// tiles ('grid' item with 'dimg' references) or one hvc1 image, with its coding configuration,
// display transforms and colour. Describing checks everything the decode relies on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "App/Heif/HeifFile.h"
#include "App/Heif/HeifModel.h"

namespace Tessellix::Heif {

struct CodedImage {
    enum Kind { Grid, Single } kind = Single;
    ItemId id = 0;
    // Picture size: the grid's output size, or the single image's 'ispe'.
    uint32_t width = 0;
    uint32_t height = 0;
    HeifImageGrid grid;  // for Grid
    // The coded pictures in composition order: the grid's 'dimg' order, or the image itself.
    std::vector<ItemId> tiles;
    HeifImageSize tileSize;
    std::vector<uint8_t> hvcC;  // shared by every tile
    std::vector<HeifTransform> transforms;
    HeifColour colour;

    // Whether the last column or row of tiles reaches past the picture and is cut.
    bool EdgeTilesCut() const {
        return kind == Grid && (uint64_t(grid.columns) * tileSize.width > width ||
                                uint64_t(grid.rows) * tileSize.height > height);
    }
};

// The 'grid' item's descriptor (ISO/IEC 23008-12 6.6.2.3.2); throws HeifError when it is malformed.
HeifImageGrid ReadImageGrid(const std::vector<uint8_t>& data);

// Throws HeifError naming the file and the problem when the primary image cannot be decoded.
CodedImage DescribePrimaryImage(const HeifFile& file);

}  // namespace Tessellix::Heif
