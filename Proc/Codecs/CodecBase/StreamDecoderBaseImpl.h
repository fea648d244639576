// The stream decoder engine: pulls coded packets from the parent stream, drives an inner decoder
// and hands decoded frames out in time order, covering every gap in time with filler frames.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/intrusive_ptr.hpp>

#include "Host/Format.h"
#include "Host/Media.h"
#include "Host/Property.h"
#include "Host/Stream.h"
#include "Host/Video.h"
#include "Proc/Codecs/CodecBase/DecoderInternal.h"
#include "Proc/StreamTemplates/StreamBaseImpl.h"

namespace Quillo::Proc::Codec {

template <class StreamType>
class StreamDecoderImpl;

// Reads synchronously: every frame is decoded on the thread that asks for it, under the stream
// lock. The engine holds at most one decoded frame of its own (m_pending); while the pending frame
// starts after the end of the last output, fillers from CreateGapFiller are handed out first, one
// per read. A frame of unknown time (NO_TIME) is handed out as it is and leaves the end of the last
// output where it was.
template <>
class StreamDecoderImpl<IStreamVideo> : public StreamImpl<IStreamRaw, IStreamVideo> {
public:
    // Takes the decoder out of `decoder`, gives it the parent's duration and opens it on the
    // parent's video format. Throws DecoderException when there is no decoder, the format is not
    // a video format or the decoder refuses it (the decoder is destroyed then); a null parent
    // throws std::invalid_argument before the decoder is taken.
    StreamDecoderImpl(const boost::intrusive_ptr<IStreamRaw>& parentStream,
                      std::unique_ptr<DecoderInternal<IStreamVideo>>& decoder);

    void Start() override;
    Core::Property GetProperties() override;
    // Re-buffers the first frame at the start position of the last seek. True when that frame
    // begins no more than 100 microseconds after the start position, when the input has ended, or
    // when the start position lies at or after the duration.
    bool Prebuffer() override;
    Core::Property GetStatistic() override;
    void Reset() override;

    // A copy of the parent's format, lossless off, adjusted by the decoder; a new object per call.
    boost::intrusive_ptr<Conf::IFormatCodecVideo> GetFormatCodec() override;

    // The parent's codec identifier, CODEC_ID_NONE while the parent has none (asked again then).
    std::string GetInputCodecID();

protected:
    ~StreamDecoderImpl() override;

    void AcceptInternal(IStreamVisitor* visitor) override;
    boost::intrusive_ptr<IDataVideo> ReadInternal() override;
    void SeekInternal(int64_t position, const boost::intrusive_ptr<IStream>& initiator) override;
    void PrefetchInternal() override;

    // A frame that begins at `expectedTime` and covers part or all of the gap before `next`; null
    // hands `next` out directly.
    virtual boost::intrusive_ptr<IDataVideo> CreateGapFiller(boost::intrusive_ptr<IDataVideo> next,
                                                             const int64_t& expectedTime) = 0;

private:
    // Decodes the parent's next packet into m_pending; true when the input has ended (no packet
    // and no frame).
    bool DecodeNextPacket();

    std::unique_ptr<DecoderInternal<IStreamVideo>> m_decoder;
    // Position of the last seek; the output covers the time from here on.
    int64_t m_startPosition = 0;
    // End of the last frame handed out; NO_TIME after construction, a seek or a reset.
    int64_t m_expectedTime = NO_TIME;
    // Decoded, next in line, not yet handed out.
    boost::intrusive_ptr<IDataVideo> m_pending;
    // Frames handed out by ReadInternal, fillers included.
    uint64_t m_outputCount = 0;
};

}  // namespace Quillo::Proc::Codec
