#include "App/Nal/NalTimestamps.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

#include "App/Nal/NalText.h"
#include "Proc/CodecParsers/H264PTSRestorer.h"

namespace Tessellix::Nal {

namespace {

namespace CP = Quillo::Proc::CodecParsers;
constexpr AVRational kMicroseconds{1, 1000000};

bool AllHaveDecodeTimes(const NalStream& stream) {
    for (const auto& packet : stream.packets) {
        if (packet->GetAVPacket()->dts == AV_NOPTS_VALUE) {
            return false;
        }
    }
    return true;
}

std::vector<PacketTimes> DecodeTimesFromDurations(const NalStream& stream) {
    std::vector<PacketTimes> times;
    int64_t next = 0;
    for (std::size_t index = 0; index < stream.packets.size(); ++index) {
        const int64_t duration = stream.packets[index]->GetAVPacket()->duration;
        if (duration <= 0) {
            throw NalError("packet " + std::to_string(index) +
                           " has neither a decode time nor a duration to derive one from");
        }
        times.push_back(PacketTimes{AV_NOPTS_VALUE, next});
        const bool last = index + 1 == stream.packets.size();
        if (__builtin_add_overflow(next, duration, &next) && !last) {
            throw NalError("packet " + std::to_string(index + 1) +
                           ": the durations before it run past the 64-bit time range");
        }
    }
    return times;
}

void RestoreH264PresentationTimes(const NalStream& stream, std::vector<PacketTimes>& times) {
    CP::H264PTSRestorer restorer(stream.IsLengthPrefixed(), stream.lengthSize);
    std::size_t restored = 0;
    const auto drain = [&] {
        for (CP::TimedPacket timed = restorer.GetPacket(); timed.packet; timed = restorer.GetPacket()) {
            if (timed.pts != Quillo::NO_TIME) {
                times[restored].pts =
                    av_rescale_q(timed.pts + timed.packet->GetDuration(), kMicroseconds, stream.timeBase);
            }
            ++restored;
        }
    };
    for (std::size_t index = 0; index < stream.packets.size(); ++index) {
        AVPacket* copy = av_packet_clone(stream.packets[index]->GetAVPacket());
        if (copy == nullptr) {
            throw NalError("out of memory restoring presentation times");
        }
        const auto timed =
            Quillo::Proc::DataPacketFF::Create(copy, Quillo::Proc::MEDIA_TYPE_VIDEO, Quillo::NO_TIME,
                                               av_rescale_q(times[index].dts, stream.timeBase, kMicroseconds),
                                               av_rescale_q(copy->duration, stream.timeBase, kMicroseconds));
        ForPacket(index, [&] { restorer.AddPacket(timed); });
        drain();
    }
    restorer.AddPacket(nullptr);
    drain();
}

}  // namespace

std::vector<PacketTimes> GetFileTimes(const NalStream& stream) {
    std::vector<PacketTimes> times;
    for (const auto& packet : stream.packets) {
        times.push_back(PacketTimes{packet->GetAVPacket()->pts, packet->GetAVPacket()->dts});
    }
    return times;
}

std::vector<PacketTimes> GetMuxingTimes(const NalStream& stream) {
    if (AllHaveDecodeTimes(stream)) {
        return GetFileTimes(stream);
    }
    std::vector<PacketTimes> times = DecodeTimesFromDurations(stream);
    if (stream.codec == NalCodec::H264) {
        RestoreH264PresentationTimes(stream, times);
    } else {
        for (PacketTimes& entry : times) {
            entry.pts = entry.dts;
        }
    }
    return times;
}

}  // namespace Tessellix::Nal
