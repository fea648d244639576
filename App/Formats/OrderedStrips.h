// Runs the strips of a picture's output on several threads and hands their results on in order:
// each strip (a band of rows converted and coded, say) is produced by whichever worker is free,
// and the calling thread writes them out one after the other as they become ready. At most a
// window of strips waits beyond the one being written, so memory stays bounded by the window,
// not by the picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace Tessellix::Formats {

using StripBytes = std::vector<uint8_t>;

// `produce(index)` runs on the workers (and the calling thread when `threads` is 1), `consume(index,
// bytes)` on the calling thread, in index order. The first exception (by strip index) of either is
// passed on once every worker has stopped; no strip is consumed after a failed one.
void RunOrderedStrips(std::size_t count, unsigned threads,
                      const std::function<StripBytes(std::size_t)>& produce,
                      const std::function<void(std::size_t, StripBytes&)>& consume);

// How many input bytes a strip of a picture of `pictureBytes` covers: a share of the picture
// (between 256 KiB and 4 MiB), never of the threads at hand, so that one picture gives the same
// file on every machine, in a batch or alone.
std::size_t StripInputBytes(uint64_t pictureBytes);

}  // namespace Tessellix::Formats
