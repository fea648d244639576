/*
 * Turns the coded data of one AV1 image into a frame whose planes still belong to dav1d. The
 * constructor opens a dav1d context and Decode reuses it for each call: it flushes, joins the
 * configuration and the data into one buffer, feeds that until a picture comes out, then wraps the
 * picture. Ownership moves in one line, from dav1d's picture to a heap copy, to an AVBufferRef, to
 * the frame, and each failure on the way releases what is held at that point. Errors raised by
 * dav1d's own calls carry the messages its logger collected in State.
 */
#include "App/TileDecoder/Av1Decoder.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

extern "C" {
#include <dav1d/dav1d.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

#include "App/TileDecoder/Dav1dKnownFaults.h"
#include "Host/FFmpegOwners.h"

namespace Tessellix::TileDecoder {
namespace {

// The row is dav1d's layout value (I400, I420, I422, I444 are 0 to 3) and the column is hbd (0, 1,
// 2 for 8, 10, 12 bits), so I420 with hbd 1 gives YUV420P10LE. Reordering either table breaks
// this.
Quillo::PixFmt PixelFormatOf(Dav1dPixelLayout layout, int hbd, Dav1dMatrixCoefficients matrix) {
    static constexpr Quillo::PixFmt kFormats[4][3] = {
        {AV_PIX_FMT_GRAY8, AV_PIX_FMT_GRAY10LE, AV_PIX_FMT_GRAY12LE},
        {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV420P12LE},
        {AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV422P12LE},
        {AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUV444P10LE, AV_PIX_FMT_YUV444P12LE},
    };
    static constexpr Quillo::PixFmt kGbr[3] = {AV_PIX_FMT_GBRP, AV_PIX_FMT_GBRP10LE, AV_PIX_FMT_GBRP12LE};
    // Both values index the tables below, so they are checked before the first lookup.
    if (layout < DAV1D_PIXEL_LAYOUT_I400 || layout > DAV1D_PIXEL_LAYOUT_I444 || hbd < 0 || hbd > 2) {
        throw Av1DecodeError("the sequence header codes an unknown picture format");
    }
    // With the identity matrix the three planes hold G, B and R in that order, which is also
    // FFmpeg's GBRP plane order, so only the format's name changes and no plane is swapped.
    if (layout == DAV1D_PIXEL_LAYOUT_I444 && matrix == DAV1D_MC_IDENTITY) {
        return kGbr[hbd];
    }
    return kFormats[layout][hbd];
}

// A code point beyond those FFmpeg names is reserved: it says no more than "unspecified" (and is no
// value of the enumeration).
template <typename Enum>
Enum CodePoint(unsigned value, Enum count, Enum unspecified) {
    // Compared as a number before the cast, so that an unnamed value never becomes an enumerator.
    return value < static_cast<unsigned>(count) ? static_cast<Enum>(value) : unspecified;
}

Av1PictureFormat FormatOf(const Dav1dSequenceHeader& header) {
    Av1PictureFormat format;
    format.pixelFormat = PixelFormatOf(header.layout, header.hbd, header.mtrx);
    // The AV1 colour code points are those of ITU-T H.273, as FFmpeg's are.
    format.info.colorRange = header.color_range != 0 ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    format.info.colorSpace = CodePoint(header.mtrx, AVCOL_SPC_NB, AVCOL_SPC_UNSPECIFIED);
    format.info.colorPrimaries = CodePoint(header.pri, AVCOL_PRI_NB, AVCOL_PRI_UNSPECIFIED);
    format.info.colorTransfer = CodePoint(header.trc, AVCOL_TRC_NB, AVCOL_TRC_UNSPECIFIED);
    format.info.chromaLocation = header.chr == DAV1D_CHR_VERTICAL    ? AVCHROMA_LOC_LEFT
                                 : header.chr == DAV1D_CHR_COLOCATED ? AVCHROMA_LOC_TOPLEFT
                                                                     : AVCHROMA_LOC_UNSPECIFIED;
    return format;
}

// dav1d returns negated errno values, hence the sign change before strerror.
std::string ErrorText(int result) {
    return result == DAV1D_ERR(ENOMEM) ? "out of memory" : std::strerror(-result);
}

// Has the signature av_buffer_create wants for its free callback; Decode also calls it directly on
// paths where no buffer owns the picture yet. The reference goes first, then the heap struct that
// held it.
void FreePicture(void* opaque, uint8_t* /*data*/) {
    auto* picture = static_cast<Dav1dPicture*>(opaque);
    dav1d_picture_unref(picture);
    delete picture;
}

}  // namespace

// dav1d keeps this object's address as its logger cookie, so it must not move or die before the
// context is closed.
struct Av1Decoder::State {
    Dav1dContext* context = nullptr;
    // Whether the library is kept off its code that faults (or has none): otherwise every picture's
    // data is checked first.
    bool faultAvoided = true;
    // dav1d's messages since the last picture: the reason a picture failed.
    std::string log;

    // dav1d passes printf-style arguments.
    __attribute__((format(printf, 2, 0))) static void Log(void* cookie, const char* format,
                                                          va_list arguments) {
        char line[512];
        std::vsnprintf(line, sizeof line, format, arguments);
        std::string& log = static_cast<State*>(cookie)->log;
        // Tested before appending, so the log stops growing at no more than 4095 + 511 characters
        // however much the library reports.
        if (log.size() < 4096) {
            log += line;
        }
    }

    // Puts the log on one line behind the error text: a log of "a\nb\n" is added as " (a;b)". The
    // log is emptied before the throw so that its messages are not reported twice.
    [[noreturn]] void Fail(const std::string& what, int result) {
        std::string message = what + ": " + ErrorText(result);
        while (!log.empty() && (log.back() == '\n' || log.back() == ' ')) {
            log.pop_back();
        }
        if (!log.empty()) {
            for (char& c : log) {
                c = c == '\n' ? ';' : c;
            }
            message += " (" + log + ")";
        }
        log.clear();
        throw Av1DecodeError(message);
    }
};

Av1PictureFormat ReadAv1PictureFormat(const uint8_t* data, std::size_t size) {
    Dav1dSequenceHeader header;
    if (data == nullptr || size == 0 || dav1d_parse_sequence_header(&header, data, size) != 0) {
        throw Av1DecodeError("the coded data has no readable AV1 sequence header");
    }
    return FormatOf(header);
}

// The fault is dealt with before dav1d_open, so that a CPU mask is in place when this context
// picks its functions.
Av1Decoder::Av1Decoder(const Av1DecoderSettings& settings) : m_state(std::make_unique<State>()) {
    m_state->faultAvoided = AvoidDav1dWienerFault();
    Dav1dSettings s;
    dav1d_default_settings(&s);
    // 0 would let dav1d choose a thread count itself, so at least 1 is passed.
    s.n_threads = static_cast<int>(std::max(1u, std::min(settings.threads, 256u)));
    // One picture in, one out: a still image gains nothing from frame threads' delay.
    s.max_frame_delay = 1;
    s.operating_point = static_cast<int>(settings.operatingPoint);
    s.all_layers = 0;
    // The library's field is 32 bits wide and 0 means no limit there. A larger limit becomes 0
    // instead of being cut: 2^32 + 1 would otherwise turn into a limit of one pixel.
    s.frame_size_limit = settings.maxPixels > UINT32_MAX ? 0u : static_cast<unsigned>(settings.maxPixels);
    s.logger.cookie = m_state.get();
    s.logger.callback = &State::Log;
    const int result = dav1d_open(&m_state->context, &s);
    if (result < 0) {
        m_state->Fail("the AV1 decoder does not open", result);
    }
}

// Runs before m_state is released, so the logger's cookie is still valid while dav1d shuts down.
Av1Decoder::~Av1Decoder() {
    dav1d_close(&m_state->context);
}

std::string Av1Decoder::Version() {
    return dav1d_version();
}

boost::intrusive_ptr<Quillo::Proc::IDataVideo> Av1Decoder::Decode(const uint8_t* configObus,
                                                                  std::size_t configSize, const uint8_t* data,
                                                                  std::size_t size) {
    Dav1dContext* context = m_state->context;
    dav1d_flush(context);
    m_state->log.clear();
    Dav1dData input{};
    // The configuration goes first because a sequence header must reach the decoder before the
    // frames that depend on it. The buffer belongs to `input`, so a throw before it is sent must
    // unref it.
    uint8_t* bytes = dav1d_data_create(&input, configSize + size);
    if (bytes == nullptr) {
        throw Av1DecodeError("no memory for " + std::to_string(configSize + size) + " bytes of coded data");
    }
    if (configSize != 0) {
        std::memcpy(bytes, configObus, configSize);
    }
    std::memcpy(bytes + configSize, data, size);
    // The joined bytes are scanned, not `data` alone, since the sequence header may be only in the
    // configuration.
    if (!m_state->faultAvoided) {
        const std::string fault = FindDav1dWienerFault(bytes, configSize + size);
        if (!fault.empty()) {
            dav1d_data_unref(&input);
            throw Av1DecodeError(fault);
        }
    }

    Dav1dPicture picture{};
    bool have = false;
    // Feed until a picture comes out; dav1d takes data in parts and asks for its pictures to be
    // taken before it takes more.
    while (!have) {
        if (input.sz > 0) {
            // On success dav1d takes over the buffer and input.sz falls to 0. EAGAIN leaves the
            // data here until a picture has been taken, which the next call tries.
            const int sent = dav1d_send_data(context, &input);
            if (sent < 0 && sent != DAV1D_ERR(EAGAIN)) {
                dav1d_data_unref(&input);
                m_state->Fail("the AV1 data cannot be decoded", sent);
            }
        }
        const int got = dav1d_get_picture(context, &picture);
        if (got == 0) {
            have = true;
        } else if (got != DAV1D_ERR(EAGAIN)) {
            dav1d_data_unref(&input);
            m_state->Fail("the AV1 picture cannot be decoded", got);
        } else if (input.sz == 0) {
            break;  // everything sent, nothing to show
        }
    }
    // Releases whatever was not sent when the picture came out before the end of the data.
    dav1d_data_unref(&input);
    if (!have) {
        m_state->Fail("the AV1 data shows no picture", DAV1D_ERR(EINVAL));
    }
    // A plain struct copy: the one reference passes to `held`, and `picture` must not be
    // unreferenced as well.
    auto* held = new Dav1dPicture(picture);
    Quillo::FrameInfo info;
    Quillo::PixFmt pixelFormat = AV_PIX_FMT_NONE;
    try {
        const Av1PictureFormat format = FormatOf(*held->seq_hdr);
        info = format.info;
        pixelFormat = PixelFormatOf(held->p.layout,
                                    held->p.bpc == 8    ? 0
                                    : held->p.bpc == 10 ? 1
                                                        : 2,
                                    held->seq_hdr->mtrx);
    } catch (...) {
        FreePicture(held, nullptr);
        throw;
    }
    info.width = static_cast<uint32_t>(held->p.w);
    info.height = static_cast<uint32_t>(held->p.h);
    // The frame only points into dav1d's planes; the buffer holds dav1d's reference to them.
    AVBufferRef* buffer = av_buffer_create(static_cast<uint8_t*>(held->data[0]), 1, &FreePicture, held,
                                           AV_BUFFER_FLAG_READONLY);
    // A failed av_buffer_create does not call the callback, so the picture is freed by hand. Once
    // the buffer exists, dropping it does that.
    if (buffer == nullptr) {
        FreePicture(held, nullptr);
        throw Av1DecodeError("no memory for the decoded picture");
    }
    Quillo::AVFramePtr frame(av_frame_alloc());
    if (!frame) {
        av_buffer_unref(&buffer);
        throw Av1DecodeError("no memory for the decoded picture");
    }
    frame->format = pixelFormat;
    frame->width = held->p.w;
    frame->height = held->p.h;
    // The frame owns the buffer from here, and this single reference keeps all the planes alive.
    frame->buf[0] = buffer;
    const int planes = held->p.layout == DAV1D_PIXEL_LAYOUT_I400 ? 1 : 3;
    for (int plane = 0; plane < planes; ++plane) {
        frame->data[plane] = static_cast<uint8_t*>(held->data[plane]);
        // dav1d has one stride for luma and one shared by both chroma planes.
        frame->linesize[plane] = static_cast<int>(held->stride[plane == 0 ? 0 : 1]);
    }
    return Quillo::Proc::DataVideoFF::Wrap(frame.get(), info, 0, 0);
}

}  // namespace Tessellix::TileDecoder
