#include "App/Decode/GridComposer.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "App/Decode/TilePackets.h"
#include "App/System/WorkerThreads.h"
#include "App/TileDecoder/HevcTileDecoderFF.h"
#include "Host/Format.h"

namespace Tessellix::Decode {
namespace {

using Quillo::Proc::IDataVideo;

struct Plane {
    uint8_t* data = nullptr;
    int64_t stride = 0;
    int64_t width = 0;
    int64_t height = 0;
    int shiftX = 0;
    int shiftY = 0;
};

struct Canvas {
    boost::intrusive_ptr<IDataVideo> picture;
    std::vector<Plane> planes;
    int64_t bytesPerSample = 1;
};

// Copies `tile` with its top-left corner at luma (x, y), cut at the canvas's edges, as the
// plug-in's image blender does; true when it covers every sample of its cell.
bool CopyIntoCell(const Canvas& canvas, const IDataVideo& tile, int64_t x, int64_t y, int64_t cellWidth,
                  int64_t cellHeight) {
    bool covers = true;
    // Decided on the luma plane, as the blender does: rounding a chroma position down must not
    // leave a stray column or row of chroma from a tile that lies outside the picture.
    if (x >= canvas.planes[0].width || y >= canvas.planes[0].height) {
        return true;
    }
    for (std::size_t p = 0; p < canvas.planes.size(); ++p) {
        const Plane& plane = canvas.planes[p];
        const int index = static_cast<int>(p);
        const int64_t px = x >> plane.shiftX;
        const int64_t py = y >> plane.shiftY;
        const int64_t columns = std::min<int64_t>(tile.GetPlaneWidth(index), plane.width - px);
        const int64_t rows = std::min<int64_t>(tile.GetPlaneHeight(index), plane.height - py);
        // What of the cell lies on the canvas must come from the tile.
        const int64_t wantColumns =
            std::min(plane.width - px, ((x + cellWidth + (1 << plane.shiftX) - 1) >> plane.shiftX) - px);
        const int64_t wantRows =
            std::min(plane.height - py, ((y + cellHeight + (1 << plane.shiftY) - 1) >> plane.shiftY) - py);
        covers = covers && columns >= wantColumns && rows >= wantRows;
        if (columns <= 0 || rows <= 0) {
            continue;
        }
        const uint8_t* source = tile.GetPlaneData(index);
        const int64_t sourceStride = tile.GetLineSize(index);
        uint8_t* target = plane.data + py * plane.stride + px * canvas.bytesPerSample;
        const auto rowBytes = static_cast<std::size_t>(columns * canvas.bytesPerSample);
        for (int64_t row = 0; row < rows; ++row) {
            std::memcpy(target + row * plane.stride, source + row * sourceStride, rowBytes);
        }
    }
    return covers;
}

// Large canvases fault in 2 MB at a time where the kernel allows it (transparent huge pages on
// madvise): far fewer page faults for the workers to take, on one address space's lock.
void AdviseHugePages(uint8_t* data, std::size_t size) {
    constexpr std::uintptr_t kHugePage = 2u << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHugePage - 1);
    if (end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
}

Canvas MakeCanvas(Quillo::PixFmt format, const Quillo::FrameInfo& info) {
    Canvas canvas;
    canvas.picture = Quillo::Proc::DataVideoFF::Create(format, info, nullptr);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(canvas.picture->GetPixelFormat());
    if (desc == nullptr) {
        throw GridNeedsPlugin("the canvas's pixel format is unknown");
    }
    canvas.bytesPerSample = canvas.picture->GetBytesPerSample();
    for (int p = 0; p < canvas.picture->GetPlaneCount(); ++p) {
        Plane plane;
        // Asked once, before any worker writes: the canvas is private, so its planes stay put.
        plane.data = canvas.picture->GetWritablePlaneData(p);
        plane.stride = canvas.picture->GetLineSize(p);
        plane.width = canvas.picture->GetPlaneWidth(p);
        plane.height = canvas.picture->GetPlaneHeight(p);
        plane.shiftX = p == 0 ? 0 : desc->log2_chroma_w;
        plane.shiftY = p == 0 ? 0 : desc->log2_chroma_h;
        canvas.planes.push_back(plane);
        AdviseHugePages(plane.data, static_cast<std::size_t>(plane.stride * plane.height));
    }
    return canvas;
}

// Every sample of `picture` at the middle of its range: grey in YCbCr and in RGB planes alike.
void FillMidGrey(IDataVideo& picture) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(picture.GetPixelFormat());
    const int depth = desc != nullptr ? desc->comp[0].depth : 8;
    const auto middle = static_cast<uint16_t>(1u << (depth - 1));
    for (int p = 0; p < picture.GetPlaneCount(); ++p) {
        uint8_t* data = picture.GetWritablePlaneData(p);
        for (int row = 0; row < picture.GetPlaneHeight(p); ++row) {
            uint8_t* line = data + int64_t(row) * picture.GetLineSize(p);
            if (picture.GetBytesPerSample() == 1) {
                std::memset(line, middle, static_cast<std::size_t>(picture.GetPlaneWidth(p)));
                continue;
            }
            for (int column = 0; column < picture.GetPlaneWidth(p); ++column) {
                std::memcpy(line + 2 * column, &middle, 2);
            }
        }
    }
}

// A worker's HEVC tile decoder, on the tile packets of the grid's packet; `cells` maps a tile's
// index to its packet when some tiles were left out as damaged (empty: one to one).
class HevcTileWorker final : public TileWorker {
public:
    HevcTileWorker(const std::vector<TileUnits>& tiles, const std::vector<std::optional<std::size_t>>& cells,
                   boost::intrusive_ptr<const Quillo::Conf::IFormatCodecVideo> format)
        : m_tiles(tiles), m_cells(cells), m_format(std::move(format)) {}
    bool Open() override { return m_decoder.Open(m_format); }
    boost::intrusive_ptr<IDataVideo> DecodeTile(std::size_t index) override {
        if (!m_cells.empty() && !m_cells[index]) {
            throw std::runtime_error("tile " + std::to_string(index + 1) + " is damaged");
        }
        return Decode::DecodeTile(m_decoder,
                                  MakeTilePacket(m_tiles[m_cells.empty() ? index : *m_cells[index]]));
    }
    TileDecoder::HevcTileDecoderFF& Decoder() { return m_decoder; }

private:
    const std::vector<TileUnits>& m_tiles;
    const std::vector<std::optional<std::size_t>>& m_cells;
    boost::intrusive_ptr<const Quillo::Conf::IFormatCodecVideo> m_format;
    TileDecoder::HevcTileDecoderFF m_decoder;
};

}  // namespace

