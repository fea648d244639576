/*
 * Reads the coded bytes of an image's items into memory, then decodes them with an AV1 or JPEG
 * decoder behind one small interface. A single image is decoded directly on the calling thread. A
 * grid takes its canvas format from its first tile, gets a pool of workers with a decoder each,
 * and is handed to the tile composer. The workers share the file, the image and the bytes read by
 * reference, so these must outlive the composing. Decoder failures gain the item's id on the way
 * out and then pass through the file's own failure call.
 */
#include "App/Decode/DecodeItemPictures.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "App/Heif/HeifStream.h"
#include "App/Heif/JpegConfiguration.h"
#include "App/TileDecoder/Av1Decoder.h"
#include "App/TileDecoder/JpegDecoder.h"

namespace Tessellix::Decode {
namespace {

using Quillo::Proc::IDataVideo;

// Both vectors run parallel in the order of the image's tiles, so one index gives a picture's id
// and its bytes. An id listed twice is read twice and has two entries.
struct ItemPictures {
    std::vector<Heif::ItemId> ids;
    std::vector<std::vector<uint8_t>> data;  // per picture, its coded bytes as stored
};

// Copies every coded picture up front, so that decoding later works from memory alone. The check
// of the coded bytes comes first, before any buffer is sized from an item's dataSize.
ItemPictures ReadPictures(const Heif::HeifFile& file, const Heif::CodedImage& image) {
    Heif::CheckedCodedBytes(file, image);
    ItemPictures pictures;
    pictures.ids = image.tiles;
    for (const Heif::ItemId id : image.tiles) {
        std::vector<uint8_t> data(static_cast<std::size_t>(file.Item(id).dataSize));
        file.CopyItemData(id, data.data());
        // A JPEG item's shared header segments come before its own data.
        const std::optional<std::vector<uint8_t>>& jpgC = file.Item(id).properties.jpgC;
        if (image.codec == Heif::Codec::Jpeg && jpgC) {
            // An empty fault text means that the configuration can be used; it must be checked
            // before it is joined to the data below.
            const std::string fault = Heif::JpegConfigurationFault(*jpgC);
            if (!fault.empty()) {
                throw Heif::HeifError("item " + std::to_string(id) + ": its 'jpgC' " + fault);
            }
            data = Heif::WithJpegConfiguration(*jpgC, data.data(), data.size());
        }
        pictures.data.push_back(std::move(data));
    }
    return pictures;
}

// One decoder of the image's codec; a failure is a std::runtime_error with the decoder's message.
class PictureDecoder {
public:
    virtual ~PictureDecoder() = default;
    virtual boost::intrusive_ptr<IDataVideo> Decode(const std::vector<uint8_t>& data) = 0;
};

class Av1PictureDecoder final : public PictureDecoder {
public:
    Av1PictureDecoder(const Heif::HeifFile& file, const Heif::CodedImage& image, unsigned threads)
        : m_decoder(Settings(file, image, threads)), m_configObus(image.av1C.configOBUs) {}
    boost::intrusive_ptr<IDataVideo> Decode(const std::vector<uint8_t>& data) override {
        return m_decoder.Decode(m_configObus.data(), m_configObus.size(), data.data(), data.size());
    }

private:
    // Static because it runs in the initialiser list, before any member exists. A thread count of
    // 0 is raised to 1.
    static TileDecoder::Av1DecoderSettings Settings(const Heif::HeifFile& file, const Heif::CodedImage& image,
                                                    unsigned threads) {
        TileDecoder::Av1DecoderSettings settings;
        settings.threads = std::max(1u, threads);
        settings.operatingPoint = image.av1OperatingPoint;
        settings.maxPixels = file.Limits().maxPixels;
        return settings;
    }
    TileDecoder::Av1Decoder m_decoder;
    // Refers into the image's own configuration record rather than copying it, so the image must
    // outlive this decoder. It is handed over with every picture's data.
    const std::vector<uint8_t>& m_configObus;
};

class JpegPictureDecoder final : public PictureDecoder {
public:
    explicit JpegPictureDecoder(uint64_t maxPixels) : m_maxPixels(maxPixels) {}
    boost::intrusive_ptr<IDataVideo> Decode(const std::vector<uint8_t>& data) override {
        return TileDecoder::DecodeJpegPicture(data.data(), data.size(), m_maxPixels);
    }

private:
    uint64_t m_maxPixels;
};

// Any codec but JPEG gets the AV1 decoder, so callers must pass images of these two codecs only.
// The thread count has no effect on JPEG.
std::unique_ptr<PictureDecoder> MakeDecoder(const Heif::HeifFile& file, const Heif::CodedImage& image,
                                            unsigned threads) {
    if (image.codec == Heif::Codec::Jpeg) {
        return std::make_unique<JpegPictureDecoder>(file.Limits().maxPixels);
    }
    return std::make_unique<Av1PictureDecoder>(file, image, threads);
}

// With ids {7, 8}, index 1 gives "tile item 8"; an image with the one id 7 gives "item 7", even
// when it is a grid of one tile.
std::string PictureText(const ItemPictures& pictures, std::size_t index) {
    return (pictures.ids.size() > 1 ? "tile item " : "item ") + std::to_string(pictures.ids[index]);
}

// Decodes picture `index`, its failure naming the item.
boost::intrusive_ptr<IDataVideo> DecodeOne(PictureDecoder& decoder, const ItemPictures& pictures,
                                           std::size_t index) {
    try {
        return decoder.Decode(pictures.data[index]);
    } catch (const std::bad_alloc&) {
        // bad_alloc is a std::exception too, so it is caught first; otherwise running out of
        // memory would be reported as a failure of this item.
        throw;
    } catch (const std::exception& error) {
        throw Heif::HeifError(PictureText(pictures, index) + ": " + error.what());
    }
}

// Each worker owns its decoder, so no decoder state is shared between tiles that decode side by
// side; the shared inputs are only read.
class ItemTileWorker final : public TileWorker {
public:
    ItemTileWorker(const Heif::HeifFile& file, const Heif::CodedImage& image, const ItemPictures& pictures,
                   unsigned threads)
        : m_file(file), m_image(image), m_pictures(pictures), m_threads(threads) {}
    // Must succeed before DecodeTile, which dereferences the decoder made here. A decoder's
    // refusal becomes false and its message is dropped, while bad_alloc passes through.
    bool Open() override {
        try {
            m_decoder = MakeDecoder(m_file, m_image, m_threads);
        } catch (const std::runtime_error&) {
            return false;
        }
        return true;
    }
    boost::intrusive_ptr<IDataVideo> DecodeTile(std::size_t index) override {
        return DecodeOne(*m_decoder, m_pictures, index);
    }

private:
    const Heif::HeifFile& m_file;
    const Heif::CodedImage& m_image;
    const ItemPictures& m_pictures;
    unsigned m_threads;
    std::unique_ptr<PictureDecoder> m_decoder;
};

// The canvas takes the format that the first tile's data codes: its AV1 sequence header (or the
// record's) or its JPEG header. A tile of another format is refused by the composer.
void TakeFirstTileFormat(const Heif::CodedImage& image, const ItemPictures& pictures, TileCanvas& canvas) {
    // Needs at least one picture, as front() of an empty vector is undefined.
    const std::vector<uint8_t>& first = pictures.data.front();
    if (image.codec == Heif::Codec::Jpeg) {
        const TileDecoder::JpegPictureFormat format =
            TileDecoder::ReadJpegPictureFormat(first.data(), first.size());
        canvas.pixelFormat = format.pixelFormat;
        canvas.info = format.info;
        return;
    }
    TileDecoder::Av1PictureFormat format;
    // The tile's own data is asked first, and the configuration record only when that cannot be
    // read. If the record fails as well, the error goes to the caller, which names the first tile.
    try {
        format = TileDecoder::ReadAv1PictureFormat(first.data(), first.size());
    } catch (const TileDecoder::Av1DecodeError&) {
        const std::vector<uint8_t>& config = image.av1C.configOBUs;
        format = TileDecoder::ReadAv1PictureFormat(config.data(), config.size());
    }
    canvas.pixelFormat = format.pixelFormat;
    canvas.info = format.info;
}

boost::intrusive_ptr<IDataVideo> DecodeGrid(const Heif::HeifFile& file, const Heif::CodedImage& image,
                                            const ItemPictures& pictures, unsigned threads,
                                            const WhileComposing& whileComposing) {
    const std::string grid = "grid item " + std::to_string(image.id);
    TileCanvas canvas;
    canvas.width = image.width;
    canvas.height = image.height;
    canvas.tileWidth = image.tileSize.width;
    canvas.tileHeight = image.tileSize.height;
    canvas.tiles = pictures.data.size();
    canvas.duration = Heif::kStillImageDuration;
    try {
        TakeFirstTileFormat(image, pictures, canvas);
    } catch (const std::runtime_error& error) {
        file.Fail(PictureText(pictures, 0) + ": " + error.what());
    }
    // Tiles first, then threads within a tile: tiles decode side by side without waiting on each other.
    const unsigned workers =
        static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(threads, pictures.data.size())));
    // With 8 threads and 3 tiles, 3 workers get 8 / 3 = 2 threads each and the remainder stays
    // unused. With 2 threads and 12 tiles, 2 workers get 1 each. With 0 threads, one worker gets
    // 1.
    const unsigned threadsPerTile = std::max(1u, threads / workers);
    std::vector<std::unique_ptr<TileWorker>> pool;
    for (unsigned i = 0; i < workers; ++i) {
        pool.push_back(std::make_unique<ItemTileWorker>(file, image, pictures, threadsPerTile));
    }
    // Opening the first worker here reports a decoder that cannot be made before any composing
    // starts. The pool then goes to the composer with that worker already open.
    if (!pool.front()->Open()) {
        file.Fail(grid + ": the tile decoder does not open");
    }
    try {
        return ComposeTiles(canvas, std::move(pool), whileComposing);
    } catch (const GridNeedsPlugin& error) {
        file.Fail(grid + ": its tiles cannot be composed (" + std::string(error.what()) +
                  "; a tile of another pixel format than the first, or larger than its cell)");
    }
}

}  // namespace

boost::intrusive_ptr<IDataVideo> DecodeItemPictures(const Heif::HeifFile& file, const Heif::CodedImage& image,
                                                    unsigned threads, const WhileComposing& whileComposing) {
    const ItemPictures pictures = ReadPictures(file, image);
    try {
        // Only a grid runs whileComposing; for a single image it is ignored. A single image has
        // its coded picture at index 0.
        if (image.kind == Heif::CodedImage::Grid) {
            return DecodeGrid(file, image, pictures, threads, whileComposing);
        }
        const std::unique_ptr<PictureDecoder> decoder = MakeDecoder(file, image, threads);
        return DecodeOne(*decoder, pictures, 0);
    } catch (const Heif::HeifError& error) {
        file.Fail(file.ProblemOf(error));  // a picture's failure names the item, not yet the file
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::runtime_error& error) {
        // Reached, for instance, when the decoder of a single image cannot be made: that happens
        // outside DecodeOne, so no item id has been added to the message.
        file.Fail(error.what());
    }
}

}  // namespace Tessellix::Decode
