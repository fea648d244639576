// How an output stage waits for a picture that is still being decoded: before it reads luma
// samples [x0, x1) x [y0, y1) (and the chroma that covers them), it calls the wait, which returns
// once they are in or throws when they never will be. An empty wait: the picture is complete.
#pragma once

#include <cstdint>
#include <functional>

namespace Tessellix::Image {

using SampleWait = std::function<void(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)>;

}  // namespace Tessellix::Image
