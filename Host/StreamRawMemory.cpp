/*
 * Serves a fixed vector of packets as a stream, with m_next as the one cursor: GetDataPacket
 * advances it, Seek works it out again from the packet times, and GetPosition looks at it without
 * moving it. A cursor equal to the vector's size means the end. Packets stay in the vector after
 * they are handed out, so going back delivers the same objects again. MakePacket builds video
 * packets that can fill such a vector.
 */
#include "Host/StreamRawMemory.h"

#include <cstring>
#include <string>
#include <utility>

#include "Host/HostThrow.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace Quillo::Proc {

boost::intrusive_ptr<StreamRawMemory> StreamRawMemory::Create(
    MediaType type, boost::intrusive_ptr<const Conf::IFormatCodec> format,
    std::vector<boost::intrusive_ptr<IDataPacket>> packets, int64_t duration) {
    return new StreamRawMemory(type, std::move(format), std::move(packets), duration);
}

StreamRawMemory::StreamRawMemory(MediaType type, boost::intrusive_ptr<const Conf::IFormatCodec> format,
                                 std::vector<boost::intrusive_ptr<IDataPacket>> packets, int64_t duration)
    : m_type(type), m_format(std::move(format)), m_packets(std::move(packets)), m_duration(duration) {}

Core::Property StreamRawMemory::GetProperties() {
    return Core::Property("");
}

int64_t StreamRawMemory::GetPosition() {
    // A null entry reports NO_TIME just as the end does.
    return m_next < m_packets.size() && m_packets[m_next] ? m_packets[m_next]->GetTime() : NO_TIME;
}

void StreamRawMemory::Seek(int64_t position, const boost::intrusive_ptr<IStream>& /*initiator*/) {
    m_next = 0;
    // The scan is linear because stored order need not be time order, and it steps over null
    // entries. With times 0, 40, 20 and a position of 30 it stops at index 1.
    while (m_next < m_packets.size() && !(m_packets[m_next] && m_packets[m_next]->GetTime() >= position)) {
        ++m_next;
    }
    m_stopped = false;
}

Core::Property StreamRawMemory::GetStatistic() {
    return Core::MakeStatistics("StreamRawMemory", 0, m_handedOut);
}

void StreamRawMemory::Accept(IStreamVisitor* visitor) {
    if (visitor != nullptr && visitor->GetType() == IStreamVisitor::INFO_COLLECTOR) {
        // The cast relies on GetType alone, so a visitor that returns INFO_COLLECTOR must derive
        // from InfoCollector.
        static_cast<InfoCollector*>(visitor)->m_info.push_back(
            "StreamRawMemory: " + std::to_string(m_packets.size()) + " packets");
    }
}

boost::intrusive_ptr<IDataPacket> StreamRawMemory::GetDataPacket() {
    if (m_stopped || m_next >= m_packets.size()) {
        return nullptr;
    }
    // Neither Seek nor Reset clears this count, so a packet delivered twice counts twice.
    ++m_handedOut;
    return m_packets[m_next++];
}

boost::intrusive_ptr<IDataPacket> MakePacket(const unsigned char* bytes, std::size_t size, int64_t time,
                                             int64_t dts, int64_t duration, bool key) {
    if (bytes == nullptr && size != 0) {
        QUILLO_HOST_THROW("MakePacket: null bytes with a size of " + std::to_string(size));
    }
    AVPacket* packet = CreatePacket(size);
    if (packet == nullptr) {
        QUILLO_HOST_THROW("MakePacket: can't make a packet of " + std::to_string(size) + " bytes");
    }
    // Null bytes are accepted with a size of 0, and memcpy must not get a null pointer even then.
    if (size != 0) {
        std::memcpy(packet->data, bytes, size);
    }
    if (key) {
        packet->flags |= AV_PKT_FLAG_KEY;
    }
    return DataPacketFF::Create(packet, MEDIA_TYPE_VIDEO, time, dts, duration);
}

}  // namespace Quillo::Proc
