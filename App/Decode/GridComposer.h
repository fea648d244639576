// Decodes a grid image's tiles on a pool of workers and composes them straight into the canvas.
//
// The grid plug-in composes one tile after the other on the calling thread onto a canvas it first
// paints black, which on large pictures leaves the tile decoders waiting and paints hundreds of
// megabytes that the tiles then overwrite. Here each worker copies the tile it decoded into its
// cell at once, and only cells that no tile covers are painted black, with the plug-in's own
// black. The picture is the plug-in's, sample for sample: the same output format (the tile
// decoder's, at the grid's size), cells in the same row-major order, tiles cut at the canvas's
// edge, and the packet's time and duration.
#pragma once

#include <functional>
#include <stdexcept>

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

// Tile decoder failures are passed on unchanged, as the plug-in passes them on. With `whileComposing`,
// that runs beside the tile decoders and is finished when this returns or throws; the progress is
// abandoned when the grid fails or is left to the plug-in.
boost::intrusive_ptr<Quillo::Proc::IDataVideo> ComposeGrid(const Heif::HeifImageInput& input,
                                                           const Heif::CodedImage& image, unsigned threads,
                                                           const WhileComposing& whileComposing = {});

}  // namespace Tessellix::Decode
