/*
 * Feeds HEVC packets to libavcodec and wraps the pictures that come back. Open builds the codec
 * context; without one a packet throws, while a null packet just gives null. DecodeInternal sends
 * a packet and asks once for a picture, or lets Drain signal the end of the stream and take out
 * what is left. Both paths meet in ReceivePicture and WrapFrame, which reuse a single frame.
 * m_awaitedPictures, the count of packets still owed a picture, lets Drain tell an empty codec
 * from a lost tile.
 */
#include "App/TileDecoder/HevcTileDecoderFF.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/version.h>
}

#include "Host/Blob.h"
#include "Host/FFmpegDecodeLoop.h"
#include "Host/FFmpegOwners.h"
#include "Proc/Errors/Exceptions.h"

namespace Tessellix::TileDecoder {

namespace {

using Quillo::Proc::DataVideoFF;
using Quillo::Proc::IDataPacket;
using Quillo::Proc::IDataVideo;

constexpr AVRational kMicroseconds{1, 1000000};

// av_strerror writes a generic text even for a code it does not know, so its result needs no
// check.
std::string AvErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

[[noreturn]] void ThrowCodecError(const std::string& what, int code) {
    QUILLO_THROW(Quillo::Exception, "HevcTileDecoderFF: " + what + ": " + AvErrorText(code));
}

// AVFrame's duration field moved between libavutil versions; the headers compiled against decide
// which one is read.
int64_t FrameDuration(const AVFrame& frame) {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
    return frame.duration;
#else
    return frame.pkt_duration;
#endif
}

// Drops the codec's frame reference however the wrapping ends; the wrapped picture holds its own.
struct FrameUnref {
    // Borrowed: only the references inside are released, and the frame itself stays with m_frame
    // for the next picture.
    AVFrame* frame;
    ~FrameUnref() { av_frame_unref(frame); }
};

}  // namespace

// Throwing here lets the other methods use m_frame without testing it for null.
HevcTileDecoderFF::HevcTileDecoderFF() : m_frame(av_frame_alloc()) {
    if (!m_frame) {
        QUILLO_THROW(Quillo::Exception, "HevcTileDecoderFF: can't allocate a frame");
    }
}

HevcTileDecoderFF::~HevcTileDecoderFF() = default;

// The old context goes first and the new one is built in a local, reaching m_context only once
// every check has passed. After a false return m_context is therefore null, even when an earlier
// Open had succeeded.
bool HevcTileDecoderFF::Open(const boost::intrusive_ptr<const Quillo::Conf::IFormatCodecVideo>& format) {
    m_context.reset();
    m_draining = false;
    m_awaitedPictures = 0;
    if (format->GetCodecID() != Quillo::Conf::IFormatCodecVideo::CODEC_ID_HEVC) {
        return false;
    }
    const boost::intrusive_ptr<const Quillo::IBlob> extradata = format->GetExtradata();
    const uint32_t width = format->GetWidth();
    const uint32_t height = format->GetHeight();
    // The upper bounds keep the casts to int below in range, with room left for the padding added
    // to the extradata.
    if (!extradata || extradata->GetSize() == 0 ||
        extradata->GetSize() > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE || width == 0 || height == 0 ||
        width > INT32_MAX || height > INT32_MAX) {
        return false;
    }
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
    if (codec == nullptr) {
        return false;
    }
    Quillo::AVCodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context) {
        return false;
    }
    // The codec reads the parameter sets from either an hvcC record or Annex B units.
    context->extradata = static_cast<uint8_t*>(
        av_mallocz(extradata->GetSize() + static_cast<std::size_t>(AV_INPUT_BUFFER_PADDING_SIZE)));
    if (context->extradata == nullptr) {
        return false;
    }
    // The bytes after the copy stay zero from av_mallocz: libavcodec's readers may run past the
    // end of the data and need that padding. avcodec_free_context releases the buffer together
    // with the context.
    std::memcpy(context->extradata, extradata->GetBytes(), extradata->GetSize());
    context->extradata_size = static_cast<int>(extradata->GetSize());
    context->width = static_cast<int>(width);
    context->height = static_cast<int>(height);
    context->pkt_timebase = kMicroseconds;
    context->thread_count = 1;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // Report a damaged bitstream instead of concealing it into a plausible picture.
    context->err_recognition |= AV_EF_EXPLODE;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) {
        return false;
    }
    // Has to follow avcodec_open2, which is what parses the extradata and sets pix_fmt.
    if (!DataVideoFF::IsSupported(context->pix_fmt)) {
        return false;
    }
    m_context = std::move(context);
    m_width = width;
    m_height = height;
    m_frameRate = format->GetFrameRate();
    return true;
}

