#include "Proc/Codecs/CodecBase/StreamDecoderVideo.h"

#include <stdexcept>
#include <utility>

#include "Proc/Errors/Exceptions.h"

namespace Quillo::Proc::Codec {

namespace {

// The longest filler: a gap is covered in steps of one frame at 25 frames per second.
constexpr int64_t kMaxGapFillerDuration = 40000;

}  // namespace

boost::intrusive_ptr<IStreamVideo> StreamDecoderVideo::Create(
    const boost::intrusive_ptr<IStreamRaw>& stream, std::unique_ptr<DecoderInternalVideo>& decoder) {
    if (!stream) {
        QUILLO_THROW_LOGIC(std::invalid_argument, "parentStream is NULL.");
    }
    const MediaType mediaType = stream->GetMediaType();
    if (mediaType != MEDIA_TYPE_VIDEO) {
        QUILLO_THROW_MEDIA(DecoderException, "Media type of input stream is incompatible with video decoder.",
                           mediaType);
    }
    std::unique_ptr<DecoderInternal<IStreamVideo>> taken = std::move(decoder);
    return boost::intrusive_ptr<IStreamVideo>(new StreamDecoderVideo(stream, taken));
}

StreamDecoderVideo::StreamDecoderVideo(const boost::intrusive_ptr<IStreamRaw>& stream,
                                       std::unique_ptr<DecoderInternal<IStreamVideo>>& decoder)
    : StreamDecoderImpl<IStreamVideo>(stream, decoder) {}

StreamDecoderVideo::~StreamDecoderVideo() {
    StopBackgroundReading();
}

unsigned int StreamDecoderVideo::AddRef() const {
    return m_refCount.AddRefImpl();
}

unsigned int StreamDecoderVideo::GetRefCount() const {
    return m_refCount.GetRefCountImpl();
}

unsigned int StreamDecoderVideo::Release() const {
    const unsigned int count = m_refCount.ReleaseImpl();
    if (count == 0) {
        delete this;
    }
    return count;
}

boost::intrusive_ptr<IDataVideo> StreamDecoderVideo::CreateGapFiller(boost::intrusive_ptr<IDataVideo> next,
                                                                     const int64_t& expectedTime) {
    // The frame starts after the expected time, so the distance is positive, but it need not fit
    // in a signed 64-bit value when the two lie far apart.
    const uint64_t distance = static_cast<uint64_t>(next->GetTime()) - static_cast<uint64_t>(expectedTime);
    const int64_t gap = distance > static_cast<uint64_t>(kMaxGapFillerDuration)
                            ? kMaxGapFillerDuration
                            : static_cast<int64_t>(distance);
    boost::intrusive_ptr<IDataVideo> filler = next->Clone(false);
    filler->SetTime(expectedTime);
    filler->SetDuration(gap);
    return filler;
}

}  // namespace Quillo::Proc::Codec
