// An image of a HEIF file as the decoder needs it: a grid of equally sized coded tiles ('grid' item
// with 'dimg' references), one coded image, or an overlay ('iovl') of such images on a filled canvas,
// with its coding configuration, display transforms and colour. Coded pictures are HEVC ('hvc1'),
// AV1 ('av01') or JPEG ('jpeg'). Describing checks everything the decode relies on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "App/Heif/Av1ConfigurationRecord.h"
#include "App/Heif/HeifFile.h"
#include "App/Heif/HeifModel.h"
#include "App/Heif/HeifOverlay.h"
#include "App/Heif/HevcSps.h"

namespace Tessellix::Heif {

// How the coded pictures of an image are coded.
enum class Codec { Hevc, Av1, Jpeg };
// "hevc", "av1" or "jpeg", as `info` names them.
const char* CodecName(Codec codec);

struct CodedImage {
    enum Kind { Grid, Single, Overlay } kind = Single;
    Codec codec = Codec::Hevc;  // of the tiles, or of an overlay's first layer
    ItemId id = 0;
    // Picture size: the grid's or overlay's output size, or the single image's 'ispe'.
    uint32_t width = 0;
    uint32_t height = 0;
    HeifImageGrid grid;  // for Grid
    // The coded pictures in composition order: the grid's 'dimg' order, or the image itself (none
    // for an overlay).
    std::vector<ItemId> tiles;
    HeifImageSize tileSize;
    std::vector<uint8_t> hvcC;  // shared by every tile (HEVC)
    // Of hvcC's first SPS, read once here for every user of the image; for AV1, the chroma format,
    // depth and size as the 'av1C' record and 'ispe' give them.
    HevcSpsSummary sps;
    // AV1: the first tile's record (every tile's fields are the same), and the operating point
    // that 'a1op' chooses (0 without one).
    Av1CodecConfigurationRecord av1C;
    uint8_t av1OperatingPoint = 0;
    // For Overlay: the descriptor, and the images it places (grids or single images), in order.
    HeifImageOverlay overlay;
    std::vector<CodedImage> layers;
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

// Throws HeifError naming the file and the problem when the image cannot be decoded.
CodedImage DescribeImage(const HeifFile& file, ItemId id);
CodedImage DescribePrimaryImage(const HeifFile& file);
// An alpha image: its failures say that it is the alpha image ("alpha image item 2: ...").
CodedImage DescribeAlphaImage(const HeifFile& file, ItemId alpha);
// A grid without an alpha image of its own whose every tile has one: those tiles' alpha images, laid
// out as the grid lays out its tiles (what readers compose as the grid's alpha). Nothing when a tile
// has none; throws HeifError (naming the alpha images) when they cannot make up the grid.
std::optional<CodedImage> DescribeTileAlphaGrid(const HeifFile& file, const CodedImage& grid);

}  // namespace Tessellix::Heif