// Changes only the pixel format and the colour fields; the rest of the frame info is read and
// written back as it was. Without an open codec the format is left alone.
void HevcTileDecoderFF::FillOutputFormat(boost::intrusive_ptr<Quillo::Conf::IFormatCodecVideo>& format) {
    if (!m_context) {
        return;
    }
    format->SetPixelFormat(m_context->pix_fmt);
    Quillo::FrameInfo info = format->GetFrameInfo();
    info.colorRange = m_context->color_range;
    info.colorSpace = m_context->colorspace;
    info.colorPrimaries = m_context->color_primaries;
    info.colorTransfer = m_context->color_trc;
    info.chromaLocation = m_context->chroma_sample_location;
    format->SetFrameInfo(info);
}

// Flushing discards the pictures that the codec still holds, so the count must return to zero too,
// or the next drain would report them as lost tiles. The context stays open and needs no new Open.
void HevcTileDecoderFF::Reset() {
    if (m_context) {
        avcodec_flush_buffers(m_context.get());
    }
    m_draining = false;
    m_awaitedPictures = 0;
    DecoderInternalVideo::Reset();
}

std::string HevcTileDecoderFF::GetName() {
    return "HevcTileDecoderFF (libavcodec hevc)";
}

void HevcTileDecoderFF::AddStatistic(Quillo::Core::Property& node) {
    // A total over the object's lifetime: neither Open nor Reset clears it.
    node.SetChild("HevcTileDecoderFF: decodedTiles", static_cast<int64_t>(m_decodedTiles));
}

boost::rational<int64_t> HevcTileDecoderFF::GetFrameRate() {
    return m_frameRate;
}

boost::intrusive_ptr<IDataVideo> HevcTileDecoderFF::DecodeInternal(
    const boost::intrusive_ptr<const IDataPacket>& packet) {
    if (!packet) {
        return Drain();
    }
    if (!m_context) {
        QUILLO_THROW(Quillo::Exception, "HevcTileDecoderFF: a packet came before the decoder was opened");
    }
    // Once told that the stream has ended, the codec refuses packets until it is flushed. The
    // flush drops the remaining pictures, so none of them is awaited any more.
    if (m_draining) {
        avcodec_flush_buffers(m_context.get());
        m_draining = false;
        m_awaitedPictures = 0;
    }
    SendPacket(*packet);
    return ReceivePicture();
}

void HevcTileDecoderFF::SendPacket(const IDataPacket& packet) {
    const AVPacket* source = packet.GetAVPacket();
    if (source == nullptr) {
        QUILLO_THROW(Quillo::Exception, "HevcTileDecoderFF: the packet carries no FFmpeg packet");
    }
    const Quillo::AVPacketPtr coded(av_packet_alloc());
    if (!coded) {
        QUILLO_THROW(Quillo::Exception, "HevcTileDecoderFF: can't allocate a packet");
    }
    // This also copies the source's timing fields, so the new times must be set after it. They go
    // into our own reference, and the caller's packet keeps its values.
    int result = av_packet_ref(coded.get(), source);
    if (result < 0) {
        ThrowCodecError("can't reference the packet", result);
    }
    // Times travel through the codec in microseconds and come back on the picture.
    coded->pts = packet.GetTime();
    coded->dts = packet.GetSecondTimestamp();
    coded->duration = packet.GetDuration();
    coded->time_base = kMicroseconds;
    // A picture of an earlier packet that still waits when the codec has no room is stale by now
    // (tiles are wanted at once): it is dropped rather than handed out for this packet.
    result = Quillo::SendPacket(*m_context, coded.get(), *m_frame,
                                [this](AVFrame&) { m_awaitedPictures -= m_awaitedPictures != 0 ? 1 : 0; });
    if (result < 0) {
        ThrowCodecError("can't decode the tile", result);
    }
    // Counted only after the codec took the packet, as a refused one owes no picture. If one old
    // picture was dropped during the send, the count went from 1 to 0 and is now 1 again, for this
    // packet.
    ++m_awaitedPictures;
}

