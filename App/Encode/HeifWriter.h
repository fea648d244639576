// Writes a grid image as a HEIF file (ISO/IEC 23008-12): 'ftyp' (brand heic, compatible mif1 and
// heic), 'meta' and 'mdat'.
//
// The meta box holds 'hdlr' (pict), 'pitm' (the grid item), 'iinf' with the grid item (id 1) and one
// hidden 'hvc1' item per tile (ids 2 onwards, row by row), 'iref' with one 'dimg' reference from the
// grid to its tiles in grid order, 'iprp' and 'iloc'. The property container holds one 'hvcC' that
// all tiles share (associated as essential), 'ispe' of a tile, 'ispe' of the whole picture, 'colr'
// nclx, 'pixi' and the grid's display transforms; tiles get hvcC, their ispe, colr and pixi, the
// grid its ispe, colr, pixi and then its transforms (essential, in order). The
// grid descriptor lies in 'idat' (construction method 1, so 'iloc' is version 1); the tiles' data
// lies in 'mdat' one after the other. Offsets and lengths take 4 bytes, 8 when the file outgrows
// 4 GiB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "App/Heif/HeifModel.h"

namespace Tessellix::Encode {

struct GridImage {
    uint32_t width = 0;  // of the picture the grid shows
    uint32_t height = 0;
    uint32_t tileWidth = 0;
    uint32_t tileHeight = 0;
    uint32_t columns = 0;
    uint32_t rows = 0;
    std::vector<uint8_t> hvcc;
    std::vector<std::vector<uint8_t>> tiles;  // row by row; each its 4-byte length-prefixed NAL units
    Heif::HeifColour colour;                  // written as nclx
    // Display transforms of the grid (clap, irot, imir), in the order they apply.
    std::vector<Heif::HeifTransform> transforms;
    int channels = 3;
    int bitDepth = 8;
};

// The whole file in memory. Throws std::invalid_argument for a grid that HEIF cannot hold (more
// than 256 rows or columns, a tile count that does not match, a grid that does not cover the
// picture) or that is empty.
std::vector<uint8_t> BuildHeifFile(const GridImage& image);

// Writes the file atomically and returns its size; throws Image::ImageError when it cannot be written.
uint64_t WriteHeifFile(const GridImage& image, const std::string& path);

}  // namespace Tessellix::Encode
