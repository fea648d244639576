/*
 * Turns an image item into a CodedImage, checking its structure and sizes on the way so that a
 * decoder can rely on them. DescribeImage chooses by item type between a grid, an overlay and a
 * single coded picture; an overlay describes each layer through the same helpers. Each path first
 * checks an item with CheckCodedItem and then reads its configuration with DescribeCoding, which
 * dereferences properties that the check has found present. Problems end in HeifFile::Fail, which
 * throws, so code after a failed check does not run.
 */
#include "App/Heif/HeifImage.h"

#include <algorithm>

#include "App/Heif/BoxReader.h"
#include "App/Heif/HeifImageItems.h"
#include "App/Heif/HevcSps.h"

namespace Tessellix::Heif {
namespace {

std::string ItemText(ItemId id) {
    return "item " + std::to_string(id);
}
std::string SizeText(uint64_t width, uint64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// The sides are 64-bit although sizes in the file have 32 bits, so the product cannot wrap around
// before it is compared with the limit.
void CheckPixelLimit(const HeifFile& file, uint64_t width, uint64_t height, const std::string& what) {
    if (width == 0 || height == 0) {
        file.Fail(what + " has an empty size " + SizeText(width, height));
    }
    if (width * height > file.Limits().maxPixels) {
        file.Fail(what + " of " + SizeText(width, height) + " pixels is larger than " +
                  LimitText(file.Limits(), &HeifLimits::maxPixels));
    }
}

// The decoder allocates and decodes the picture its SPS codes, whatever 'ispe' says, so the coded
// size is held to the limit too. Returns the pixels, 0 when the SPS cannot be read (the decoder
// then refuses the configuration itself).
uint64_t CheckCodedPictureSize(const HeifFile& file, const HevcSpsSummary& sps, const std::string& what) {
    // The 0 passes the callers' later comparisons, so an unreadable SPS is not reported as a size
    // problem.
    if (!sps.error.empty()) {
        return 0;
    }
    CheckPixelLimit(file, sps.codedWidth, sps.codedHeight, what + " as coded (its SPS)");
    return uint64_t(sps.codedWidth) * sps.codedHeight;
}

// The configuration of an AV1 item, and what of it the decoder cannot follow.
Av1CodecConfigurationRecord CheckAv1Item(const HeifFile& file, const HeifItem& item,
                                         const std::string& what) {
    // Called both as a plain check, with the record dropped, and by DescribeCoding, which keeps
    // the record.
    if (!item.properties.av1C) {
        file.Fail(what + " has no 'av1C' configuration");
    }
    Av1CodecConfigurationRecord record;
    try {
        record = ReadAv1CodecConfigurationRecord(*item.properties.av1C);
    } catch (const HeifError& error) {
        // The parser's error is thrown again with the item's role and id in front, so the message
        // tells which picture is affected.
        file.Fail(what + ": malformed 'av1C' (" + error.what() + ")");
    }
    if (item.properties.a1op && *item.properties.a1op > 31) {
        file.Fail(what + ": 'a1op' chooses operating point " + std::to_string(*item.properties.a1op) +
                  "; AV1 has operating points 0 to 31");
    }
    // The decoder shows the highest spatial layer of the operating point: an image that asks for
    // another one would come out other than meant.
    if (item.properties.lsel && *item.properties.lsel != 0xffff) {
        file.Fail(what + ": 'lsel' selects spatial layer " + std::to_string(*item.properties.lsel) +
                  "; only the highest layer of an operating point is decoded");
    }
    return record;
}

// A coded picture (hvc1 or av01) with its configuration and size.
const HeifItem& CheckCodedItem(const HeifFile& file, ItemId id, const std::string& role) {
    // `role` is the word that opens each message, such as "tile" or "alpha image". After a normal
    // return 'ispe' is set, the size is not zero and within the limit, and an 'hvc1' or 'av01'
    // item has its configuration. DescribeCoding and SameCoding depend on this.
    const HeifItem& item = file.Item(id);
    if (item.type != "hvc1" && item.type != "av01" && item.type != "jpeg") {
        const std::string coding = CodingName(item.type);
        file.Fail(
            role + " " + ItemText(id) + " is of type '" + item.type + "'" +
            (coding.empty() ? "" : " (" + coding + ")") +
            "; only 'hvc1' (HEVC), 'av01' (AV1), 'jpeg' (JPEG), 'grid' and 'iovl' images are supported");
    }
    if (item.type == "hvc1" && !item.properties.hvcC) {
        file.Fail(role + " " + ItemText(id) + " has no 'hvcC' configuration");
    }
    if (item.type == "av01") {
        CheckAv1Item(file, item, role + " " + ItemText(id));
    }
    // This has to come before the pixel check below, which dereferences the size.
    if (!item.properties.ispe) {
        file.Fail(role + " " + ItemText(id) + " has no 'ispe' size");
    }
    if (!item.location || item.dataSize == 0) {
        file.Fail(role + " " + ItemText(id) + " has no coded data");
    }
    CheckPixelLimit(file, item.properties.ispe->width, item.properties.ispe->height,
                    role + " " + ItemText(id));
    return item;
}

// What the decoders need of the coding configuration of `item`, one coded picture of `image`.
void DescribeCoding(const HeifFile& file, const HeifItem& item, CodedImage& image, const std::string& what) {
    // Needs an item that has passed CheckCodedItem. Whatever the codec, the layout ends up in
    // image.sps, so users of the image read chroma format, depth and size from one place.
    if (item.type == "av01") {
        image.codec = Codec::Av1;
        image.av1C = CheckAv1Item(file, item, what);
        image.av1OperatingPoint = item.properties.a1op.value_or(0);
        // AV1 pictures are coded at the size they show; the decoder holds them to the pixel limit.
        const Av1CodecConfigurationRecord& record = image.av1C;
        // Gives the chroma format in HEVC's numbering: 0 is monochrome, 1 is 4:2:0, 2 is 4:2:2 and
        // 3 is 4:4:4. Subsampling x=1, y=1 gives 1; x=1, y=0 gives 2; x=0 gives 3. Monochrome is
        // tested first because such a record still carries subsampling bits.
        image.sps.chromaFormat =
            record.monochrome != 0
                ? 0u
                : (record.chroma_subsampling_x == 0 ? 3u : (record.chroma_subsampling_y != 0 ? 1u : 2u));
        image.sps.bitDepthLuma = image.sps.bitDepthChroma = record.BitDepth();
        image.sps.codedWidth = image.sps.outputWidth = item.properties.ispe->width;
        image.sps.codedHeight = image.sps.outputHeight = item.properties.ispe->height;
        return;
    }
    if (item.type == "jpeg") {
        // The stream's own header tells its layout; it is decoded to 8-bit 4:4:4 (or grey).
        image.codec = Codec::Jpeg;
        image.sps.chromaFormat = 3;
        image.sps.bitDepthLuma = image.sps.bitDepthChroma = 8;
        image.sps.codedWidth = image.sps.outputWidth = item.properties.ispe->width;
        image.sps.codedHeight = image.sps.outputHeight = item.properties.ispe->height;
        return;
    }
    image.codec = Codec::Hevc;
    image.hvcC = *item.properties.hvcC;
    // A parameter set that cannot be read is noted in sps.error, which CheckCodedPictureSize looks
    // at afterwards.
    image.sps = ReadHevcSps(image.hvcC);
}

// Whether two coded items of one grid code their pictures alike.
bool SameCoding(const HeifItem& tile, const HeifItem& first) {
    // Unequal types end here, so the comparisons below read a configuration that both items have.
    // DescribeTileAlphaGrid relies on this test for mixed types, while DescribeGrid reports them
    // itself beforehand.
    if (tile.type != first.type) {
        return false;
    }
    if (tile.type == "av01") {
        // The record's fixed fields: its configOBUs may repeat each tile's own sequence header.
        constexpr std::size_t kFixedFields = 4;
        return tile.properties.a1op == first.properties.a1op &&
               std::equal(tile.properties.av1C->begin(), tile.properties.av1C->begin() + kFixedFields,
                          first.properties.av1C->begin());
    }
    if (tile.type == "jpeg") {
        return true;  // each stream carries its own tables; the composer holds them to one format
    }
    // The records are compared byte for byte, since one hvcC is kept for all the tiles.
    return *tile.properties.hvcC == *first.properties.hvcC;
}

// Fills `image` in stages: descriptor, tile list, first tile, then every tile against the first.
// The order matters, as the tile count must be known good before front() and the divisions below,
// and the first tile sets the size and coding that the others must match.
void DescribeGrid(const HeifFile& file, const HeifItem& gridItem, CodedImage& image) {
    if (!gridItem.location) {
        file.Fail("grid " + ItemText(gridItem.id) + " has no descriptor data");
    }
    try {
        image.grid = ReadImageGrid(file.ReadItemData(gridItem.id));
    } catch (const HeifError& error) {
        file.Fail("grid " + ItemText(gridItem.id) + ": " + error.what());
    }
    image.width = image.grid.outputWidth;
    image.height = image.grid.outputHeight;
    CheckPixelLimit(file, image.width, image.height, "grid " + ItemText(gridItem.id));

    // Rows and columns are each 1 to 256, so there is at least one cell and at most 65536. The
    // limit is applied before the tiles are looked up one by one.
    const uint64_t cells = uint64_t(image.grid.rows) * image.grid.columns;
    if (cells > file.Limits().maxTilesPerGrid) {
        file.Fail("grid " + ItemText(gridItem.id) + " has " + std::to_string(image.grid.rows) + " rows and " +
                  std::to_string(image.grid.columns) + " columns of tiles, more than " +
                  LimitText(file.Limits(), &HeifLimits::maxTilesPerGrid));
    }
    image.tiles = file.References(gridItem.id, "dimg");
    // Each cell needs its own reference: 6 rows and 8 columns ask for 48 'dimg' entries, and 47 or
    // 49 are refused.
    if (image.tiles.size() != cells) {
        file.Fail("grid " + ItemText(gridItem.id) + " has " + std::to_string(image.grid.rows) + " rows and " +
                  std::to_string(image.grid.columns) + " columns but " + std::to_string(image.tiles.size()) +
                  " 'dimg' tiles");
    }
    const HeifItem& first = CheckCodedItem(file, image.tiles.front(), "tile");
    image.tileSize = *first.properties.ispe;
    DescribeCoding(file, first, image, "tile " + ItemText(first.id));
    const uint64_t codedTilePixels = CheckCodedPictureSize(file, image.sps, "tile " + ItemText(first.id));
    // Dividing the limit avoids multiplying the tile size by the count. With a limit of 100 and 3
    // tiles the quotient is 33: tiles of 33 pixels pass with 99 in all, and 34 would make 102. An
    // unreadable SPS gives 0 here and passes.
    if (codedTilePixels > file.Limits().maxPixels / image.tiles.size()) {
        file.Fail("grid " + ItemText(gridItem.id) + " tiles decode to " + std::to_string(image.tiles.size()) +
                  " pictures of " + std::to_string(codedTilePixels) + " pixels as coded, more than " +
                  LimitText(file.Limits(), &HeifLimits::maxPixels));
    }
    // The first tile goes through the loop too and simply matches itself.
    for (const ItemId id : image.tiles) {
        const HeifItem& tile = CheckCodedItem(file, id, "tile");
        if (tile.properties.ispe->width != image.tileSize.width ||
            tile.properties.ispe->height != image.tileSize.height) {
            file.Fail("tile " + ItemText(id) + " is " +
                      SizeText(tile.properties.ispe->width, tile.properties.ispe->height) +
                      ", the first tile " + SizeText(image.tileSize.width, image.tileSize.height));
        }
        if (tile.type != first.type) {
            file.Fail("tile " + ItemText(id) + " is of type '" + tile.type + "', the first tile of type '" +
                      first.type + "'");
        }
        if (!SameCoding(tile, first)) {
            file.Fail("tile " + ItemText(id) + " has another '" + (tile.type == "av01" ? "av1C" : "hvcC") +
                      "' configuration than the first tile");
        }
    }
    // Tiles may reach past the output but must not fall short of it. With 8 columns and 6 rows of
    // 512x512 tiles, 4096x3072 is covered: an output of 4032x3024 fits and is cut at the edges,
    // while a width of 4100 fails.
    const uint64_t coveredWidth = uint64_t(image.grid.columns) * image.tileSize.width;
    const uint64_t coveredHeight = uint64_t(image.grid.rows) * image.tileSize.height;
    if (image.width > coveredWidth || image.height > coveredHeight) {
        file.Fail("grid " + ItemText(gridItem.id) + " output " + SizeText(image.width, image.height) +
                  " is larger than its tiles cover (" + SizeText(coveredWidth, coveredHeight) + ")");
    }
    // Decoding produces every tile whole, whatever the output keeps of it, so the tiles are held to
    // the pixel limit too: a small output over many large tiles would otherwise decode for minutes.
    if (coveredWidth > file.Limits().maxPixels / coveredHeight) {
        file.Fail("grid " + ItemText(gridItem.id) + " tiles decode to " +
                  SizeText(coveredWidth, coveredHeight) + " pixels, more than " +
                  LimitText(file.Limits(), &HeifLimits::maxPixels));
    }
    image.transforms = gridItem.properties.transforms;
    const HeifColour& gridColour = gridItem.properties.colour;
    // The colour is taken whole from one item, never mixed: the grid's own if it has an nclx or an
    // ICC profile, otherwise the first tile's.
    image.colour = gridColour.hasNclx || !gridColour.icc.empty() ? gridColour : first.properties.colour;
}

}  // namespace

const char* CodecName(Codec codec) {
    return codec == Codec::Av1 ? "av1" : codec == Codec::Jpeg ? "jpeg" : "hevc";
}

// The descriptor is 8 bytes long with 16-bit output sizes or 12 with 32-bit ones. Errors from the
// reader do not name the item; DescribeGrid adds that.
HeifImageGrid ReadImageGrid(const std::vector<uint8_t>& data) {
    BoxReader reader(data.data(), data.size(), "grid");
    HeifImageGrid grid;
    grid.version = reader.ReadU8();
    if (grid.version != 0) {
        reader.Fail("version " + std::to_string(grid.version) + " is not supported");
    }
    grid.flags = reader.ReadU8();
    // The file stores one less than the count, so a byte of 5 means 6 rows and 255 means 256. Zero
    // rows or columns cannot be expressed.
    grid.rows = reader.ReadU8() + 1u;
    grid.columns = reader.ReadU8() + 1u;
    // The lowest flag bit chooses 4-byte fields for both output sides; the other bits are kept in
    // `flags` but not tested.
    const unsigned fieldSize = (grid.flags & 1u) != 0 ? 4 : 2;
    grid.outputWidth = static_cast<uint32_t>(reader.ReadUInt(fieldSize));
    grid.outputHeight = static_cast<uint32_t>(reader.ReadUInt(fieldSize));
    // Bytes after the output size mean a layout this reader does not know (or a wrong field size).
    if (!reader.AtEnd()) {
        reader.Fail(std::to_string(reader.Remaining()) + " bytes after the output size");
    }
    return grid;
}

namespace {

// Describes a single picture as a layout of one tile that is as large as the image, so code that
// walks `tiles` needs no special case for it.
CodedImage DescribeCoded(const HeifFile& file, const HeifItem& item, const std::string& role) {
    CheckCodedItem(file, item.id, role);
    CodedImage image;
    DescribeCoding(file, item, image, role + " " + ItemText(item.id));
    // The size in 'ispe' was already held to the limit; this does the same for the size the SPS
    // gives, which may differ.
    CheckCodedPictureSize(file, image.sps, role + " " + ItemText(item.id));
    image.id = item.id;
    image.kind = CodedImage::Single;
    image.width = item.properties.ispe->width;
    image.height = item.properties.ispe->height;
    image.tiles = {item.id};
    image.tileSize = *item.properties.ispe;
    image.transforms = item.properties.transforms;
    image.colour = item.properties.colour;
    return image;
}

CodedImage DescribeGridItem(const HeifFile& file, const HeifItem& item) {
    CodedImage image;
    image.id = item.id;
    image.kind = CodedImage::Grid;
    DescribeGrid(file, item, image);
    return image;
}

// A layer is drawn as it is coded: its own display transforms do not apply on the canvas.
CodedImage DescribeOverlay(const HeifFile& file, const HeifItem& item) {
    CodedImage image;
    image.id = item.id;
    image.kind = CodedImage::Overlay;
    if (!item.location) {
        file.Fail("overlay " + ItemText(item.id) + " has no descriptor data");
    }
    const std::vector<ItemId>& layers = file.References(item.id, "dimg");
    // An empty list has to stop here, because the codec and colour are later taken from the front
    // layer.
    if (layers.empty()) {
        file.Fail("overlay " + ItemText(item.id) + " has no 'dimg' images to place");
    }
    try {
        // The parser is given the number of layers, since the descriptor holds a position for each
        // one and does not state the count itself.
        image.overlay = ReadImageOverlay(file.ReadItemData(item.id), layers.size());
    } catch (const HeifError& error) {
        file.Fail("overlay " + ItemText(item.id) + ": " + error.what());
    }
    image.width = image.overlay.outputWidth;
    image.height = image.overlay.outputHeight;
    CheckPixelLimit(file, image.width, image.height, "overlay " + ItemText(item.id));
    uint64_t layerPixels = 0;
    for (const ItemId id : layers) {
        // A layer can be a grid or a coded picture but not another overlay, so the description
        // nests one level and cannot recurse without end.
        const HeifItem& layer = file.Item(id);
        if (layer.type == "grid") {
            image.layers.push_back(DescribeGridItem(file, layer));
        } else if (layer.type == "hvc1" || layer.type == "av01" || layer.type == "jpeg") {
            image.layers.push_back(DescribeCoded(file, layer, "overlay image"));
        } else {
            file.Fail("overlay " + ItemText(item.id) + " places " + ItemText(id) + " of type '" + layer.type +
                      "'; only grids, 'hvc1', 'av01' and 'jpeg' images can be placed");
        }
        // Every layer is decoded whole, so together they are held to the limit as one picture is.
        layerPixels += uint64_t(image.layers.back().width) * image.layers.back().height;
        // The sum is tested after each layer, so a long list stops at the first layer that takes
        // it past the limit.
        if (layerPixels > file.Limits().maxPixels) {
            file.Fail("overlay " + ItemText(item.id) + " places images of more pixels in all than " +
                      LimitText(file.Limits(), &HeifLimits::maxPixels));
        }
    }
    image.transforms = item.properties.transforms;
    image.codec = image.layers.front().codec;
    const HeifColour& colour = item.properties.colour;
    // As with a grid, the overlay's own colour wins if it has an nclx or an ICC profile; otherwise
    // the first layer's is used.
    image.colour = colour.hasNclx || !colour.icc.empty() ? colour : image.layers.front().colour;
    return image;
}

}  // namespace

// Types that are neither grid nor overlay go to DescribeCoded, where CheckCodedItem refuses the
// unsupported ones with their name. A 'tmap' item ends there as well; DescribeShownImage resolves
// it beforehand.
CodedImage DescribeImage(const HeifFile& file, ItemId id) {
    const HeifItem& item = file.Item(id);
    if (item.type == "grid") {
        return DescribeGridItem(file, item);
    }
    if (item.type == "iovl") {
        return DescribeOverlay(file, item);
    }
    return DescribeCoded(file, item, id == file.Model().primaryId ? "primary image" : "image");
}

CodedImage DescribePrimaryImage(const HeifFile& file) {
    return DescribeImage(file, file.Model().primaryId);
}

std::optional<CodedImage> DescribeTileAlphaGrid(const HeifFile& file, const CodedImage& grid) {
    // An alpha image attached to the grid itself takes precedence, so the tiles are not searched
    // then.
    if (grid.kind != CodedImage::Grid || grid.tiles.empty() || AlphaImage(file, grid.id)) {
        return std::nullopt;
    }
    std::vector<ItemId> alphas;
    for (const ItemId tile : grid.tiles) {
        const std::optional<ItemId> alpha = AlphaImage(file, tile);
        // One tile without alpha drops the whole result, as the layout needs a picture for every
        // cell.
        if (!alpha) {
            return std::nullopt;
        }
        alphas.push_back(*alpha);
    }
    // Starting from a copy keeps the grid's rows, columns, output size and transforms, so the
    // alpha is laid out like the colour picture. Tile ids, tile size and coding are replaced
    // below.
    CodedImage image = grid;
    image.tiles = alphas;
    const std::string what = "the alpha images of grid " + ItemText(grid.id) + "'s tiles";
    try {
        const HeifItem& first = CheckCodedItem(file, alphas.front(), "alpha image");
        image.tileSize = *first.properties.ispe;
        // DescribeCoding sets hvcC for HEVC alone, so without this an AV1 or JPEG alpha would keep
        // the record of the colour tiles.
        image.hvcC.clear();
        DescribeCoding(file, first, image, "alpha image " + ItemText(first.id));
        for (const ItemId id : alphas) {
            const HeifItem& alpha = CheckCodedItem(file, id, "alpha image");
            if (alpha.properties.ispe->width != image.tileSize.width ||
                alpha.properties.ispe->height != image.tileSize.height || !SameCoding(alpha, first)) {
                file.Fail(what + " are not coded alike (alpha image " + ItemText(id) + ")");
            }
        }
        // Alpha tiles may differ in size from the colour tiles if they still cover the output. For
        // a 4032 wide grid of 8 columns, 512 wide alpha tiles reach 4096, while 256 wide ones
        // reach 2048 and fail.
        if (uint64_t(grid.grid.columns) * image.tileSize.width < grid.width ||
            uint64_t(grid.grid.rows) * image.tileSize.height < grid.height) {
            file.Fail(what + " (" + SizeText(image.tileSize.width, image.tileSize.height) +
                      " each) do not cover the grid");
        }
    } catch (const HeifError& error) {
        // The Fail calls inside the try block arrive here too, and their text goes through
        // ProblemOf before it is thrown again.
        file.Fail(file.ProblemOf(error));
    }
    return image;
}

CodedImage DescribeAlphaImage(const HeifFile& file, ItemId alpha) {
    try {
        return DescribeImage(file, alpha);
    } catch (const HeifError& error) {
        // Fail does not return, which is why no value follows the handler.
        file.Fail("alpha image " + ItemText(alpha) + ": " + file.ProblemOf(error));
    }
}

}  // namespace Tessellix::Heif
