#include "App/Nal/NalTimestamps.h"

#include <algorithm>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

#include "App/Nal/NalPocTimes.h"

namespace Tessellix::Nal {

std::vector<PacketTimes> GetFileTimes(const NalStream& stream) {
    std::vector<PacketTimes> times;
    for (const auto& packet : stream.packets) {
        times.push_back(PacketTimes{packet->GetAVPacket()->pts, packet->GetAVPacket()->dts});
    }
    return times;
}

std::vector<PacketTimes> GetMuxingTimes(const NalStream& stream, const std::optional<AVRational>& rate) {
    if (AllHaveDecodeTimes(stream)) {
        return GetFileTimes(stream);
    }
    const PocTimes restored = RestorePocTimes(stream, rate);
    std::vector<PacketTimes> times;
    int64_t shift = 0;
    for (std::size_t index = 0; index < stream.packets.size(); ++index) {
        const int64_t dts = restored.dts[index];
        const int64_t pts = restored.pts[index] == AV_NOPTS_VALUE ? dts : restored.pts[index];
        shift = std::max(shift, dts - pts);
        times.push_back(PacketTimes{pts, dts});
    }
    for (PacketTimes& entry : times) {
        entry.dts -= shift;
    }
    // The reader gave a raw stream's packets the length of a frame at its own guess of the rate;
    // the decode times, one frame apart at the rate in force, say how long each packet lasts.
    for (std::size_t index = 1; index < times.size(); ++index) {
        times[index - 1].duration = times[index].dts - times[index - 1].dts;
    }
    if (times.size() > 1) {
        times.back().duration = times[times.size() - 2].duration;
    }
    return times;
}

}  // namespace Tessellix::Nal
