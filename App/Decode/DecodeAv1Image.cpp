/*
 * Loads the stored bytes of an AV1 item, or of all tiles of a grid, and decodes them. A single
 * item goes to one decoder that is given all the threads; a grid goes to ComposeTiles with a pool
 * of workers, each with a decoder of its own. The loaded tiles are shared by reference, so they
 * stay in DecodeAv1Image until decoding has ended. Decoder errors are turned into HeifError with
 * the item's name on the way out, and the outermost function adds the file.
 */
#include "App/Decode/DecodeAv1Image.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "App/Heif/HeifStream.h"
#include "App/TileDecoder/Av1Decoder.h"

namespace Tessellix::Decode {
namespace {

using Quillo::Proc::IDataVideo;
using TileDecoder::Av1DecodeError;
using TileDecoder::Av1Decoder;
using TileDecoder::Av1DecoderSettings;

// ids and data run in step, one entry per tile. configObus points into the CodedImage, which
// therefore has to outlive this struct.
struct Av1Tiles {
    std::vector<Heif::ItemId> ids;
    std::vector<std::vector<uint8_t>> data;  // per tile, its OBUs as stored
    const std::vector<uint8_t>* configObus = nullptr;
};

Av1Tiles ReadTiles(const Heif::HeifFile& file, const Heif::CodedImage& image) {
    // Comes before the loop, which allocates buffers of the sizes given by the file's items.
    Heif::CheckedCodedBytes(file, image);
    Av1Tiles tiles;
    tiles.ids = image.tiles;
    tiles.configObus = &image.av1C.configOBUs;
    for (const Heif::ItemId id : image.tiles) {
        std::vector<uint8_t> data(static_cast<std::size_t>(file.Item(id).dataSize));
        file.CopyItemData(id, data.data());
        tiles.data.push_back(std::move(data));
    }
    return tiles;
}

std::string TileText(const Av1Tiles& tiles, std::size_t index) {
    return (tiles.ids.size() > 1 ? "tile item " : "item ") + std::to_string(tiles.ids[index]);
}

// Decodes tile `index`, its failure naming the item.
boost::intrusive_ptr<IDataVideo> DecodeOne(Av1Decoder& decoder, const Av1Tiles& tiles, std::size_t index) {
    const std::vector<uint8_t>& data = tiles.data[index];
    try {
        // The configuration OBUs go along with every tile, so any worker can take any tile without
        // depending on an earlier one.
        return decoder.Decode(tiles.configObus->data(), tiles.configObus->size(), data.data(), data.size());
    } catch (const Av1DecodeError& error) {
        throw Heif::HeifError(TileText(tiles, index) + ": " + error.what());
    }
}

// The decoder is created in Open rather than in the constructor, so that a failure becomes a false
// result instead of an exception. DecodeTile uses it unchecked and needs a successful Open first.
class Av1TileWorker final : public TileWorker {
public:
    Av1TileWorker(const Av1Tiles& tiles, const Av1DecoderSettings& settings)
        : m_tiles(tiles), m_settings(settings) {}
    bool Open() override {
        try {
            m_decoder = std::make_unique<Av1Decoder>(m_settings);
        } catch (const Av1DecodeError&) {
            return false;
        }
        return true;
    }
    boost::intrusive_ptr<IDataVideo> DecodeTile(std::size_t index) override {
        return DecodeOne(*m_decoder, m_tiles, index);
    }

private:
    const Av1Tiles& m_tiles;
    Av1DecoderSettings m_settings;
    std::unique_ptr<Av1Decoder> m_decoder;
};

Av1DecoderSettings SettingsOf(const Heif::HeifFile& file, const Heif::CodedImage& image, unsigned threads) {
    Av1DecoderSettings settings;
    // A count of zero is raised to one.
    settings.threads = std::max(1u, threads);
    settings.operatingPoint = image.av1OperatingPoint;
    settings.maxPixels = file.Limits().maxPixels;
    return settings;
}

boost::intrusive_ptr<IDataVideo> DecodeGrid(const Heif::HeifFile& file, const Heif::CodedImage& image,
                                            const Av1Tiles& tiles, unsigned threads,
                                            const WhileComposing& whileComposing) {
    const std::string grid = "grid item " + std::to_string(image.id);
    TileCanvas canvas;
    canvas.width = image.width;
    canvas.height = image.height;
    canvas.tileWidth = image.tileSize.width;
    canvas.tileHeight = image.tileSize.height;
    canvas.tiles = tiles.data.size();
    canvas.duration = Heif::kStillImageDuration;
    // The canvas takes the format of the first tile's sequence header (or the record's); a tile of
    // another format is refused by the composer.
    try {
        const std::vector<uint8_t>& first = tiles.data.front();
        TileDecoder::Av1PictureFormat format;
        // If the first tile's own data yields no format, the configuration record is tried; when
        // that fails too, the outer handler reports the first tile.
        try {
            format = TileDecoder::ReadAv1PictureFormat(first.data(), first.size());
        } catch (const Av1DecodeError&) {
            format = TileDecoder::ReadAv1PictureFormat(tiles.configObus->data(), tiles.configObus->size());
        }
        canvas.pixelFormat = format.pixelFormat;
        canvas.info = format.info;
    } catch (const Av1DecodeError& error) {
        file.Fail(TileText(tiles, 0) + ": " + error.what());
    }
    // Tiles first, then threads within a tile: tiles decode side by side without waiting on each other.
    const unsigned workers =
        static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(threads, tiles.data.size())));
    Av1DecoderSettings settings = SettingsOf(file, image, std::max(1u, threads / workers));
    std::vector<std::unique_ptr<TileWorker>> pool;
    for (unsigned i = 0; i < workers; ++i) {
        pool.push_back(std::make_unique<Av1TileWorker>(tiles, settings));
    }
    // Opening one worker here gives a decoder that cannot start its own message; the others are
    // handed on unopened.
    if (!pool.front()->Open()) {
        file.Fail(grid + ": the AV1 decoder does not open");
    }
    try {
        return ComposeTiles(canvas, std::move(pool), whileComposing);
    } catch (const GridNeedsPlugin& error) {
        // HEVC grids answer this exception by trying the plug-in. There is no second way here, so
        // it ends the decoding.
        file.Fail(grid + ": its tiles cannot be composed (" + std::string(error.what()) +
                  "; a tile of another pixel format than the first, or larger than its cell)");
    }
}

}  // namespace

boost::intrusive_ptr<IDataVideo> DecodeAv1Image(const Heif::HeifFile& file, const Heif::CodedImage& image,
                                                unsigned threads, const WhileComposing& whileComposing) {
    // Stands outside the try block, so errors in reading reach the caller as they were thrown.
    const Av1Tiles tiles = ReadTiles(file, image);
    try {
        if (image.kind == Heif::CodedImage::Grid) {
            return DecodeGrid(file, image, tiles, threads, whileComposing);
        }
        Av1Decoder decoder(SettingsOf(file, image, threads));
        return DecodeOne(decoder, tiles, 0);
    } catch (const Av1DecodeError& error) {
        // DecodeOne has already converted its errors, so for a single item this catches a decoder
        // that could not be constructed.
        file.Fail(error.what());
    } catch (const Heif::HeifError& error) {
        file.Fail(file.ProblemOf(error));  // a tile's failure names the tile, not yet the file
    }
}

}  // namespace Tessellix::Decode
