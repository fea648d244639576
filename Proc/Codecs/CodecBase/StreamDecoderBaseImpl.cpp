#include "Proc/Codecs/CodecBase/StreamDecoderBaseImpl.h"

#include <stdexcept>
#include <utility>

#include <glog/logging.h>
#include <boost/throw_exception.hpp>

#include "Proc/Errors/Exceptions.h"

namespace Quillo::Proc::Codec {

namespace {

// The node name that hosts look statistics up by; kept as the host platform's compilers spell
// this class's GetStatistic.
const char* const kStatisticsName =
    "Quillo::Proc::Codec::StreamDecoderImpl<class Quillo::Proc::IStreamVideo>::GetStatistic";

// The tolerance within which a re-buffered frame counts as starting at the start position.
constexpr uint64_t kPrebufferTolerance = 100;

// Unknown visitor kinds are plain logic errors, without location or tags: hosts match the bare
// text "Unknown visitor type".
[[noreturn]] void ThrowUnknownVisitor() {
    boost::throw_exception(std::logic_error("Unknown visitor type"));
}

// A visitor whose kind promises a collector class must be of that class.
template <class Collector>
Collector& VisitorAs(IStreamVisitor* visitor) {
    auto* const collector = dynamic_cast<Collector*>(visitor);
    if (!collector) {
        ThrowUnknownVisitor();
    }
    return *collector;
}

// Whether `time` lies no more than the tolerance after `start`, without overflowing for times
// far apart (an unknown time is the smallest value and so counts as on time).
bool StartsNearPosition(const int64_t time, const int64_t start) {
    return time <= start || static_cast<uint64_t>(time) - static_cast<uint64_t>(start) <= kPrebufferTolerance;
}

}  // namespace

StreamDecoderImpl<IStreamVideo>::StreamDecoderImpl(const boost::intrusive_ptr<IStreamRaw>& parentStream,
                                                   std::unique_ptr<DecoderInternal<IStreamVideo>>& decoder)
    : StreamImpl<IStreamRaw, IStreamVideo>(parentStream, false), m_decoder(std::move(decoder)) {
    if (!m_decoder) {
        QUILLO_THROW(DecoderException, "Decoder is not created.");
    }
    m_decoder->m_duration = GetParentStream()->GetDuration();
    const auto format =
        boost::dynamic_pointer_cast<const Conf::IFormatCodecVideo>(GetParentStream()->GetFormatCodecBase());
    if (!format) {
        QUILLO_THROW(DecoderException, "Bad Argument");
    }
    if (!m_decoder->Open(format)) {
        QUILLO_THROW(DecoderException, "Can't open decoder for stream specified.");
    }
}

StreamDecoderImpl<IStreamVideo>::~StreamDecoderImpl() {
    StopBackgroundReading();
}

void StreamDecoderImpl<IStreamVideo>::Start() {}

Core::Property StreamDecoderImpl<IStreamVideo>::GetProperties() {
    return Core::Property(std::string());
}

bool StreamDecoderImpl<IStreamVideo>::DecodeNextPacket() {
    const boost::intrusive_ptr<const IDataPacket> packet = GetParentStream()->GetDataPacket();
    m_pending = m_decoder->Decode(packet);
    return !packet && !m_pending;
}

boost::intrusive_ptr<IDataVideo> StreamDecoderImpl<IStreamVideo>::ReadInternal() {
    for (;;) {
        if (IsStopped() || m_startPosition >= GetDuration()) {
            return nullptr;
        }
        if (m_pending) {
            break;
        }
        if (DecodeNextPacket()) {
            return nullptr;
        }
    }
    const int64_t expected = m_expectedTime == NO_TIME ? m_startPosition : m_expectedTime;
    boost::intrusive_ptr<IDataVideo> output;
    if (m_pending->GetTime() > expected) {
        output = CreateGapFiller(m_pending, expected);
    }
    if (!output) {
        output = std::move(m_pending);
    }
    // A frame of unknown time says nothing about where the output stands; taking its end as the
    // expected time would put the next frame some 2^63 microseconds after it, to be covered by
    // fillers without end.
    if (output->GetTime() != NO_TIME) {
        m_expectedTime = TimeAfter(output->GetTime(), output->GetDuration());
    }
    VLOG(4001) << "Decoded data: Time=" << output->GetTime() << " Duration=" << output->GetDuration() << "\n";
    ++m_outputCount;
    return output;
}

void StreamDecoderImpl<IStreamVideo>::SeekInternal(int64_t position,
                                                   const boost::intrusive_ptr<IStream>& initiator) {
    m_expectedTime = NO_TIME;
    m_startPosition = position;
    GetParentStream()->Seek(position, initiator ? initiator : boost::intrusive_ptr<IStream>(this));
}

void StreamDecoderImpl<IStreamVideo>::PrefetchInternal() {
    if (m_startPosition < GetDuration()) {
        GetParentStream()->Prefetch();
    }
}

bool StreamDecoderImpl<IStreamVideo>::Prebuffer() {
    m_decoder->SetStartPosition(m_startPosition);
    VLOG(4001) << "Buffered data: reset\n";
    m_pending.reset();
    if (m_startPosition >= GetDuration()) {
        return true;
    }
    for (;;) {
        if (DecodeNextPacket()) {
            VLOG(1) << "  Decoder: pos=EOF";
            return true;
        }
        if (m_pending) {
            const int64_t time = m_pending->GetTime();
            const bool onTime = StartsNearPosition(time, m_startPosition);
            VLOG(4001) << "  Decoder (buffered data): pos=" << time << " < (" << m_startPosition << ") => "
                       << (onTime ? 1 : 0) << "\n";
            return onTime;
        }
    }
}

void StreamDecoderImpl<IStreamVideo>::Reset() {
    VLOG(4001) << "Buffered data: reset\n";
    m_pending.reset();
    m_expectedTime = NO_TIME;
    m_decoder->Reset();
    StreamImpl<IStreamRaw, IStreamVideo>::Reset();
}

boost::intrusive_ptr<Conf::IFormatCodecVideo> StreamDecoderImpl<IStreamVideo>::GetFormatCodec() {
    const auto input =
        boost::dynamic_pointer_cast<const Conf::IFormatCodecVideo>(GetParentStream()->GetFormatCodecBase());
    if (!input) {
        QUILLO_THROW(DecoderException, "Bad Argument");
    }
    boost::intrusive_ptr<Conf::IFormatCodecVideo> output = input->Clone();
    output->SetLossless(false);
    m_decoder->FillOutputFormat(output);
    return output;
}

void StreamDecoderImpl<IStreamVideo>::AcceptInternal(IStreamVisitor* visitor) {
    if (visitor->GetType() == IStreamVisitor::FRAME_TYPE_COLLECTOR) {
        m_decoder->CollectFrameTypes(&VisitorAs<FrameTypeCollector>(visitor));
    }
    const std::string text = "StreamDecoderImpl: " + m_decoder->GetName();
    switch (visitor->GetType()) {
        case IStreamVisitor::INFO_COLLECTOR:
            VisitorAs<InfoCollector>(visitor).m_info.push_back(text);
            break;
        case IStreamVisitor::FRAME_TYPE_COLLECTOR:
            VisitorAs<FrameTypeCollector>(visitor).m_frameTypes.push_back(0);
            break;
        default:
            ThrowUnknownVisitor();
    }
}

Core::Property StreamDecoderImpl<IStreamVideo>::GetStatistic() {
    Core::Property node = Core::MakeStatistics(kStatisticsName, 0, m_outputCount);
    node.SetChild(Core::PerformanceTimer::IMPL_NAME, m_decoder->GetName());
    node.SetChild(Core::PerformanceTimer::CODEC, GetInputCodecID());
    m_decoder->AddStatistic(node);
    Core::Property result = GetParentStream()->GetStatistic();
    result.Add(node);
    return result;
}

std::string StreamDecoderImpl<IStreamVideo>::GetInputCodecID() {
    if (m_codecId == Conf::IFormatCodec::CODEC_ID_NONE) {
        const auto format = GetParentStream()->GetFormatCodecBase();
        if (format && format->ExistsCodecID()) {
            const auto again = GetParentStream()->GetFormatCodecBase();
            if (again) {
                m_codecId = again->GetCodecID();
            }
        }
    }
    return m_codecId;
}

}  // namespace Quillo::Proc::Codec
