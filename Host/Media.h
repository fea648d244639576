// Data objects (packets and pictures), their media type and time helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "Host/Blob.h"
#include "Host/HostExport.h"
#include "Host/RefCount.h"

extern "C" {
struct AVPacket;
}

namespace Quillo {
// The time value that stands for an unknown time (microseconds).
constexpr int64_t NO_TIME = std::numeric_limits<int64_t>::min();
}  // namespace Quillo

namespace Quillo::Proc {

// Media type of a stream or packet. An unscoped enumeration, so that diagnostics print its number.
enum MediaType : int {
    MEDIA_TYPE_UNKNOWN = 0,
    MEDIA_TYPE_VIDEO = 1,
    MEDIA_TYPE_AUDIO = 2,
    MEDIA_TYPE_SUBTITLE = 3,
    MEDIA_TYPE_DATA = 4,
};

// A timed data object. Times and durations are microseconds; NO_TIME means unknown.
class IData : public virtual IRefCountable {
public:
    virtual int64_t GetDuration() const = 0;
    virtual void SetDuration(int64_t duration) = 0;
    virtual int64_t GetTime() const = 0;
    virtual void SetTime(int64_t time) = 0;
};

// A coded packet. GetTime is its presentation time, GetSecondTimestamp its decode time.
class IDataPacket : public virtual IData {
public:
    virtual int64_t GetSecondTimestamp() const = 0;
    virtual bool IsKeyFrame() const = 0;
    virtual int GetPayloadSize() const = 0;
    virtual const AVPacket* GetAVPacket() const = 0;
    // The payload, writable even through a const packet: conversions rewrite packets in place.
    virtual boost::intrusive_ptr<IBlob> GetBlob() const = 0;
    virtual MediaType GetMediaType() const = 0;
};

// Packets on FFmpeg's AVPacket.
class QUILLO_HOST_API DataPacketFF {
public:
    // Takes over `packet` (it is freed with the data object, or at once when wrapping fails).
    // The key-frame flag is the packet's AV_PKT_FLAG_KEY. Throws Quillo::Exception for a null
    // packet or one without a reference-counted data buffer. The packet's own pts, dts and
    // duration are left as they are (they may be in the creator's time base); the data object's
    // times are the microsecond values given here. GetBlob views the packet's data in place,
    // holding a reference to its buffer, so the blob may outlive the data object.
    static boost::intrusive_ptr<IDataPacket> Create(AVPacket* packet, MediaType type, int64_t time,
                                                    int64_t secondTimestamp, int64_t duration);
};

}  // namespace Quillo::Proc

namespace Quillo {

// A new FFmpeg packet whose data holds exactly `size` bytes (followed by FFmpeg's zeroed input
// padding), or null when the memory cannot be had or the size does not fit FFmpeg's int.
QUILLO_HOST_API AVPacket* CreatePacket(std::size_t size);

// The end of something at `time` lasting `duration` (microseconds), saturated to the int64 range
// rather than wrapped. An unknown time (NO_TIME) gives NO_TIME; an unknown duration counts as 0;
// a sum beyond the range gives its nearest end, never NO_TIME itself.
QUILLO_HOST_API int64_t TimeAfter(int64_t time, int64_t duration);

// Frees an FFmpeg packet owned by a std::unique_ptr (av_packet_free).
struct QUILLO_HOST_API AVPacketFree {
    void operator()(AVPacket* packet) const;
};

// value * multiplier / divisor without intermediate overflow (exact, in 128 bits), rounded to the
// nearest integer (halfway cases away from zero), as av_rescale does. A divisor of 0 gives NO_TIME
// rather than dividing by zero; a result outside int64_t also gives NO_TIME, and so does a value
// of NO_TIME (an unknown time stays unknown). Unlike av_rescale, a negative multiplier or divisor
// is allowed: the signs multiply out.
QUILLO_HOST_API int64_t AvRescale(int64_t value, int64_t multiplier, int64_t divisor);

}  // namespace Quillo
