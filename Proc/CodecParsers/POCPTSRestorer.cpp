/*
 * Queues packets in decode order while a POCTimeline works out their times. AddPacket reads a
 * packet's picture order through the reader, hands it to the timeline and collects the entries now
 * settled; GetPacket hands out the finished ones. The timeline is created at the first packet, and
 * a null packet flushes what is still held back.
 */
#include "Proc/CodecParsers/POCPTSRestorer.h"

#include "Proc/CodecParsers/H264CodecParser.h"

namespace Quillo::Proc::CodecParsers {

namespace {

constexpr int64_t kMicroseconds = 1000000;
// 25 frames per second when neither the caller, the VUI nor the packets say.
constexpr int64_t kFallbackFrameDuration = 40000;

}  // namespace

POCPTSRestorer::POCPTSRestorer(PictureOrderCodec codec, const boost::intrusive_ptr<const IBlob>& extradata,
                               bool lengthPrefixed, std::size_t lengthSize, int64_t frameDuration)
    : m_codec(codec),
      m_extradata(extradata),
      m_lengthSize(lengthPrefixed ? lengthSize : 0),
      m_frameDuration(frameDuration) {
    Clear();
}

POCPTSRestorer::~POCPTSRestorer() = default;

void POCPTSRestorer::Clear() {
    m_ready.clear();
    m_pending.clear();
    m_timeline.reset();
    const bool haveExtradata = m_extradata && m_extradata->GetSize() > 0;
    // The reader is rebuilt from the extradata alone, so nothing read from earlier packets carries
    // over.
    m_reader = CreatePictureOrderReader(m_codec, haveExtradata ? m_extradata->GetBytes() : nullptr,
                                        haveExtradata ? m_extradata->GetSize() : 0, m_lengthSize);
}

void POCPTSRestorer::Start(const IDataPacket& first) {
    const SequenceTiming timing = m_reader->GetSequenceTiming();
    int64_t num = m_frameDuration;
    int64_t den = 1;
    if (num <= 0 && timing.frameRateNum > 0) {
        // The duration stays a fraction so that rounding does not build up: 30000/1001 frames per
        // second gives 1001000000/30000, about 33366.67 microseconds.
        num = kMicroseconds * timing.frameRateDen;
        den = timing.frameRateNum;
    }
    if (num <= 0) {
        num = first.GetDuration() > 0 && first.GetDuration() != NO_TIME ? first.GetDuration()
                                                                        : kFallbackFrameDuration;
    }
    m_timeline = std::make_unique<POCTimeline>(timing.maxNumReorder, num, den, NO_TIME);
}

void POCPTSRestorer::AddPacket(const boost::intrusive_ptr<IDataPacket>& packet) {
    if (!packet) {
        if (m_timeline) {
            m_timeline->Finish();
            Collect();
        }
        return;
    }
    const auto payload = GetPacketPayload(*packet);
    // Reading comes before Start, since the sequence timing may depend on parameter sets carried
    // in this packet; if it throws, the packet has not been queued.
    const PacketPictureOrder order = m_reader->ReadPacket(payload.first, payload.second);
    if (!m_timeline) {
        Start(*packet);
    }
    m_pending.push_back(packet);
    m_timeline->Add(order, packet->GetSecondTimestamp());
    Collect();
}

void POCPTSRestorer::Collect() {
    for (const TimelineEntry& entry : m_timeline->TakeReady()) {
        // The timeline returns one entry per Add, in the order added, so the oldest pending packet
        // is the one the entry describes.
        m_ready.push_back(TimedPacket{m_pending.front(), entry.pts, entry.dts});
        m_pending.pop_front();
    }
}

TimedPacket POCPTSRestorer::GetPacket() {
    if (m_ready.empty()) {
        return TimedPacket{};
    }
    TimedPacket front = m_ready.front();
    m_ready.pop_front();
    return front;
}

}  // namespace Quillo::Proc::CodecParsers
