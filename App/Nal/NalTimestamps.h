// The timestamps with which converted packets are written.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "App/Nal/NalInput.h"

namespace Tessellix::Nal {

// In the stream's time base; AV_NOPTS_VALUE when unknown.
struct PacketTimes {
    int64_t pts = 0;
    int64_t dts = 0;
    // The packet's length in time; 0 keeps the one the packet came with.
    int64_t duration = 0;
};

// The file's own times, as they stand (AV_NOPTS_VALUE where it gives none).
std::vector<PacketTimes> GetFileTimes(const NalStream& stream);

// The file's own times when every packet has a decode time. A raw stream has none: its times are
// restored from the picture order counts (RestorePocTimes, with `rate` when given), and its decode
// times moved back as far as it takes for no presentation time to precede its decode time. A
// packet that is never shown (no picture, a RASL picture that decoders skip) is written with its
// presentation time equal to its decode time.
std::vector<PacketTimes> GetMuxingTimes(const NalStream& stream, const std::optional<AVRational>& rate = {});

}  // namespace Tessellix::Nal
