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
// the window reaches past them. `Sample` is the plane's sample type (8 bits or 16-bit words).
template <typename Sample>
void CopyPadded(const Image::PlaneView& source, uint32_t left, uint32_t top, uint8_t* target,
                int targetStride, uint32_t width, uint32_t height) {
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t sourceY = std::min(top + y, source.height - 1);
        const Sample* row = reinterpret_cast<const Sample*>(source.Row(sourceY));
        Sample* out = reinterpret_cast<Sample*>(target + static_cast<std::ptrdiff_t>(y) * targetStride);
        const uint32_t inside = left < source.width ? std::min(width, source.width - left) : 0;
        if (inside > 0) {
            std::memcpy(out, row + left, inside * sizeof(Sample));
        }
        std::fill(out + inside, out + width, row[source.width - 1]);
    }
}

struct PixelFormatOf {
    int components;
    int shiftX;
    int shiftY;
    int bitDepth;
    AVPixelFormat format;
    const char* profile;  // nullptr: the one x265 picks
};

// x265 names no 8-bit 4:2:2 profile and picks monochrome ones itself.
const PixelFormatOf kPixelFormats[] = {
    {3, 1, 1, 8, AV_PIX_FMT_YUV420P, "main"},
    {3, 1, 1, 10, AV_PIX_FMT_YUV420P10LE, "main10"},
    {3, 1, 1, 12, AV_PIX_FMT_YUV420P12LE, "main12"},
    {3, 1, 0, 8, AV_PIX_FMT_YUV422P, nullptr},
    {3, 1, 0, 10, AV_PIX_FMT_YUV422P10LE, "main422-10"},
    {3, 1, 0, 12, AV_PIX_FMT_YUV422P12LE, "main422-12"},
    {3, 0, 0, 8, AV_PIX_FMT_YUV444P, "main444-8"},
    {3, 0, 0, 10, AV_PIX_FMT_YUV444P10LE, "main444-10"},
    {3, 0, 0, 12, AV_PIX_FMT_YUV444P12LE, "main444-12"},
    {1, 0, 0, 8, AV_PIX_FMT_GRAY8, nullptr},
    {1, 0, 0, 10, AV_PIX_FMT_GRAY10LE, nullptr},
    {1, 0, 0, 12, AV_PIX_FMT_GRAY12LE, nullptr},
};

