#include "App/Decode/TileProgress.h"

#include <algorithm>

namespace Tessellix {

TileProgress::TileProgress(uint32_t width, uint32_t height, uint32_t cellWidth, uint32_t cellHeight)
    : m_width(width),
      m_height(height),
      m_cellWidth(std::max<uint32_t>(1, cellWidth)),
      m_cellHeight(std::max<uint32_t>(1, cellHeight)),
      m_columns((uint64_t(width) + m_cellWidth - 1) / m_cellWidth) {
    const uint64_t rows = (uint64_t(height) + m_cellHeight - 1) / m_cellHeight;
    m_done.assign(m_columns * rows, false);
    m_waiting.assign(m_done.size(), 0);
}

void TileProgress::CellDone(uint64_t cell) {
    bool awaited = false;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (cell < m_done.size()) {
            m_done[cell] = true;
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
    for (std::optional<uint64_t> cell; !m_abandoned && (cell = LastMissing(x0, y0, x1, y1));) {
        ++m_waiting[*cell];
        m_changed.wait(lock, [&] { return m_abandoned || m_allDone || m_done[*cell]; });
        --m_waiting[*cell];
    }
    if (m_abandoned) {
        throw TilesAbandoned();
    }
}

}  // namespace Tessellix
