// A raw stream over packets held in memory, for tests and host programs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Host/HostExport.h"
#include "Host/Stream.h"

namespace Quillo::Proc {

// Hands out the given packets in their order, then null. It is the first stream of a chain (it
// has no parent), so control operations end here:
// - Seek(position) moves to the first packet, in stored order, whose time is at or after
//   `position` (to the end when there is none) and clears the stopped state.
// - Stop() makes GetDataPacket return null until the next Seek; Reset() goes back to the first
//   packet and keeps the stopped state.
// - GetPosition() is the next packet's time, NO_TIME at the end.
// - GetStatistic() is MakeStatistics("StreamRawMemory", 0, packets handed out so far).
// - Accept: an InfoCollector gets "StreamRawMemory: <n> packets"; other visitors get nothing.
// - Start and Prefetch do nothing; Prebuffer returns true; GetProperties is Property("").
// One thread at a time, except Stop and IsStopped, which may come from any thread.
class QUILLO_HOST_API StreamRawMemory final : public IStreamRaw {
    QUILLO_IMPLEMENT_REFCOUNT
public:
    static boost::intrusive_ptr<StreamRawMemory> Create(
        MediaType type, boost::intrusive_ptr<const Conf::IFormatCodec> format,
        std::vector<boost::intrusive_ptr<IDataPacket>> packets, int64_t duration);

    void Start() override {}
    Core::Property GetProperties() override;
    int64_t GetDuration() override { return m_duration; }
    int64_t GetPosition() override;
    void Seek(int64_t position, const boost::intrusive_ptr<IStream>& initiator) override;
    void Prefetch() override {}
    bool Prebuffer() override { return true; }
    Core::Property GetStatistic() override;
    void Stop() override { m_stopped = true; }
    bool IsStopped() override { return m_stopped; }
    void Reset() override { m_next = 0; }
    void Accept(IStreamVisitor* visitor) override;

    boost::intrusive_ptr<IDataPacket> GetDataPacket() override;
    MediaType GetMediaType() override { return m_type; }
    boost::intrusive_ptr<const Conf::IFormatCodec> GetFormatCodec() override { return m_format; }

private:
    StreamRawMemory(MediaType type, boost::intrusive_ptr<const Conf::IFormatCodec> format,
                    std::vector<boost::intrusive_ptr<IDataPacket>> packets, int64_t duration);
    ~StreamRawMemory() override = default;

    MediaType m_type;
    boost::intrusive_ptr<const Conf::IFormatCodec> m_format;
    std::vector<boost::intrusive_ptr<IDataPacket>> m_packets;
    int64_t m_duration;
    std::size_t m_next = 0;
    uint64_t m_handedOut = 0;
    std::atomic<bool> m_stopped{false};
};

// A video packet holding a copy of `size` bytes, made with CreatePacket; `key` sets
// AV_PKT_FLAG_KEY. Throws Quillo::Exception when the packet can't be made.
QUILLO_HOST_API boost::intrusive_ptr<IDataPacket> MakePacket(const unsigned char* bytes, std::size_t size,
                                                             int64_t time, int64_t dts, int64_t duration,
                                                             bool key);

}  // namespace Quillo::Proc
