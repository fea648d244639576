// Restores presentation times of H.264 packets that arrive in decode order, from their decode
// times, durations and slice types: a B-slice packet is shown one duration before its decode
// time, any other packet one duration before the decode time of the next packet that is not a
// B-slice packet. Missing decode times are extrapolated from the group around them.
//
// A time that cannot be known stays NO_TIME: when a group closes and neither its closing packet
// nor any of its entries has a decode time, or a duration is unknown, or the arithmetic would leave
// the 64-bit range, the affected times are NO_TIME rather than values computed from the marker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>

#include <boost/intrusive_ptr.hpp>

#include "Host/Media.h"
#include "Proc/CodecParsers/CodecParsersExport.h"

namespace Quillo::Proc::CodecParsers {

struct TimedPacket {
    boost::intrusive_ptr<IDataPacket> packet;
    int64_t pts = 0;
    int64_t dts = 0;
};

class IPTSRestorer {
public:
    virtual ~IPTSRestorer() = default;
    // The next packet in decode order; null marks the end of the stream.
    virtual void AddPacket(const boost::intrusive_ptr<IDataPacket>& packet) = 0;
    // The oldest restored packet, or a null packet with both times 0 when none is ready.
    virtual TimedPacket GetPacket() = 0;
    virtual void Clear() = 0;
};

// One thread at a time.
class QUILLO_CODECPARSERS_API H264PTSRestorer final : public IPTSRestorer {
public:
    H264PTSRestorer(bool lengthPrefixed, std::size_t lengthSize);

    void AddPacket(const boost::intrusive_ptr<IDataPacket>& packet) override;
    TimedPacket GetPacket() override;
    void Clear() override;

private:
    bool IsBSlicePacket(const boost::intrusive_ptr<IDataPacket>& packet) const;
    // Closes the pending group before a packet that is not a B-slice packet; returns the closing
    // decode time, found by extrapolation when `closingDts` is unknown.
    int64_t Flush(int64_t closingDts);

    bool m_lengthPrefixed;
    std::size_t m_lengthSize;
    // The group received since the last packet that was not a B-slice packet, that packet first.
    std::list<TimedPacket> m_pending;
    // Restored packets, oldest first. Declared last so that it is released first.
    std::list<TimedPacket> m_ready;
};

}  // namespace Quillo::Proc::CodecParsers
