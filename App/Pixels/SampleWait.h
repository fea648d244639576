// How an output stage waits for a picture that is still being decoded: before it reads luma
// samples [x0, x1) x [y0, y1) (and the chroma that covers them), it calls the wait, which returns
// once they are in or throws when they never will be. An empty wait: the picture is complete.
//
// An output that reads the picture in another order than its rows (a quarter turn reads it column
// by column) says so first, so that the decode finishes first what is read first.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

namespace Tessellix::Pixels {

// The first output row that reads any luma sample of [x0, x1) x [y0, y1); UINT64_MAX when no
// output row reads one.
using FirstReadingRow = std::function<uint64_t(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)>;

class SampleWait {
public:
    using Wait = std::function<void(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)>;
    using ReadOrder = std::function<void(const FirstReadingRow& firstRow)>;

    SampleWait() = default;
    // `readOrder`, when given, hears the order the output reads the picture in.
    SampleWait(Wait wait, ReadOrder readOrder = {})  // NOLINT(google-explicit-constructor)
        : m_wait(std::move(wait)), m_readOrder(std::move(readOrder)) {}

    explicit operator bool() const { return static_cast<bool>(m_wait); }
    void operator()(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const { m_wait(x0, y0, x1, y1); }
    // Said once, before the first wait; nothing happens when no one listens.
    void ReadsInOrder(const FirstReadingRow& firstRow) const {
        if (m_readOrder) {
            m_readOrder(firstRow);
        }
    }

private:
    Wait m_wait;
    ReadOrder m_readOrder;
};

}  // namespace Tessellix::Pixels
