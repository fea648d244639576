// Decodes a grid image's tiles on a pool of workers and composes them straight into the canvas: HEVC
// grids as below, and any codec's through ComposeTiles.
//
// The grid plug-in composes one tile after the other on the calling thread onto a canvas it first
// paints black, which on large pictures leaves the tile decoders waiting and paints hundreds of
// megabytes that the tiles then overwrite. Here each worker copies the tile it decoded into its
// cell at once, and only cells that no tile covers are painted black, with the plug-in's own
// black. The picture is the plug-in's, sample for sample: the same output format (the tile
// decoder's, at the grid's size), cells in the same row-major order, tiles cut at the canvas's
// edge, and the packet's time and duration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "App/Decode/TileProgress.h"
#include "App/Heif/HeifImage.h"
#include "App/Heif/HeifStream.h"
#include "Host/Video.h"

namespace Tessellix::Decode {

// Thrown for a grid the composer leaves to the plug-in (a tile of another pixel format than the
// canvas, tiles that do not start on a chroma sample): the plug-in decides what such a grid gives.
class GridNeedsPlugin : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Given the canvas while its tiles are still being decoded into it, with their progress; run on a
// thread of its own, so that it may wait for cells (and say in which order it reads them). It must
// not throw.
using WhileComposing =
    std::function<void(const boost::intrusive_ptr<Quillo::Proc::IDataVideo>& canvas, TileProgress& progress)>;

// One worker's tile decoder, for any codec: it decodes the grid's tiles by their index.
class TileWorker {
public:
    virtual ~TileWorker() = default;
    // Readies the decoder, on the worker's own thread; false when it cannot (the grid is then
    // given up with GridNeedsPlugin).
    virtual bool Open() = 0;
    // The picture of tile `index`; null when the decoder gave none. Its failures are the grid's.
    virtual boost::intrusive_ptr<Quillo::Proc::IDataVideo> DecodeTile(std::size_t index) = 0;
};

// The canvas that a grid's tiles are composed into.
struct TileCanvas {
    uint32_t width = 0, height = 0;          // the grid's output size
    uint32_t tileWidth = 0, tileHeight = 0;  // the cells'
    std::size_t tiles = 0;                   // in row-major order
    Quillo::PixFmt pixelFormat = AV_PIX_FMT_NONE;
    Quillo::FrameInfo info;  // the size is the canvas's
    int64_t time = 0, duration = 0;
    // A tile that fails to decode leaves its cell mid grey (as Pillow shows what a truncated JPEG
    // lacks) instead of failing the grid.
    bool greyForFailedTiles = false;
};

// Composes the grid from tiles that `workers` decode side by side: the first is open already and
// runs on the calling thread, each other one is opened on a thread of its own. A tile of another
// pixel format than the canvas, or larger than its cell, gives GridNeedsPlugin.
boost::intrusive_ptr<Quillo::Proc::IDataVideo> ComposeTiles(const TileCanvas& canvas,
                                                            std::vector<std::unique_ptr<TileWorker>> workers,
                                                            const WhileComposing& whileComposing = {});

// Tile decoder failures are passed on unchanged, as the plug-in passes them on. With `whileComposing`,
// that runs beside the tile decoders and is finished when this returns or throws; the progress is
// abandoned when the grid fails or is left to the plug-in. With `greyForDamagedTiles`, the tiles the
// input left out as damaged, and those that fail to decode, are mid grey cells.
boost::intrusive_ptr<Quillo::Proc::IDataVideo> ComposeGrid(const Heif::HeifImageInput& input,
                                                           const Heif::CodedImage& image, unsigned threads,
                                                           const WhileComposing& whileComposing = {},
                                                           bool greyForDamagedTiles = false);

}  // namespace Tessellix::Decode
