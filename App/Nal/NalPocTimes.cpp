/*
 * Rebuilds presentation times from the picture order counts in the stream. RestorePocTimes first
 * reads the picture order of each packet, then settles a frame rate and frame duration, then takes
 * or makes decode times, and finally feeds orders and decode times to a POCTimeline that yields
 * the presentation times. All times are in ticks of the stream's time base, not in microseconds.
 * Orders and decode times are parallel to the packets, one entry for each.
 */
#include "App/Nal/NalPocTimes.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

#include "App/Nal/NalError.h"
#include "App/Nal/NalText.h"
#include "Proc/CodecParsers/H264CodecParser.h"
#include "Proc/CodecParsers/POCTimeline.h"

namespace Tessellix::Nal {

namespace {

namespace CP = Quillo::Proc::CodecParsers;

// One reader sees the packets in decode order, so that it can carry state from one to the next.
// Timing is taken at the first packet with a picture, so a later SPS does not change it; if no
// packet has a picture, it is asked for after the loop.
std::vector<CP::PacketPictureOrder> ReadPictureOrders(const NalStream& stream, CP::SequenceTiming& timing) {
    const bool haveExtradata = stream.extradata && stream.extradata->GetSize() > 0;
    const auto reader = CP::CreatePictureOrderReader(
        stream.codec == NalCodec::H264 ? CP::PictureOrderCodec::H264 : CP::PictureOrderCodec::HEVC,
        haveExtradata ? stream.extradata->GetBytes() : nullptr,
        haveExtradata ? stream.extradata->GetSize() : 0, stream.lengthSize);
    std::vector<CP::PacketPictureOrder> orders;
    bool timed = false;
    for (std::size_t index = 0; index < stream.packets.size(); ++index) {
        const auto payload = CP::GetPacketPayload(*stream.packets[index]);
        orders.push_back(ForPacket(index, [&] { return reader->ReadPacket(payload.first, payload.second); }));
        if (!timed && orders.back().hasPicture) {
            timing = reader->GetSequenceTiming();
            timed = true;
        }
    }
    if (!timed) {
        timing = reader->GetSequenceTiming();
    }
    return orders;
}

// Decode times that run on from 0 by the packets' durations.
std::vector<int64_t> DecodeTimesFromDurations(const NalStream& stream) {
    // Durations 3, 3, 4 give the times 0, 3, 6. A missing or zero duration is an error, because
    // each later time would be wrong.
    std::vector<int64_t> times;
    int64_t next = 0;
    for (std::size_t index = 0; index < stream.packets.size(); ++index) {
        const int64_t duration = stream.packets[index]->GetAVPacket()->duration;
        if (duration <= 0) {
            throw NalError("packet " + std::to_string(index) +
                           " has neither a decode time nor a duration to derive one from");
        }
        times.push_back(next);
        const bool last = index + 1 == stream.packets.size();
        // The addition must stay on the left of the &&, as it also advances `next`. Overflow after
        // the last packet is harmless, since that sum is never used.
        if (__builtin_add_overflow(next, duration, &next) && !last) {
            throw NalError("packet " + std::to_string(index + 1) +
                           ": the durations before it run past the 64-bit time range");
        }
    }
    return times;
}

// One frame in time-base ticks, as a fraction num / den.
struct FrameDuration {
    int64_t num = 0;
    int64_t den = 1;
};

// At 25/1 in a 1/90000 time base this is 90000 / 25, or 3600 ticks. Keeping a fraction preserves
// rates that do not fit whole ticks.
FrameDuration DurationOf(AVRational rate, AVRational timeBase) {
    return FrameDuration{int64_t{rate.den} * timeBase.den, int64_t{rate.num} * timeBase.num};
}

// Scales the total count, so rounding does not build up: at 30000/1001 in milliseconds 3 frames
// give 100, while three rounded steps of 33 would give 99.
int64_t Frames(int64_t count, const FrameDuration& duration) {
    return av_rescale(count, duration.num, duration.den);
}

}  // namespace

std::string RateText(AVRational rate) {
    return std::to_string(rate.num) + "/" + std::to_string(rate.den);
}

// A single missing time makes the file's decode times unusable as a whole. An empty stream gives
// true, which is why RestorePocTimes tests for that separately.
bool AllHaveDecodeTimes(const NalStream& stream) {
    for (const auto& packet : stream.packets) {
        if (packet->GetAVPacket()->dts == AV_NOPTS_VALUE) {
            return false;
        }
    }
    return true;
}

PocTimes RestorePocTimes(const NalStream& stream, const std::optional<AVRational>& rate) {
    PocTimes result;
    CP::SequenceTiming timing;
    result.orders = ReadPictureOrders(stream, timing);
    result.reorder = timing.maxNumReorder;
    const bool fileTimes = !stream.packets.empty() && AllHaveDecodeTimes(stream);
    const AVPacket* first = stream.packets.empty() ? nullptr : stream.packets.front()->GetAVPacket();

    FrameDuration duration;
    // Sources in falling priority: the caller's rate, the first duration of a file with full
    // decode times, the VUI, then the first duration alone. A duration of 3600 in 1/90000 gives
    // 25/1.
    if (rate) {
        result.frameRate = *rate;
        result.rateSource = "--rate";
    } else if (fileTimes && first->duration > 0) {
        result.frameRate =
            av_inv_q(av_mul_q(AVRational{static_cast<int>(first->duration), 1}, stream.timeBase));
        result.rateSource = "container";
        // The file's duration is already in ticks and is used directly; the --rate and VUI
        // branches leave num at 0, which the test below takes as not yet set.
        duration = FrameDuration{first->duration, 1};
    } else if (timing.frameRateNum > 0 && timing.frameRateNum <= INT32_MAX &&
               timing.frameRateDen <= INT32_MAX) {
        result.frameRate =
            AVRational{static_cast<int>(timing.frameRateNum), static_cast<int>(timing.frameRateDen)};
        result.rateSource = "VUI";
    } else if (first != nullptr && first->duration > 0) {
        result.frameRate =
            av_inv_q(av_mul_q(AVRational{static_cast<int>(first->duration), 1}, stream.timeBase));
        result.rateSource = "packet durations";
        duration = FrameDuration{first->duration, 1};
    } else {
        throw NalError(stream.path +
                       ": no frame rate is known (no VUI timing, no packet durations); give --rate");
    }
    if (duration.num == 0) {
        duration = DurationOf(result.frameRate, stream.timeBase);
    }

    if (fileTimes) {
        for (const auto& packet : stream.packets) {
            result.dts.push_back(packet->GetAVPacket()->dts);
        }
    } else if (result.rateSource == "packet durations") {
        result.dts = DecodeTimesFromDurations(stream);
        const int64_t delay = Frames(result.reorder, duration);
        // Moves decoding ahead by the reorder depth, leaving room for pictures shown later than
        // decoded. With a depth of 2 and 3600 ticks, the first time is -7200.
        for (int64_t& dts : result.dts) {
            dts -= delay;
        }
    } else {
        for (std::size_t index = 0; index < stream.packets.size(); ++index) {
            // The index is made signed so that the first packets can get negative times.
            result.dts.push_back(Frames(static_cast<int64_t>(index) - result.reorder, duration));
        }
    }

    CP::POCTimeline timeline(result.reorder, duration.num, duration.den, AV_NOPTS_VALUE);
    for (std::size_t index = 0; index < stream.packets.size(); ++index) {
        timeline.Add(result.orders[index], result.dts[index]);
    }
    timeline.Finish();
    for (const CP::TimelineEntry& entry : timeline.TakeReady()) {
        result.pts.push_back(entry.pts);
        result.warnings.push_back(entry.warning);
    }
    return result;
}

}  // namespace Tessellix::Nal
