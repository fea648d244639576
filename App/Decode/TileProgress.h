// Which cells of a grid canvas hold their final samples, for the output stages that read the canvas
// while its tiles are still being decoded. Workers mark a cell done once its tile is copied in;
// cells that are painted black at the end (and any tile over them) become done with the whole
// canvas. A failed or abandoned decode wakes every waiter with TilesAbandoned.
//
// The workers take their tiles from here too: in grid order, until the reader says in which order
// it reads the canvas; then the tiles not yet taken go by the first output row that reads their
// cell, so that the reader does not wait for tiles it reads last while those it needs first queue.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "App/Pixels/SampleWait.h"

namespace Tessellix::Decode {

class TilesAbandoned : public std::runtime_error {
public:
    TilesAbandoned() : std::runtime_error("the picture's decoding was abandoned") {}
};

class TileProgress {
public:
    // A canvas of `width` x `height` luma samples in cells of `cellWidth` x `cellHeight`, row-major.
    // `tiles`: how many tiles the workers take, tile i for cell i (tiles beyond the cells come last);
    // one per cell unless given.
    TileProgress(uint32_t width, uint32_t height, uint32_t cellWidth, uint32_t cellHeight);
    TileProgress(uint32_t width, uint32_t height, uint32_t cellWidth, uint32_t cellHeight, std::size_t tiles);

    // The next tile for a worker to decode, none when all are taken. Only tiles before `before` (in
    // grid order) are taken: after a failure, those the grid decoder would have met first.
    std::optional<std::size_t> TakeTile(std::size_t before = SIZE_MAX);
    // The reader's order (Pixels::SampleWait::ReadsInOrder): the tiles not yet taken are taken by the
    // first output row that reads their cell, ties in grid order.
    void ReadsInOrder(const Pixels::FirstReadingRow& firstRow);

    void CellDone(uint64_t cell);
    void AllDone();
    void Abandon();
    bool Abandoned() const;

    // Returns once every cell that luma samples [x0, x1) x [y0, y1) fall in is done (at once for an
    // empty area); throws TilesAbandoned when that will not happen.
    void WaitFor(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const;
    void WaitForAll() const { WaitFor(0, 0, m_width, m_height); }

private:
    // The last cell of the area, in grid order, that is not done; none when all are.
    std::optional<uint64_t> LastMissing(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const;

    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_cellWidth;
    uint32_t m_cellHeight;
    uint64_t m_columns;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<bool> m_done;
    // Waiters per cell: a finished cell wakes the waiters only when someone waits for it.
    mutable std::vector<uint32_t> m_waiting;
    bool m_allDone = false;
    bool m_abandoned = false;
    // Tiles in the order they are taken; those before m_nextTake are taken.
    std::vector<std::size_t> m_takeOrder;
    std::vector<bool> m_taken;
    std::size_t m_nextTake = 0;
};

}  // namespace Tessellix::Decode