boost::intrusive_ptr<IDataVideo> ComposeGrid(const Heif::HeifImageInput& input, const Heif::CodedImage& image,
                                             unsigned threads, const WhileComposing& whileComposing,
                                             bool greyForDamagedTiles) {
    const boost::intrusive_ptr<const Quillo::Conf::IFormatCodecVideo> format = input.format;
    TileCanvas canvas;
    canvas.width = format->GetWidth();
    canvas.height = format->GetHeight();
    canvas.tileWidth = image.tileSize.width;
    canvas.tileHeight = image.tileSize.height;
    const std::vector<TileUnits> tiles = SplitGridPacket(*input.packet, input.lengthSize);
    canvas.tiles = tiles.size();
    canvas.greyForFailedTiles = greyForDamagedTiles;
    // With tiles left out, every cell still has its index; the packet holds the others in order.
    std::vector<std::optional<std::size_t>> cells;
    if (!input.damagedTiles.empty()) {
        if (!greyForDamagedTiles || tiles.size() + input.damagedTiles.size() != image.tiles.size()) {
            throw std::logic_error("ComposeGrid: damaged tiles left out of a grid that shows none");
        }
        cells.resize(image.tiles.size());
        std::size_t next = 0;
        for (std::size_t index = 0; index < cells.size(); ++index) {
            if (std::find(input.damagedTiles.begin(), input.damagedTiles.end(), index) ==
                input.damagedTiles.end()) {
                cells[index] = next++;
            }
        }
        canvas.tiles = cells.size();
    }
    canvas.time = input.packet->GetTime();
    canvas.duration = input.packet->GetDuration();
    if (canvas.tileWidth == 0 || canvas.tileHeight == 0) {
        throw GridNeedsPlugin("the grid has no size");
    }

    // The tile decoders get the grid's format at the tile's size, as the plug-in opens its own.
    const boost::intrusive_ptr<Quillo::Conf::IFormatCodecVideo> tileFormat = format->Clone();
    const unsigned aspect = format->GetFrameAspectX();
    tileFormat->InitByPixelAspect(canvas.tileWidth, canvas.tileHeight, aspect, aspect);
    const unsigned workers =
        static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(threads, tiles.size())));
    std::vector<std::unique_ptr<TileWorker>> pool;
    auto first = std::make_unique<HevcTileWorker>(tiles, cells, tileFormat);
    if (!first->Open()) {
        throw GridNeedsPlugin("the tile decoder does not open");
    }
    boost::intrusive_ptr<Quillo::Conf::IFormatCodecVideo> output = format->Clone();
    output->InitByPixelAspect(canvas.tileWidth, canvas.tileHeight, 1, 1);
    first->Decoder().FillOutputFormat(output);
    output->InitByPixelAspect(canvas.width, canvas.height, 1, 1);
    canvas.pixelFormat = output->GetPixelFormat();
    canvas.info = output->GetFrameInfo();
    pool.push_back(std::move(first));
    for (unsigned i = 1; i < workers; ++i) {
        pool.push_back(std::make_unique<HevcTileWorker>(tiles, cells, tileFormat));
    }
    return ComposeTiles(canvas, std::move(pool), whileComposing);
}

