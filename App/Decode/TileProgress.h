// Which cells of a grid canvas hold their final samples, for the output stages that read the canvas
// while its tiles are still being decoded. Workers mark a cell done once its tile is copied in;
// cells that are painted black at the end (and any tile over them) become done with the whole
// canvas. A failed or abandoned decode wakes every waiter with TilesAbandoned.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace Tessellix {

class TilesAbandoned : public std::runtime_error {
public:
    TilesAbandoned() : std::runtime_error("the picture's decoding was abandoned") {}
};

class TileProgress {
public:
    // A canvas of `width` x `height` luma samples in cells of `cellWidth` x `cellHeight`, row-major.
    TileProgress(uint32_t width, uint32_t height, uint32_t cellWidth, uint32_t cellHeight);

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
};

}  // namespace Tessellix
