// A parent stream of coded packets for stream tests: delivers a scripted list of packets and
// records every control operation that reaches it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "Host/Format.h"
#include "Host/Media.h"
#include "Host/Property.h"
#include "Host/RefCount.h"
#include "Host/Stream.h"
#include "tests/Proc/Support/FakeData.h"

namespace Tessellix::Test {

class ScriptedStreamRaw final : public Quillo::Proc::IStreamRaw {
public:
    // The name of the parent's own statistics node and its information line.
    static constexpr const char* kName = "ScriptedStreamRaw";

    static boost::intrusive_ptr<ScriptedStreamRaw> Make() { return new ScriptedStreamRaw(); }

    // Queues one packet per time, each `duration` long.
    void AddPackets(const std::vector<int64_t>& times, int64_t packetDuration = 40000) {
        for (const int64_t time : times) {
            packets.push_back(FakePacket::Make(time, packetDuration));
        }
    }

    // --- Script ---
    std::deque<boost::intrusive_ptr<Quillo::Proc::IDataPacket>> packets;
    int64_t duration = 10000000;
    Quillo::Proc::MediaType mediaType = Quillo::Proc::MEDIA_TYPE_VIDEO;
    boost::intrusive_ptr<const Quillo::Conf::IFormatCodec> format;
    // Values this stream reports to a frame-type visitor.
    std::vector<int32_t> frameTypes;
    // Called after each packet is taken, with the number of packets handed out so far.
    std::function<void(int)> onPacketRead;
    // Called by each Stop, after it was counted.
    std::function<void()> onStop;

    // --- Record ---
    // Calls of GetDataPacket, those at the end of the packets included.
    std::atomic<int> packetReads{0};
    std::atomic<int> packetsHandedOut{0};
    std::atomic<int> stopCount{0};
    std::atomic<int> resetCount{0};
    std::atomic<int> prefetchCount{0};
    std::atomic<int> formatQueries{0};
    std::atomic<int> statisticQueries{0};
    std::atomic<int> acceptCount{0};
    // (position, initiator) of each seek; the initiator only as an address, so that no reference
    // cycle keeps a stream alive.
    std::vector<std::pair<int64_t, const Quillo::Proc::IStream*>> seeks;

    void Start() override {}
    Quillo::Core::Property GetProperties() override { return Quillo::Core::Property(); }
    int64_t GetDuration() override { return duration; }
    int64_t GetPosition() override { return Quillo::NO_TIME; }
    void Seek(int64_t position, const boost::intrusive_ptr<Quillo::Proc::IStream>& initiator) override {
        seeks.emplace_back(position, initiator.get());
    }
    void Prefetch() override { ++prefetchCount; }
    bool Prebuffer() override { return true; }
    Quillo::Core::Property GetStatistic() override {
        ++statisticQueries;
        return Quillo::Core::Property(kName);
    }
    void Stop() override {
        ++stopCount;
        if (onStop) {
            onStop();
        }
    }
    bool IsStopped() override { return stopCount > 0; }
    void Reset() override { ++resetCount; }
    void Accept(Quillo::Proc::IStreamVisitor* visitor) override {
        ++acceptCount;
        if (auto* info = dynamic_cast<Quillo::Proc::InfoCollector*>(visitor)) {
            info->m_info.emplace_back(kName);
        }
        if (auto* types = dynamic_cast<Quillo::Proc::FrameTypeCollector*>(visitor)) {
            types->m_frameTypes.insert(types->m_frameTypes.end(), frameTypes.begin(), frameTypes.end());
        }
    }

    boost::intrusive_ptr<Quillo::Proc::IDataPacket> GetDataPacket() override {
        ++packetReads;
        if (packets.empty()) {
            return nullptr;
        }
        boost::intrusive_ptr<Quillo::Proc::IDataPacket> packet = std::move(packets.front());
        packets.pop_front();
        const int handedOut = ++packetsHandedOut;
        if (onPacketRead) {
            onPacketRead(handedOut);
        }
        return packet;
    }
    Quillo::Proc::MediaType GetMediaType() override { return mediaType; }
    boost::intrusive_ptr<const Quillo::Conf::IFormatCodec> GetFormatCodec() override {
        ++formatQueries;
        return format;
    }

private:
    ScriptedStreamRaw() = default;

    QUILLO_IMPLEMENT_REFCOUNT
};

}  // namespace Tessellix::Test