boost::intrusive_ptr<IDataVideo> ComposeTiles(const TileCanvas& grid,
                                              std::vector<std::unique_ptr<TileWorker>> decoders,
                                              const WhileComposing& whileComposing) {
    const uint32_t width = grid.width;
    const uint32_t height = grid.height;
    const uint32_t tileWidth = grid.tileWidth;
    const uint32_t tileHeight = grid.tileHeight;
    if (width == 0 || height == 0 || tileWidth == 0 || tileHeight == 0 || decoders.empty()) {
        throw GridNeedsPlugin("the grid has no size");
    }
    const auto columns = static_cast<uint64_t>(std::ceil(double(width) / double(tileWidth)));
    const auto rows = static_cast<uint64_t>(std::ceil(double(height) / double(tileHeight)));
    const std::size_t tileCount = grid.tiles;
    Quillo::FrameInfo canvasInfo = grid.info;
    canvasInfo.width = width;
    canvasInfo.height = height;
    const Canvas canvas = MakeCanvas(grid.pixelFormat, canvasInfo);
    for (const Plane& plane : canvas.planes) {
        if ((tileWidth & ((1u << plane.shiftX) - 1)) != 0 || (tileHeight & ((1u << plane.shiftY) - 1)) != 0) {
            throw GridNeedsPlugin("the tiles do not start on chroma samples");
        }
    }
    // Cells that end up without all of their samples from a tile: painted black afterwards, the
    // tile (if any) copied again on top.
    std::mutex uncoveredLock;
    std::vector<std::pair<uint64_t, boost::intrusive_ptr<IDataVideo>>> uncovered;
    // Cells of tiles that failed, painted mid grey afterwards (with greyForFailedTiles).
    std::vector<std::size_t> failedCells;
    for (uint64_t cell = tileCount; cell < columns * rows; ++cell) {
        uncovered.emplace_back(cell, nullptr);
    }
    TileProgress progress(width, height, tileWidth, tileHeight, tileCount);
    canvas.picture->SetTime(grid.time);
    canvas.picture->SetDuration(grid.duration);
    std::atomic<bool> stop{false};
    // The failure of the first failing tile in grid order, the one the plug-in would meet: once a
    // tile fails, only the tiles before it are still taken, so every one of them is decoded (and
    // its failure kept) before the join, in whatever order the tiles were taken.
    std::exception_ptr failure;
    std::size_t failedTile = SIZE_MAX;
    std::atomic<std::size_t> takeBefore{SIZE_MAX};
    std::atomic<bool> needsPlugin{false};
    const auto fail = [&](std::size_t index, std::exception_ptr error) {
        const std::lock_guard<std::mutex> lock(uncoveredLock);
        if (index < failedTile) {
            failedTile = index;
            failure = std::move(error);
            takeBefore = index;
        }
    };
    const auto work = [&](std::unique_ptr<TileWorker>& owned, bool open) {
        // Each worker frees its decoder once it has no tile left, side by side with the others and
        // with the output's last strips, rather than all of them one after the other at the end.
        // Pictures keep the codec's buffers they use alive on their own.
        const std::unique_ptr<TileWorker> freedAtTheEnd = std::move(owned);
        TileWorker& decoder = *freedAtTheEnd;
        try {
            if (open && !decoder.Open()) {
                throw GridNeedsPlugin("a tile decoder does not open");
            }
        } catch (...) {
            needsPlugin = true;
            stop = true;
            return;
        }
        for (std::optional<std::size_t> taken; !stop && (taken = progress.TakeTile(takeBefore));) {
            const std::size_t index = *taken;
            try {
                const boost::intrusive_ptr<IDataVideo> tile = decoder.DecodeTile(index);
                // The plug-in would refuse another pixel format, and lay a tile larger than its cell
                // over its neighbours in grid order, which workers finishing in any order cannot.
                if (tile &&
                    (tile->GetPixelFormat() != canvas.picture->GetPixelFormat() ||
                     tile->GetPlaneWidth(0) > int(tileWidth) || tile->GetPlaneHeight(0) > int(tileHeight))) {
                    needsPlugin = true;
                    stop = true;
                    return;
                }
                const int64_t x = int64_t(index % columns) * tileWidth;
                const int64_t y = int64_t(index / columns) * tileHeight;
                if ((!tile || !CopyIntoCell(canvas, *tile, x, y, tileWidth, tileHeight)) &&
                    index < columns * rows) {
                    const std::lock_guard<std::mutex> lock(uncoveredLock);
                    uncovered.emplace_back(index, tile);
                } else {
                    progress.CellDone(index);
                }
            } catch (...) {
                if (!grid.greyForFailedTiles) {
                    fail(index, std::current_exception());
                    continue;
                }
                const std::lock_guard<std::mutex> lock(uncoveredLock);
                failedCells.push_back(index);
            }
        }
    };
    std::thread consumer;
    // Without a thread of its own, the consumer runs once every tile is in: it then never waits.
    const bool composeAfter = whileComposing && !System::TryStartThread(consumer, [&] {
                                  whileComposing(canvas.picture, progress);
                              });
    // However this ends, the consumer is told and finished before the canvas goes.
    struct Finish {
        std::thread& consumer;
        TileProgress& progress;
        ~Finish() {
            if (consumer.joinable()) {
                progress.Abandon();
                consumer.join();
            }
        }
    } finish{consumer, progress};
    {
        // Tiles are taken one by one: the threads that start (this one at least) decode them all.
        System::WorkerThreads pool;
        for (std::size_t i = 1; i < decoders.size(); ++i) {
            if (!pool.Start([&work, &decoders, i] { work(decoders[i], true); })) {
                break;
            }
        }
        work(decoders.front(), false);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (needsPlugin) {
        throw GridNeedsPlugin("left to the grid plug-in");
    }
    Quillo::FrameInfo cellInfo = canvas.picture->GetFrameInfo();
    cellInfo.width = tileWidth;
    cellInfo.height = tileHeight;
    if (!failedCells.empty()) {
        const boost::intrusive_ptr<IDataVideo> grey =
            Quillo::Proc::DataVideoFF::Create(canvas.picture->GetPixelFormat(), cellInfo, nullptr);
        FillMidGrey(*grey);
        for (const std::size_t cell : failedCells) {
            CopyIntoCell(canvas, *grey, int64_t(cell % columns) * tileWidth,
                         int64_t(cell / columns) * tileHeight, tileWidth, tileHeight);
        }
    }
    if (!uncovered.empty()) {
        const boost::intrusive_ptr<IDataVideo> black =
            Quillo::Proc::DataVideoFF::Create(canvas.picture->GetPixelFormat(), cellInfo, nullptr);
        black->Fill(Quillo::Color::Black(Quillo::Color::Transparent));
        for (const auto& [cell, tile] : uncovered) {
            const int64_t x = int64_t(cell % columns) * tileWidth;
            const int64_t y = int64_t(cell / columns) * tileHeight;
            CopyIntoCell(canvas, *black, x, y, tileWidth, tileHeight);
            if (tile) {
                CopyIntoCell(canvas, *tile, x, y, tileWidth, tileHeight);
            }
        }
    }
    progress.AllDone();
    if (consumer.joinable()) {
        consumer.join();
    }
    if (composeAfter) {
        whileComposing(canvas.picture, progress);
    }
    return canvas.picture;
}

}  // namespace Tessellix::Decode