boost::intrusive_ptr<IDataVideo> HevcTileDecoderFF::Drain() {
    if (!m_context) {
        return nullptr;
    }
    // The end of the stream is signalled once per drain; later null packets only go on receiving.
    // AVERROR_EOF means that the codec had already been told, which is no failure.
    if (!m_draining) {
        const int result = avcodec_send_packet(m_context.get(), nullptr);
        if (result < 0 && result != AVERROR_EOF) {
            ThrowCodecError("can't drain the decoder", result);
        }
        m_draining = true;
    }
    boost::intrusive_ptr<IDataVideo> picture = ReceivePicture();
    if (!picture) {
        // Drained: make the codec take packets again.
        avcodec_flush_buffers(m_context.get());
        m_draining = false;
        // With three packets taken and two pictures given out, the count is 1 here and the drain
        // throws. The state is cleared first, so the decoder takes packets again after the
        // exception and the same loss is not reported twice.
        if (m_awaitedPictures != 0) {
            m_awaitedPictures = 0;
            QUILLO_THROW(
                Quillo::Exception,
                "HevcTileDecoderFF: the codec gave no picture for a tile (it skipped the tile's data)");
        }
    }
    return picture;
}

boost::intrusive_ptr<IDataVideo> HevcTileDecoderFF::ReceivePicture() {
    const int result = avcodec_receive_frame(m_context.get(), m_frame.get());
    // EAGAIN means that the codec wants more input, EOF that a drain is complete. Callers get null
    // for both and tell them apart by whether they are draining.
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
        return nullptr;
    }
    if (result < 0) {
        // The failure stands for the pictures still awaited; it is reported here, not at the drain.
        m_awaitedPictures = 0;
        ThrowCodecError("can't decode the tile", result);
    }
    // Lowered before WrapFrame can throw, so that a rejected picture is not reported again as
    // missing by the drain. The test keeps the unsigned count from wrapping below zero.
    m_awaitedPictures -= m_awaitedPictures != 0 ? 1 : 0;
    return WrapFrame();
}

boost::intrusive_ptr<IDataVideo> HevcTileDecoderFF::WrapFrame() {
    const FrameUnref unref{m_frame.get()};
    const AVFrame& frame = *m_frame;
    // The codec can return success and still mark the picture as damaged, so the result code alone
    // is not enough.
    if (frame.decode_error_flags != 0 || (frame.flags & AV_FRAME_FLAG_CORRUPT) != 0) {
        QUILLO_THROW(Quillo::Exception, "HevcTileDecoderFF: the tile picture is damaged");
    }
    // The picture info below is filled from the declared size, so it must match the frame's: a
    // 512x520 picture under a 512x512 format is refused.
    if (frame.width != static_cast<int>(m_width) || frame.height != static_cast<int>(m_height)) {
        QUILLO_THROW(Quillo::Exception, "HevcTileDecoderFF: the tile picture is " +
                                            std::to_string(frame.width) + "x" + std::to_string(frame.height) +
                                            ", the format declares " + std::to_string(m_width) + "x" +
                                            std::to_string(m_height));
    }
    const AVPixelFormat pixelFormat = static_cast<AVPixelFormat>(frame.format);
    // Checked again after Open because parameter sets inside the stream can change the format.
    if (!DataVideoFF::IsSupported(pixelFormat)) {
        QUILLO_THROW(Quillo::Exception,
                     "HevcTileDecoderFF: the tile picture's pixel format is not supported");
    }
    Quillo::FrameInfo info;
    info.width = m_width;
    info.height = m_height;
    // FFmpeg uses a zero numerator for an unknown ratio; the info then keeps its default aspect.
    if (frame.sample_aspect_ratio.num > 0 && frame.sample_aspect_ratio.den > 0) {
        info.aspectX = static_cast<uint32_t>(frame.sample_aspect_ratio.num);
        info.aspectY = static_cast<uint32_t>(frame.sample_aspect_ratio.den);
    }
    info.colorRange = frame.color_range;
    info.colorSpace = frame.colorspace;
    info.colorPrimaries = frame.color_primaries;
    info.colorTransfer = frame.color_trc;
    info.chromaLocation = frame.chroma_location;
    // The pts is the packet's time in microseconds, as SendPacket set it.
    boost::intrusive_ptr<IDataVideo> picture =
        DataVideoFF::Wrap(&frame, info, frame.pts, FrameDuration(frame));
    ++m_decodedTiles;
    return picture;
}

}  // namespace Tessellix::TileDecoder
