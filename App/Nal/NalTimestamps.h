// The timestamps with which converted packets are written.
#pragma once

#include <cstdint>
#include <vector>

#include "App/Nal/NalInput.h"

namespace Tessellix::Nal {

// In the stream's time base; AV_NOPTS_VALUE when unknown.
struct PacketTimes {
    int64_t pts = 0;
    int64_t dts = 0;
};

// The file's own times, as they stand (AV_NOPTS_VALUE where it gives none).
std::vector<PacketTimes> GetFileTimes(const NalStream& stream);

// The file's own times when every packet has a decode time. A raw stream has none: its decode
// times then run on from 0 by the packets' durations, and an H.264 stream's presentation times are
// restored from them and its slice types (H264PTSRestorer), moved one frame later so that no
// presentation time precedes its decode time. HEVC presentation times are not restored: they are
// written equal to the decode times, which keeps every picture (the decoder reorders them) but
// not their display timing.
std::vector<PacketTimes> GetMuxingTimes(const NalStream& stream);

}  // namespace Tessellix::Nal
