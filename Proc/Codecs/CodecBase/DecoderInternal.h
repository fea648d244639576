// The inner decoder contract: the operations that the stream decoder drives, and the video
// decoder base that gives every picture a duration by holding it back one call.
//
// Header-only on purpose: host-side decoders (the tile decoder) derive from these classes
// without linking the plug-in, which exports nothing but its two entry points.
//
// Beyond the plain hold-back: the distance between two pictures saturates to the int64 range
// instead of overflowing (a picture at NO_TIME next to one at a real time), and the last picture
// keeps the duration it was decoded with (0 when that is unknown) when the frame rate gives no
// frame length: a rate of 0, a negative one, or one whose frame outlasts int64 microseconds.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include <boost/intrusive_ptr.hpp>
#include <boost/rational.hpp>

#include "Host/Format.h"
#include "Host/Media.h"
#include "Host/Property.h"
#include "Host/Stream.h"
#include "Host/Video.h"

namespace Quillo::Proc::Codec {

template <class StreamType>
class DecoderInternal;

template <>
class DecoderInternal<IStreamVideo> {
public:
    DecoderInternal() = default;
    DecoderInternal(const DecoderInternal&) = delete;
    DecoderInternal& operator=(const DecoderInternal&) = delete;
    virtual ~DecoderInternal() = default;

    // Configures the decoder for the input format; false means it cannot decode that stream.
    virtual bool Open(const boost::intrusive_ptr<const Conf::IFormatCodecVideo>& format) = 0;
    // Adjusts, in place, a copy of the input format so that it describes the decoded pictures.
    virtual void FillOutputFormat(boost::intrusive_ptr<Conf::IFormatCodecVideo>& format) = 0;
    // A seek happened; decoding restarts near `position`.
    virtual void SetStartPosition(int64_t position) { m_startPosition = position; }
    // Forgets buffered state.
    virtual void Reset() {}
    // Names the decoder's implementation, for statistics and stream information.
    virtual std::string GetName() = 0;
    // The next picture with its time and duration set, or null when none is ready; a null packet
    // means the input has ended and buffered pictures are to be given out.
    virtual boost::intrusive_ptr<IDataVideo> Decode(
        const boost::intrusive_ptr<const IDataPacket>& packet) = 0;
    virtual void AddStatistic(Core::Property& /*node*/) {}
    virtual void CollectFrameTypes(FrameTypeCollector* /*collector*/) {}

    // Position of the last SetStartPosition (microseconds).
    int64_t m_startPosition = 0;
    // Duration of the coded input stream; the stream decoder writes it when it takes the decoder.
    int64_t m_duration = NO_TIME;
};

class DecoderInternalVideo : public DecoderInternal<IStreamVideo> {
public:
    ~DecoderInternalVideo() override = default;

    void SetStartPosition(int64_t position) override {
        m_pendingFrame.reset();
        DecoderInternal<IStreamVideo>::SetStartPosition(position);
    }

    void Reset() override { m_pendingFrame.reset(); }

    // Holds each picture back until the next one's time is known and gives it the distance as
    // its duration; the last picture, given out for a null packet, lasts one frame at GetFrameRate.
    boost::intrusive_ptr<IDataVideo> Decode(const boost::intrusive_ptr<const IDataPacket>& packet) override {
        boost::intrusive_ptr<IDataVideo> frame = DecodeInternal(packet);
        while (frame) {
            if (!m_pendingFrame) {
                m_pendingFrame = std::move(frame);
                if (packet) {
                    return nullptr;
                }
                frame = DecodeInternal(packet);
                continue;
            }
            const int64_t distance = TimeDistance(m_pendingFrame->GetTime(), frame->GetTime());
            if (distance > 0) {
                m_pendingFrame->SetDuration(distance);
                boost::intrusive_ptr<IDataVideo> out = std::move(m_pendingFrame);
                m_pendingFrame = std::move(frame);
                return out;
            }
            // Not later than the pending picture: dropped, the pending one stays.
            return nullptr;
        }
        if (packet || !m_pendingFrame) {
            return nullptr;
        }
        boost::intrusive_ptr<IDataVideo> last = std::move(m_pendingFrame);
        const boost::rational<int64_t> rate = GetFrameRate();
        const int64_t frameLength = rate.numerator() > 0 && rate.denominator() > 0
                                        ? AvRescale(1000000, rate.denominator(), rate.numerator())
                                        : NO_TIME;
        if (frameLength != NO_TIME) {
            last->SetDuration(frameLength);
        } else if (last->GetDuration() < 0) {
            // Without a usable frame rate (none, or one whose frame outlasts int64 microseconds)
            // the last picture keeps the duration it was decoded with (its packet's); an unknown
            // one becomes 0 rather than a meaningless number.
            last->SetDuration(0);
        }
        return last;
    }

    // Decodes one packet into at most one picture, or for a null packet gives out a picture still
    // buffered in the decoder; null when there is none.
    virtual boost::intrusive_ptr<IDataVideo> DecodeInternal(
        const boost::intrusive_ptr<const IDataPacket>& packet) = 0;
    // Frames per second of the stream.
    virtual boost::rational<int64_t> GetFrameRate() = 0;

protected:
    // The last decoded picture, held back until its duration is known.
    boost::intrusive_ptr<IDataVideo> m_pendingFrame;

private:
    // `to` - `from`, saturated to the int64 range: a picture at the no-time value (the smallest
    // int64) next to one at a real time is as far apart as a duration can say, with the order
    // kept, instead of overflowing.
    static int64_t TimeDistance(int64_t from, int64_t to) {
        constexpr int64_t kLongest = std::numeric_limits<int64_t>::max();
        constexpr int64_t kMostNegative = std::numeric_limits<int64_t>::min();
        if (from < 0 && to > kLongest + from) {
            return kLongest;
        }
        if (from > 0 && to < kMostNegative + from) {
            return kMostNegative;
        }
        return to - from;
    }
};

}  // namespace Quillo::Proc::Codec
