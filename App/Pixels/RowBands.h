// Splits the rows of a picture into bands and runs a job per band on its own thread: pictures are
// large (hundreds of megapixels) and every row is converted independently.
#pragma once

#include <cstdint>
#include <functional>

namespace Tessellix::Pixels {

// Calls job(firstRow, endRow) for disjoint bands covering [0, rows), on up to `threads` threads
// (0: one per core). Bands hold at least a few rows so that small pictures stay on one thread. An
// exception from a job is passed on after all bands have finished.
void ForEachRowBand(uint32_t rows, unsigned threads, const std::function<void(uint32_t, uint32_t)>& job);

}  // namespace Tessellix::Pixels
