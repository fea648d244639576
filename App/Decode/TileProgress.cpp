/*
 * Tracks which cells of a canvas are finished and which tiles are claimed, so that a reader can
 * use the canvas while it is being filled. Workers claim tiles through TakeTile and report cells
 * through CellDone; a reader blocks in WaitFor and may reorder the unclaimed tiles through
 * ReadsInOrder. One mutex guards this changing state, and AllDone or Abandon releases whoever
 * still waits.
 */
#include "App/Decode/TileProgress.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace Tessellix::Decode {

TileProgress::TileProgress(uint32_t width, uint32_t height, uint32_t cellWidth, uint32_t cellHeight)
    : TileProgress(width, height, cellWidth, cellHeight, SIZE_MAX) {}

// A cell size of 0 becomes 1, so the divisions hold. Columns and rows round up, in 64 bits so that
// the sum cannot wrap: width 1000 with cells of 512 gives 1511 / 512 = 2 columns.
TileProgress::TileProgress(uint32_t width, uint32_t height, uint32_t cellWidth, uint32_t cellHeight,
                           std::size_t tiles)
    : m_width(width),
      m_height(height),
      m_cellWidth(std::max<uint32_t>(1, cellWidth)),
      m_cellHeight(std::max<uint32_t>(1, cellHeight)),
      m_columns((uint64_t(width) + m_cellWidth - 1) / m_cellWidth) {
    const uint64_t rows = (uint64_t(height) + m_cellHeight - 1) / m_cellHeight;
    m_done.assign(m_columns * rows, false);
    m_waiting.assign(m_done.size(), 0);
    m_takeOrder.resize(tiles == SIZE_MAX ? m_done.size() : tiles);
    std::iota(m_takeOrder.begin(), m_takeOrder.end(), std::size_t(0));
    m_taken.assign(m_takeOrder.size(), false);
}

// Tiles at or past `before` are skipped but stay claimable, so m_nextTake moves only over taken
// ones. With the order 0, 5, 1 and `before` 2, the calls give 0, then 1, then nothing, while 5
// remains for a larger `before`.
std::optional<std::size_t> TileProgress::TakeTile(std::size_t before) {
    const std::lock_guard<std::mutex> lock(m_lock);
    while (m_nextTake < m_takeOrder.size() && m_taken[m_takeOrder[m_nextTake]]) {
        ++m_nextTake;
    }
    for (std::size_t i = m_nextTake; i < m_takeOrder.size(); ++i) {
        const std::size_t tile = m_takeOrder[i];
        if (!m_taken[tile] && tile < before) {
            m_taken[tile] = true;
            return tile;
        }
    }
    return std::nullopt;
}

void TileProgress::ReadsInOrder(const Pixels::FirstReadingRow& firstRow) {
    // Asked outside the lock, for every cell: the reader's arithmetic, not the workers' wait.
    std::vector<uint64_t> rank(m_takeOrder.size(), UINT64_MAX);
    for (std::size_t tile = 0; tile < rank.size() && tile < m_done.size(); ++tile) {
        const uint64_t x0 = (tile % m_columns) * m_cellWidth;
        const uint64_t y0 = (tile / m_columns) * m_cellHeight;
        rank[tile] = firstRow(static_cast<uint32_t>(x0), static_cast<uint32_t>(y0),
                              static_cast<uint32_t>(std::min<uint64_t>(x0 + m_cellWidth, m_width)),
                              static_cast<uint32_t>(std::min<uint64_t>(y0 + m_cellHeight, m_height)));
    }
    // Workers may have claimed tiles while the ranks were computed, so m_taken is read only now.
    // Claimed tiles go in front, where m_nextTake passes them; equal ranks keep index order, and
    // tiles without a cell rank last.
    const std::lock_guard<std::mutex> lock(m_lock);
    std::vector<std::size_t> order;
    order.reserve(m_takeOrder.size());
    for (std::size_t tile = 0; tile < m_taken.size(); ++tile) {
        if (m_taken[tile]) {
            order.push_back(tile);
        }
    }
    const std::size_t taken = order.size();
    for (std::size_t tile = 0; tile < m_taken.size(); ++tile) {
        if (!m_taken[tile]) {
            order.push_back(tile);
        }
    }
    std::stable_sort(order.begin() + std::ptrdiff_t(taken), order.end(),
                     [&](std::size_t a, std::size_t b) { return rank[a] < rank[b]; });
    m_takeOrder = std::move(order);
    m_nextTake = taken;
}

void TileProgress::CellDone(uint64_t cell) {
    bool awaited = false;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (cell < m_done.size()) {
            m_done[cell] = true;
            // WaitFor registers its cell under this same lock, so a waiter either sees the cell
            // done or is counted here.
            awaited = m_waiting[cell] != 0;
        }
    }
    if (awaited) {
        m_changed.notify_all();
    }
}

void TileProgress::AllDone() {
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_allDone = true;
    }
    m_changed.notify_all();
}

void TileProgress::Abandon() {
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_abandoned = true;
    }
    m_changed.notify_all();
}

bool TileProgress::Abandoned() const {
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_abandoned;
}

// Needs m_lock held and a non-empty rectangle inside the canvas, as y1 - 1 would wrap at 0.
// Searches backwards: with two columns of 512 cells, (0,0)-(600,600) tries cells 3, 2, 1, 0.
std::optional<uint64_t> TileProgress::LastMissing(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const {
    if (m_allDone) {
        return std::nullopt;
    }
    const uint64_t firstRow = y0 / m_cellHeight;
    const uint64_t firstColumn = x0 / m_cellWidth;
    for (uint64_t row = (y1 - 1) / m_cellHeight + 1; row-- > firstRow;) {
        for (uint64_t column = (x1 - 1) / m_cellWidth + 1; column-- > firstColumn;) {
            if (!m_done[row * m_columns + column]) {
                return row * m_columns + column;
            }
        }
    }
    return std::nullopt;
}

void TileProgress::WaitFor(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const {
    x1 = std::min(x1, m_width);
    y1 = std::min(y1, m_height);
    if (x0 >= x1 || y0 >= y1) {
        return;
    }
    // Cells are decoded in about grid order, so the last missing one is mostly the last to come:
    // waiting for it alone keeps the waiters asleep while the cells before it finish.
    std::unique_lock<std::mutex> lock(m_lock);
    // Searched again after each wake, since an earlier cell may finish after the last one.
    for (std::optional<uint64_t> cell; !m_abandoned && (cell = LastMissing(x0, y0, x1, y1));) {
        ++m_waiting[*cell];
        m_changed.wait(lock, [&] { return m_abandoned || m_allDone || m_done[*cell]; });
        --m_waiting[*cell];
    }
    if (m_abandoned) {
        throw TilesAbandoned();
    }
}

}  // namespace Tessellix::Decode
