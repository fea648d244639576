// The reference-counted video stream decoder that the host consumes: the engine completed with
// the filler frames that cover gaps in time.
#pragma once

#include <cstdint>
#include <memory>

#include <boost/intrusive_ptr.hpp>

#include "Host/RefCount.h"
#include "Host/Stream.h"
#include "Host/Video.h"
#include "Proc/Codecs/CodecBase/DecoderInternal.h"
#include "Proc/Codecs/CodecBase/StreamDecoderBaseImpl.h"

namespace Quillo::Proc::Codec {

class StreamDecoderVideo final : public StreamDecoderImpl<IStreamVideo> {
public:
    // A stream that reads `stream` and decodes with `decoder`, holding the only reference. On
    // success `decoder` is left empty. A stream that is not video throws DecoderException (with
    // TagMediaType) and leaves `decoder` with the caller; a failure after the decoder was taken
    // destroys it.
    static boost::intrusive_ptr<IStreamVideo> Create(const boost::intrusive_ptr<IStreamRaw>& stream,
                                                     std::unique_ptr<DecoderInternalVideo>& decoder);

    unsigned int AddRef() const override;
    unsigned int GetRefCount() const override;
    unsigned int Release() const override;

protected:
    // Copies of `next`, each at most 40000 microseconds long, until the gap before it is closed.
    boost::intrusive_ptr<IDataVideo> CreateGapFiller(boost::intrusive_ptr<IDataVideo> next,
                                                     const int64_t& expectedTime) override;

private:
    StreamDecoderVideo(const boost::intrusive_ptr<IStreamRaw>& stream,
                       std::unique_ptr<DecoderInternal<IStreamVideo>>& decoder);
    ~StreamDecoderVideo() override;

    RefCountImpl m_refCount;
};

}  // namespace Quillo::Proc::Codec
