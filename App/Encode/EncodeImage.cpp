#include "App/Encode/EncodeImage.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "App/Encode/RgbToYuv.h"
#include "App/Encode/TileEncoder.h"
#include "App/Image/ImageError.h"
#include "App/Image/InputFile.h"
#include "App/Image/JpegReader.h"
#include "App/Image/PngReader.h"
#include "App/Image/Y4mReader.h"

namespace Tessellix::Encode {
namespace {

constexpr uint32_t kMinTile = 16;
constexpr uint32_t kMaxTile = 8192;
constexpr uint32_t kMaxGridSide = 256;

// H.273 code points.
constexpr uint16_t kPrimariesBt709 = 1;
constexpr uint16_t kUnspecified = 2;
constexpr uint16_t kTransferSrgb = 13;
constexpr uint16_t kMatrixBt601 = 6;

enum class InputKind { Png, Jpeg, Y4m };

InputKind KindOf(const std::string& path) {
    const Image::InputFile file = Image::OpenInputFile(path);
    unsigned char head[9] = {};
    const std::size_t got = std::fread(head, 1, sizeof(head), file.get());
    if (got >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) {
        return InputKind::Png;
    }
    if (got >= 3 && head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff) {
        return InputKind::Jpeg;
    }
    if (got == 9 && std::memcmp(head, "YUV4MPEG2", 9) == 0) {
        return InputKind::Y4m;
    }
    throw Image::ImageError(path + " is not a PNG, JPEG or Y4M file");
}

uint32_t TilesAcross(uint32_t size, uint32_t tile, const char* direction) {
    const uint32_t count = static_cast<uint32_t>((static_cast<uint64_t>(size) + tile - 1) / tile);
    if (count > kMaxGridSide) {
        throw std::invalid_argument("the picture needs " + std::to_string(count) + " tiles " + direction +
                                    ", more than a HEIF grid's 256; use a larger --tile");
    }
    return count;
}

}  // namespace

GridImage EncodeGrid(const Image::YuvView& picture, const EncodeOptions& options,
                     const Heif::HeifColour& colour) {
    if (options.tileSize < kMinTile || options.tileSize > kMaxTile || options.tileSize % 2 != 0) {
        throw std::invalid_argument("the tile size must be even and 16 to 8192, not " +
                                    std::to_string(options.tileSize));
    }
    Image::CheckPlanes(picture);
    GridImage grid;
    grid.width = picture.width;
    grid.height = picture.height;
    grid.tileWidth = options.tileSize;
    grid.tileHeight = options.tileSize;
    grid.columns = TilesAcross(picture.width, options.tileSize, "across");
    grid.rows = TilesAcross(picture.height, options.tileSize, "down");
    grid.colour = colour;

    TileEncoderSettings settings;
    settings.tileWidth = options.tileSize;
    settings.tileHeight = options.tileSize;
    settings.quality = options.quality;
    settings.fullRange = colour.fullRange;
    settings.primaries = colour.primaries;
    settings.transfer = colour.transfer;
    settings.matrix = colour.matrix;
    TileEncoder encoder(settings);
    for (uint32_t row = 0; row < grid.rows; ++row) {
        for (uint32_t column = 0; column < grid.columns; ++column) {
            encoder.Encode(picture, column * options.tileSize, row * options.tileSize);
        }
    }
    grid.tiles = encoder.Finish();
    grid.hvcc = encoder.Hvcc();
    return grid;
}

EncodeSummary EncodeImageFile(const std::string& input, const std::string& output,
                              const EncodeOptions& options) {
    Heif::HeifColour colour;
    colour.hasNclx = true;
    colour.matrix = kMatrixBt601;
    Image::YuvImage yuv;
    const InputKind kind = KindOf(input);
    if (kind == InputKind::Y4m) {
        yuv = Image::ReadY4mFile(input);
        const Image::YuvLayout& layout = yuv.layout;
        if (layout.components != 3 || layout.chromaShiftX != 1 || layout.chromaShiftY != 1 ||
            layout.bitDepth != 8) {
            throw Image::ImageError(input + ": the encoder takes 8-bit 4:2:0 Y4M pictures");
        }
        colour.primaries = kUnspecified;
        colour.transfer = kUnspecified;
        colour.fullRange = layout.fullRange;
    } else {
        const Image::RgbImage rgb =
            kind == InputKind::Png ? Image::ReadPngFile(input) : Image::ReadJpegFile(input);
        yuv = RgbToYuv420(rgb);
        colour.primaries = kPrimariesBt709;
        colour.transfer = kTransferSrgb;
        colour.fullRange = true;
    }
    const GridImage grid = EncodeGrid(yuv.View(), options, colour);
    const uint64_t fileSize = WriteHeifFile(grid, output);
    return EncodeSummary{grid.width, grid.height, grid.columns, grid.rows, fileSize};
}

}  // namespace Tessellix::Encode
