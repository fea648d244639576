// Codes the tiles of a grid on several threads at once, each tile by an encoder of its own (HEVC or
// AV1): an encoder codes one picture on few threads well, and tiles are independent pictures.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "App/Encode/TileEncoder.h"
#include "App/Image/YuvView.h"

namespace Tessellix::Encode {

struct EncodedTiles {
    std::vector<uint8_t> record;              // the configuration record all tiles share
    std::vector<std::vector<uint8_t>> tiles;  // row by row
};

// Encodes columns x rows tiles of settings.tileWidth x tileHeight from `picture` on `workers`
// threads (0: one per available core; never more than there are tiles), each encoder given an
// equal share of the cores. Throws what OpenTileEncoder throws, and std::runtime_error when the
// encoders' configuration records differ (the grid's tiles share one 'hvcC' or 'av1C'). `opened`, an encoder
// opened beforehand, codes the first tile if its settings are those the tiles get here (else it is closed).
EncodedTiles EncodeTilesInParallel(const Image::YuvView& picture, TileEncoderSettings settings,
                                   uint32_t columns, uint32_t rows, unsigned workers,
                                   std::unique_ptr<TileEncoder> opened = nullptr);

}  // namespace Tessellix::Encode