const PixelFormatOf* FindPixelFormat(const Image::YuvLayout& layout) {
    for (const PixelFormatOf& entry : kPixelFormats) {
        if (entry.components == layout.components && entry.bitDepth == layout.bitDepth &&
            (layout.components == 1 ||
             (entry.shiftX == layout.chromaShiftX && entry.shiftY == layout.chromaShiftY))) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

double TileCrf(int quality) {
    // Piecewise linear through points where the file sizes come near heif-enc's at the same quality.
    static const double kPoints[][2] = {{0, 51}, {30, 36}, {50, 24.5}, {70, 15}, {85, 8}, {95, 6}, {100, 0}};
    const double q = std::clamp(quality, 0, 100);
    for (std::size_t i = 1; i < sizeof(kPoints) / sizeof(kPoints[0]); ++i) {
        if (q <= kPoints[i][0]) {
            const double t = (q - kPoints[i - 1][0]) / (kPoints[i][0] - kPoints[i - 1][0]);
            return kPoints[i - 1][1] + t * (kPoints[i][1] - kPoints[i - 1][1]);
        }
    }
    return 0;
}

std::string TileTuning(int quality) {
    // Below 50: adaptive quantisation by variance without psycho-visual rate-distortion, which keeps
    // structure at low rates; from 50 on: adaptive quantisation by energy with psycho-visual
    // rate-distortion, which keeps the texture that high rates can afford, and a rate control that
    // takes the QP from the rate factor alone (no lookahead: every tile is a picture of its own).
    // Chroma gets more bits than luma's QP would give it, as pictures are judged in RGB, where chroma
    // errors spread to all three channels; around quality 50 a little less, where luma needs them.
    if (quality < 50) {
        return "aq-mode=2:aq-strength=1.5:psy-rd=0:psy-rdoq=0:cbqpoffs=-3:crqpoffs=-3";
    }
    const std::string chroma = quality < 60 ? "cbqpoffs=-2:crqpoffs=-2" : "cbqpoffs=-3:crqpoffs=-3";
    return "aq-mode=1:aq-strength=1.0:psy-rd=1:psy-rdoq=1:rc-lookahead=0:" + chroma;
}

bool TileLayoutSupported(const Image::YuvLayout& layout) {
    return FindPixelFormat(layout) != nullptr;
}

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
    const PixelFormatOf* format = FindPixelFormat(settings.layout);
    if (format == nullptr) {
        throw std::runtime_error("libx265 encoder: no pixel format for " +
                                 std::to_string(settings.layout.components) + " planes of " +
                                 std::to_string(settings.layout.bitDepth) + " bits");
    }
    m_context->pix_fmt = format->format;
    m_context->time_base = AVRational{1, 25};
    m_context->framerate = AVRational{25, 1};
    m_context->max_b_frames = 0;
    m_context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    m_context->color_range = settings.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    // FFmpeg's colour enumerations take the H.273 code points as their values.
    m_context->colorspace = static_cast<AVColorSpace>(settings.matrix);
    m_context->color_primaries = static_cast<AVColorPrimaries>(settings.primaries);
    m_context->color_trc = static_cast<AVColorTransferCharacteristic>(settings.transfer);
    Check(av_opt_set(m_context->priv_data, "preset", settings.preset.c_str(), 0), "preset");
    // Every tile is forced to be an IDR picture rather than asking for keyint=1: x265 signals a
    // keyint=1 stream as Main Intra, a range extensions profile that 'heic' readers need not
    // support, while Main is what the brand asks for. cutree is off because its lookahead would
    // weigh each tile by how later tiles reference it, which they never do.
    if (format->profile != nullptr) {
        Check(av_opt_set(m_context->priv_data, "profile", format->profile, 0), "profile");
    }
    Check(av_opt_set_int(m_context->priv_data, "forced-idr", 1, 0), "forced-idr");
    std::string params =
        std::string("bframes=0:open-gop=0:cutree=0:info=0:log-level=error:frame-threads=1:") +
        TileTuning(settings.quality);
    if (settings.threads != 0) {
        params += ":pools=" + std::to_string(settings.threads);
    }
    if (settings.lossless) {
        params += ":lossless=1";
    } else {
        Check(av_opt_set_double(m_context->priv_data, "crf", TileCrf(settings.quality), 0), "crf");
    }
    Check(av_opt_set(m_context->priv_data, "x265-params", params.c_str(), 0), "x265-params");
    Check(avcodec_open2(m_context.get(), codec, nullptr), "open");
    if (m_context->extradata == nullptr || m_context->extradata_size <= 0) {
        throw std::runtime_error("libx265 encoder gave no parameter sets");
    }
    m_hvcc = HvccFromAnnexB(m_context->extradata, static_cast<std::size_t>(m_context->extradata_size));
    m_frame->format = format->format;
    m_frame->width = m_context->width;
    m_frame->height = m_context->height;
    m_frame->color_range = m_context->color_range;
    Check(av_frame_get_buffer(m_frame.get(), 0), "frame buffer");
}

TileEncoder::~TileEncoder() = default;

void TileEncoder::Encode(const Image::YuvView& picture, uint32_t left, uint32_t top) {
    const Image::YuvLayout& want = m_settings.layout;
    const Image::YuvLayout& have = picture.layout;
    if (have.components != want.components || have.bitDepth != want.bitDepth ||
        (want.components == 3 &&
         (have.chromaShiftX != want.chromaShiftX || have.chromaShiftY != want.chromaShiftY))) {
        throw std::runtime_error("the tile encoder was given a picture of another layout");
    }
    Check(av_frame_make_writable(m_frame.get()), "frame buffer");
    const auto copy = want.bitDepth > 8 ? CopyPadded<uint16_t> : CopyPadded<uint8_t>;
    for (int plane = 0; plane < want.components; ++plane) {
        const int shiftX = plane == 0 ? 0 : want.chromaShiftX;
        const int shiftY = plane == 0 ? 0 : want.chromaShiftY;
        copy(picture.planes[plane], left >> shiftX, top >> shiftY, m_frame->data[plane],
             m_frame->linesize[plane], m_settings.tileWidth >> shiftX, m_settings.tileHeight >> shiftY);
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
