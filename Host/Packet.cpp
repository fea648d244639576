#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "Host/FFmpegOwners.h"
#include "Host/HostThrow.h"
#include "Host/Media.h"
#include "Host/TimedData.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/packet.h>
}

namespace Quillo::Proc {

namespace {

// The packet's own pts, dts and duration fields stay as the creator left them (they may be in
// another time base); the data object's times are the microsecond values given to Create.
class DataPacketOnAVPacket final : public TimedData<IDataPacket> {
    QUILLO_IMPLEMENT_REFCOUNT
public:
    DataPacketOnAVPacket(AVPacketPtr packet, MediaType type, int64_t time, int64_t secondTimestamp,
                         int64_t duration)
        : TimedData(time, duration),
          m_packet(std::move(packet)),
          m_type(type),
          m_secondTimestamp(secondTimestamp) {}

    int64_t GetSecondTimestamp() const override { return m_secondTimestamp; }
    bool IsKeyFrame() const override { return (m_packet->flags & AV_PKT_FLAG_KEY) != 0; }
    int GetPayloadSize() const override { return m_packet->size; }
    const AVPacket* GetAVPacket() const override { return m_packet.get(); }
    boost::intrusive_ptr<IBlob> GetBlob() const override {
        boost::intrusive_ptr<IBlob> blob =
            BlobFF::Wrap(m_packet->buf, m_packet->data, static_cast<std::size_t>(m_packet->size));
        if (!blob) {
            QUILLO_HOST_THROW("DataPacketFF: can't reference the packet's payload");
        }
        return blob;
    }
    MediaType GetMediaType() const override { return m_type; }

private:
    ~DataPacketOnAVPacket() override = default;

    AVPacketPtr m_packet;
    MediaType m_type;
    int64_t m_secondTimestamp;
};

}  // namespace

boost::intrusive_ptr<IDataPacket> DataPacketFF::Create(AVPacket* packet, MediaType type, int64_t time,
                                                       int64_t secondTimestamp, int64_t duration) {
    AVPacketPtr owned(packet);
    if (!owned) {
        QUILLO_HOST_THROW("DataPacketFF: null packet");
    }
    if (owned->buf == nullptr || owned->size < 0) {
        QUILLO_HOST_THROW("DataPacketFF: the packet has no reference-counted data buffer");
    }
    return new DataPacketOnAVPacket(std::move(owned), type, time, secondTimestamp, duration);
}

}  // namespace Quillo::Proc

namespace Quillo {

void AVPacketFree::operator()(AVPacket* packet) const {
    av_packet_free(&packet);
}

AVPacket* CreatePacket(std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
        return nullptr;
    }
    AVPacketPtr packet(av_packet_alloc());
    // av_new_packet zeroes the padding behind the data; the data itself is left as it comes.
    if (!packet || av_new_packet(packet.get(), static_cast<int>(size)) < 0) {
        return nullptr;
    }
    return packet.release();
}

int64_t TimeAfter(int64_t time, int64_t duration) {
    if (time == NO_TIME) {
        return NO_TIME;
    }
    if (duration == NO_TIME) {
        return time;
    }
    int64_t end = 0;
    if (__builtin_add_overflow(time, duration, &end)) {
        return duration > 0 ? std::numeric_limits<int64_t>::max() : NO_TIME + 1;
    }
    return end == NO_TIME ? NO_TIME + 1 : end;
}

int64_t AvRescale(int64_t value, int64_t multiplier, int64_t divisor) {
    if (divisor == 0 || value == NO_TIME) {
        return NO_TIME;
    }
    // Exact in 128 bits: the magnitudes are at most 2^63, so their product fits, and so does
    // twice a remainder. av_rescale itself refuses negative multipliers and divisors; here the
    // signs are simply multiplied out.
    __extension__ using Unsigned128 = unsigned __int128;
    const auto magnitude = [](int64_t n) {
        const uint64_t bits = static_cast<uint64_t>(n);
        return Unsigned128{n < 0 ? uint64_t{0} - bits : bits};
    };
    const bool negative = ((value < 0) ^ (multiplier < 0) ^ (divisor < 0)) != 0;
    const Unsigned128 product = magnitude(value) * magnitude(multiplier);
    const Unsigned128 absDivisor = magnitude(divisor);
    Unsigned128 quotient = product / absDivisor;
    if (2 * (product % absDivisor) >= absDivisor) {
        ++quotient;  // halfway cases away from zero
    }
    // The negative bound -2^63 is NO_TIME itself, so it is out of range as well.
    if (quotient > static_cast<Unsigned128>(std::numeric_limits<int64_t>::max())) {
        return NO_TIME;
    }
    const auto result = static_cast<int64_t>(quotient);
    return negative ? -result : result;
}

}  // namespace Quillo
