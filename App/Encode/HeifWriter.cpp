#include "App/Encode/HeifWriter.h"

#include <stdexcept>

#include "App/Heif/ByteWriter.h"
#include "App/Image/AtomicFile.h"

namespace Tessellix::Encode {
namespace {

using Heif::ByteWriter;

constexpr uint32_t kGridItem = 1;
constexpr uint32_t kFirstTileItem = 2;
constexpr uint32_t kMaxGridSide = 256;  // rows_minus_one and columns_minus_one are 8 bits
constexpr uint32_t kHiddenItem = 1;
// Item ids are 16 bits here ('infe' version 2, 'iloc' and 'iref' version 0), 0 is no item, 1 the grid.
constexpr std::size_t kMaxTiles = 0xffff - kGridItem;

// Property indices in 'ipco', from 1.
enum Property : uint8_t { kHvcc = 1, kTileIspe, kGridIspe, kColr, kPixi };

void Validate(const GridImage& image) {
    if (image.width == 0 || image.height == 0 || image.tileWidth == 0 || image.tileHeight == 0) {
        throw std::invalid_argument("a grid image needs a picture and tile size above 0");
    }
    if (image.columns == 0 || image.rows == 0 || image.columns > kMaxGridSide || image.rows > kMaxGridSide) {
        throw std::invalid_argument("a HEIF grid has 1 to 256 rows and columns, not " +
                                    std::to_string(image.columns) + "x" + std::to_string(image.rows));
    }
    if (static_cast<uint64_t>(image.columns) * image.tileWidth < image.width ||
        static_cast<uint64_t>(image.rows) * image.tileHeight < image.height ||
        static_cast<uint64_t>(image.columns - 1) * image.tileWidth >= image.width ||
        static_cast<uint64_t>(image.rows - 1) * image.tileHeight >= image.height) {
        throw std::invalid_argument("the tiles do not fit the picture");
    }
    if (image.tiles.size() != static_cast<std::size_t>(image.columns) * image.rows) {
        throw std::invalid_argument("a grid of " + std::to_string(image.columns) + "x" +
                                    std::to_string(image.rows) + " needs as many tiles, not " +
                                    std::to_string(image.tiles.size()));
    }
    // ipma version 0 with flags 0 numbers properties in 7 bits.
    if (image.transforms.size() > 127 - kPixi) {
        throw std::invalid_argument("too many display transforms");
    }
    for (const Heif::HeifTransform& transform : image.transforms) {
        if ((transform.kind == Heif::HeifTransform::Irot && transform.rotation % 90 != 0) ||
            (transform.kind == Heif::HeifTransform::Imir && transform.mirrorAxis != 0 &&
             transform.mirrorAxis != 1)) {
            throw std::invalid_argument(
                "a rotation must be a multiple of 90 degrees and a mirror axis 0 or 1");
        }
    }
    if (image.tiles.size() > kMaxTiles) {
        throw std::invalid_argument("a grid of more than " + std::to_string(kMaxTiles) + " tiles");
    }
    if (image.hvcc.empty() || (image.channels != 1 && image.channels != 3)) {
        throw std::invalid_argument("a grid image needs an hvcC record and 1 or 3 channels");
    }
}

std::vector<uint8_t> GridDescriptor(const GridImage& image) {
    const bool wide = image.width > 0xffff || image.height > 0xffff;
    ByteWriter out;
    out.U8(0);  // version
    out.U8(wide ? 1 : 0);
    out.U8(image.rows - 1);
    out.U8(image.columns - 1);
    if (wide) {
        out.U32(image.width);
        out.U32(image.height);
    } else {
        out.U16(image.width);
        out.U16(image.height);
    }
    return out.Data();
}

void WriteFtyp(ByteWriter& out) {
    const std::size_t box = out.BeginBox("ftyp");
    out.FourCC("heic");
    out.U32(0);
    out.FourCC("mif1");
    out.FourCC("heic");
    out.EndBox(box);
}

void WriteIspe(ByteWriter& out, uint32_t width, uint32_t height) {
    const std::size_t box = out.BeginFullBox("ispe", 0, 0);
    out.U32(width);
    out.U32(height);
    out.EndBox(box);
}

void WriteProperties(ByteWriter& out, const GridImage& image) {
    const std::size_t iprp = out.BeginBox("iprp");
    const std::size_t ipco = out.BeginBox("ipco");
    const std::size_t hvcc = out.BeginBox("hvcC");
    out.Bytes(image.hvcc);
    out.EndBox(hvcc);
    WriteIspe(out, image.tileWidth, image.tileHeight);
    WriteIspe(out, image.width, image.height);
    const std::size_t colr = out.BeginBox("colr");
    out.FourCC("nclx");
    out.U16(image.colour.primaries);
    out.U16(image.colour.transfer);
    out.U16(image.colour.matrix);
    out.U8(image.colour.fullRange ? 0x80 : 0);
    out.EndBox(colr);
    const std::size_t pixi = out.BeginFullBox("pixi", 0, 0);
    out.U8(static_cast<uint32_t>(image.channels));
    for (int channel = 0; channel < image.channels; ++channel) {
        out.U8(static_cast<uint32_t>(image.bitDepth));
    }
    out.EndBox(pixi);
    for (const Heif::HeifTransform& transform : image.transforms) {
        Heif::WriteTransformProperty(out, transform);
    }
    out.EndBox(ipco);

    const uint32_t tileCount = static_cast<uint32_t>(image.tiles.size());
    const std::size_t ipma = out.BeginFullBox("ipma", 0, 0);
    out.U32(tileCount + 1);
    out.U16(kGridItem);
    out.U8(static_cast<uint32_t>(3 + image.transforms.size()));
    out.U8(kGridIspe);
    out.U8(kColr);
    out.U8(kPixi);
    // Transformative properties come after the descriptive ones, in the order they apply, and are
    // essential: a reader that ignored them would show another picture.
    for (std::size_t transform = 0; transform < image.transforms.size(); ++transform) {
        out.U8(0x80 | static_cast<uint32_t>(kPixi + 1 + transform));
    }
    for (uint32_t tile = 0; tile < tileCount; ++tile) {
        out.U16(kFirstTileItem + tile);
        out.U8(4);
        out.U8(0x80 | kHvcc);
        out.U8(kTileIspe);
        out.U8(kColr);
        out.U8(kPixi);
    }
    out.EndBox(ipma);
    out.EndBox(iprp);
}

void WriteMeta(ByteWriter& out, const GridImage& image, const std::vector<uint8_t>& grid,
               uint64_t mdatPayload, int fieldBytes) {
    const uint32_t tileCount = static_cast<uint32_t>(image.tiles.size());
    const std::size_t meta = out.BeginFullBox("meta", 0, 0);

    const std::size_t hdlr = out.BeginFullBox("hdlr", 0, 0);
    out.U32(0);
    out.FourCC("pict");
    out.U32(0);
    out.U32(0);
    out.U32(0);
    out.CString("");
    out.EndBox(hdlr);

    const std::size_t pitm = out.BeginFullBox("pitm", 0, 0);
    out.U16(kGridItem);
    out.EndBox(pitm);

    const std::size_t iinf = out.BeginFullBox("iinf", 0, 0);
    out.U16(tileCount + 1);
    for (uint32_t item = kGridItem; item < kFirstTileItem + tileCount; ++item) {
        const std::size_t infe = out.BeginFullBox("infe", 2, item == kGridItem ? 0 : kHiddenItem);
        out.U16(item);
        out.U16(0);
        out.FourCC(item == kGridItem ? "grid" : "hvc1");
        out.CString("");
        out.EndBox(infe);
    }
    out.EndBox(iinf);

    const std::size_t iref = out.BeginFullBox("iref", 0, 0);
    const std::size_t dimg = out.BeginBox("dimg");
    out.U16(kGridItem);
    out.U16(tileCount);
    for (uint32_t tile = 0; tile < tileCount; ++tile) {
        out.U16(kFirstTileItem + tile);
    }
    out.EndBox(dimg);
    out.EndBox(iref);

    WriteProperties(out, image);

    const std::size_t iloc = out.BeginFullBox("iloc", 1, 0);
    out.U8(static_cast<uint32_t>(fieldBytes << 4 | fieldBytes));  // offset_size, length_size
    out.U8(0);                                                    // base_offset_size, index_size
    out.U16(tileCount + 1);
    out.U16(kGridItem);
    out.U16(1);  // construction_method 1: idat
    out.U16(0);
    out.U16(1);
    out.Unsigned(0, fieldBytes);
    out.Unsigned(grid.size(), fieldBytes);
    uint64_t offset = mdatPayload;
    for (uint32_t tile = 0; tile < tileCount; ++tile) {
        out.U16(kFirstTileItem + tile);
        out.U16(0);  // construction_method 0: file offset
        out.U16(0);
        out.U16(1);
        out.Unsigned(offset, fieldBytes);
        out.Unsigned(image.tiles[tile].size(), fieldBytes);
        offset += image.tiles[tile].size();
    }
    out.EndBox(iloc);

    const std::size_t idat = out.BeginBox("idat");
    out.Bytes(grid);
    out.EndBox(idat);

    out.EndBox(meta);
}

}  // namespace

std::vector<uint8_t> BuildHeifFile(const GridImage& image) {
    Validate(image);
    const std::vector<uint8_t> grid = GridDescriptor(image);
    uint64_t tileBytes = 0;
    for (const std::vector<uint8_t>& tile : image.tiles) {
        if (tile.empty()) {
            throw std::invalid_argument("a tile without coded data");
        }
        tileBytes += tile.size();
    }
    // Sizes of ftyp and meta do not depend on the offsets' values, so a first pass measures them.
    const bool large = tileBytes > 0xffffffffu - (1u << 24);
    const int fieldBytes = large ? 8 : 4;
    const uint64_t mdatHeader = large ? 16 : 8;
    ByteWriter measure;
    WriteFtyp(measure);
    WriteMeta(measure, image, grid, 0, fieldBytes);
    const uint64_t mdatPayload = measure.Size() + mdatHeader;

    ByteWriter out;
    WriteFtyp(out);
    WriteMeta(out, image, grid, mdatPayload, fieldBytes);
    if (large) {
        out.U32(1);
        out.FourCC("mdat");
        out.U64(mdatHeader + tileBytes);
    } else {
        out.U32(static_cast<uint32_t>(mdatHeader + tileBytes));
        out.FourCC("mdat");
    }
    for (const std::vector<uint8_t>& tile : image.tiles) {
        out.Bytes(tile);
    }
    return out.Data();
}

uint64_t WriteHeifFile(const GridImage& image, const std::string& path) {
    const std::vector<uint8_t> file = BuildHeifFile(image);
    Image::WriteFileAtomically(path, [&](Image::AtomicFile& out) { out.Write(file.data(), file.size()); });
    return file.size();
}

}  // namespace Tessellix::Encode
