#include "App/Encode/TileEncoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include "App/Encode/HevcUnits.h"

namespace Tessellix::Encode {
namespace {

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

void Check(int code, const char* what) {
    if (code < 0) {
        throw std::runtime_error(std::string("libx265 encoder: ") + what + ": " + AvError(code));
    }
}

// Copies a window of a plane into a frame plane, repeating the source's last column and row where
// the window reaches past them.
void CopyPadded(const Image::PlaneView& source, uint32_t left, uint32_t top, uint8_t* target,
                int targetStride, uint32_t width, uint32_t height) {
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t sourceY = std::min(top + y, source.height - 1);
        const uint8_t* row = source.Row(sourceY);
        uint8_t* out = target + static_cast<std::ptrdiff_t>(y) * targetStride;
        const uint32_t inside = left < source.width ? std::min(width, source.width - left) : 0;
        if (inside > 0) {
            std::memcpy(out, row + left, inside);
        }
        std::memset(out + inside, row[source.width - 1], width - inside);
    }
}

}  // namespace

TileEncoder::TileEncoder(const TileEncoderSettings& settings) : m_settings(settings) {
    if (settings.quality < 0 || settings.quality > 100) {
        throw std::runtime_error("quality must be 0 to 100");
    }
    const AVCodec* codec = avcodec_find_encoder_by_name("libx265");
    if (codec == nullptr) {
        throw std::runtime_error("this FFmpeg has no libx265 encoder");
    }
    m_context.reset(avcodec_alloc_context3(codec));
    m_frame.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
    if (!m_context || !m_frame || !m_packet) {
        throw std::bad_alloc();
    }
    m_context->width = static_cast<int>(settings.tileWidth);
    m_context->height = static_cast<int>(settings.tileHeight);
    m_context->pix_fmt = AV_PIX_FMT_YUV420P;
    m_context->time_base = AVRational{1, 25};
    m_context->framerate = AVRational{25, 1};
    m_context->max_b_frames = 0;
    m_context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    m_context->color_range = settings.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    // FFmpeg's colour enumerations take the H.273 code points as their values.
    m_context->colorspace = static_cast<AVColorSpace>(settings.matrix);
    m_context->color_primaries = static_cast<AVColorPrimaries>(settings.primaries);
    m_context->color_trc = static_cast<AVColorTransferCharacteristic>(settings.transfer);
    const double crf = 51.0 * (100 - settings.quality) / 100.0;
    Check(av_opt_set_double(m_context->priv_data, "crf", crf, 0), "crf");
    // Every tile is forced to be an IDR picture rather than asking for keyint=1: x265 signals a
    // keyint=1 stream as Main Intra, a range extensions profile that 'heic' readers need not
    // support, while Main is what the brand asks for. cutree is off because its lookahead would
    // weigh each tile by how later tiles reference it, which they never do.
    Check(av_opt_set(m_context->priv_data, "profile", "main", 0), "profile");
    Check(av_opt_set_int(m_context->priv_data, "forced-idr", 1, 0), "forced-idr");
    Check(av_opt_set(m_context->priv_data, "x265-params",
                     "bframes=0:open-gop=0:cutree=0:info=0:log-level=error", 0),
          "x265-params");
    Check(avcodec_open2(m_context.get(), codec, nullptr), "open");
    if (m_context->extradata == nullptr || m_context->extradata_size <= 0) {
        throw std::runtime_error("libx265 encoder gave no parameter sets");
    }
    m_hvcc = HvccFromAnnexB(m_context->extradata, static_cast<std::size_t>(m_context->extradata_size));
    m_frame->format = AV_PIX_FMT_YUV420P;
    m_frame->width = m_context->width;
    m_frame->height = m_context->height;
    m_frame->color_range = m_context->color_range;
    Check(av_frame_get_buffer(m_frame.get(), 0), "frame buffer");
}

TileEncoder::~TileEncoder() = default;

void TileEncoder::ContextFree::operator()(AVCodecContext* context) const {
    avcodec_free_context(&context);
}
void TileEncoder::FrameFree::operator()(AVFrame* frame) const {
    av_frame_free(&frame);
}
void TileEncoder::PacketFree::operator()(AVPacket* packet) const {
    av_packet_free(&packet);
}

void TileEncoder::Encode(const Image::YuvView& picture, uint32_t left, uint32_t top) {
    if (picture.layout.components != 3 || picture.layout.chromaShiftX != 1 ||
        picture.layout.chromaShiftY != 1 || picture.layout.bitDepth != 8) {
        throw std::runtime_error("the tile encoder takes 8-bit 4:2:0 pictures");
    }
    Check(av_frame_make_writable(m_frame.get()), "frame buffer");
    const uint32_t w = m_settings.tileWidth;
    const uint32_t h = m_settings.tileHeight;
    CopyPadded(picture.planes[0], left, top, m_frame->data[0], m_frame->linesize[0], w, h);
    for (int plane = 1; plane < 3; ++plane) {
        CopyPadded(picture.planes[plane], left / 2, top / 2, m_frame->data[plane], m_frame->linesize[plane],
                   w / 2, h / 2);
    }
    m_frame->pts = m_sent++;
    m_frame->pict_type = AV_PICTURE_TYPE_I;
    Check(avcodec_send_frame(m_context.get(), m_frame.get()), "send");
    Drain();
}

void TileEncoder::Drain() {
    for (;;) {
        const int result = avcodec_receive_packet(m_context.get(), m_packet.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
            return;
        }
        Check(result, "receive");
        if (m_packet->pts != static_cast<int64_t>(m_tiles.size())) {
            av_packet_unref(m_packet.get());
            throw std::runtime_error("libx265 encoder gave the tiles out of order");
        }
        const std::size_t size = static_cast<std::size_t>(m_packet->size);
        const bool idr = IsIdrPicture(m_packet->data, size);
        m_tiles.push_back(VclUnitsLengthPrefixed(m_packet->data, size));
        av_packet_unref(m_packet.get());
        if (!idr) {
            throw std::runtime_error("libx265 encoder gave a tile that is not an IDR picture");
        }
    }
}

std::vector<std::vector<uint8_t>> TileEncoder::Finish() {
    Check(avcodec_send_frame(m_context.get(), nullptr), "flush");
    Drain();
    if (static_cast<int64_t>(m_tiles.size()) != m_sent) {
        throw std::runtime_error("libx265 encoder gave " + std::to_string(m_tiles.size()) + " pictures for " +
                                 std::to_string(m_sent) + " tiles");
    }
    return std::move(m_tiles);
}

}  // namespace Tessellix::Encode
