/*
 * Keeps decoded pictures on reference-counted AVFrames and paints them with a single colour.
 * Create and Wrap check the pixel format and size first, then hand a ready frame to
 * DataVideoOnAVFrame, whose accessors rely on those checks. Fill converts the colour to the
 * format's own samples and paints plane by plane through GetWritablePlaneData, which separates the
 * picture from shared buffers before the first write. The supported formats are decided in one
 * place, IsSupportedDescriptor, and the size, depth and plane arithmetic holds only for what it
 * accepts.
 */
#include "Host/Video.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "Host/FFmpegOwners.h"
#include "Host/HostThrow.h"
#include "Host/TimedData.h"

extern "C" {
#include <libavutil/common.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace Quillo {

Color Color::Black(Opacity opacity) {
    return Color{0, 0, 0, opacity};
}

bool FrameInfo::operator==(const FrameInfo& other) const {
    // The aspect ratio is compared term by term, so 1:1 and 2:2 count as different.
    return width == other.width && height == other.height && aspectX == other.aspectX &&
           aspectY == other.aspectY && colorRange == other.colorRange && colorSpace == other.colorSpace &&
           colorPrimaries == other.colorPrimaries && colorTransfer == other.colorTransfer &&
           chromaLocation == other.chromaLocation;
}

}  // namespace Quillo

namespace Quillo::Proc {

namespace {

// Small enough that width and height convert to int without loss.
constexpr uint32_t kMaxDimension = 65535;

// The arguments are the shifts from luma size to chroma size: 1 and 1 is 4:2:0, 2 and 0 is 4:1:1.
// The pair 2 and 2 (4:1:0) matches no branch.
bool IsSupportedSubsampling(int log2Width, int log2Height) {
    // 4:4:4, 4:4:0, 4:2:2, 4:2:0, 4:1:1.
    return (log2Width == 0 && (log2Height == 0 || log2Height == 1)) || (log2Width == 1 && log2Height <= 1) ||
           (log2Width == 2 && log2Height == 0);
}

// Planar RGB as HEVC codes it with the identity matrix: G, B and R on planes 0, 1 and 2 (where
// Y, Cb and Cr would be), FFmpeg's GBRP formats.
bool IsGbrDescriptor(const AVPixFmtDescriptor& desc) {
    return (desc.flags & AV_PIX_FMT_FLAG_RGB) != 0 && (desc.flags & AV_PIX_FMT_FLAG_PLANAR) != 0 &&
           desc.nb_components == 3 && desc.comp[0].plane == 2 && desc.comp[1].plane == 0 &&
           desc.comp[2].plane == 1 && desc.log2_chroma_w == 0 && desc.log2_chroma_h == 0;
}

// The plane that holds component `i` (R, G, B for planar RGB; Y, Cb, Cr otherwise).
int PlaneOf(const AVPixFmtDescriptor& desc, int i) {
    // FFmpeg lists the components as R, G, B, while the planes hold G, B, R. The formula maps R
    // (0) to plane 2, G (1) to plane 0 and B (2) to plane 1.
    return IsGbrDescriptor(desc) ? (i + 2) % 3 : i;
}

// Planar YUV, planar GBR or gray with one sample a component, each component on its own plane, all
// of one depth from 8 to 16 bits, little-endian (native) samples, no alpha.
bool IsSupportedDescriptor(const AVPixFmtDescriptor& desc) {
    constexpr uint64_t kRefused = AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                                  AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_BAYER |
                                  AV_PIX_FMT_FLAG_FLOAT;
    if ((desc.flags & kRefused) != 0 || (desc.nb_components != 1 && desc.nb_components != 3)) {
        return false;
    }
    // Fill writes G, B and R to planes 0, 1 and 2, so RGB in another arrangement can't be
    // accepted.
    if ((desc.flags & AV_PIX_FMT_FLAG_RGB) != 0 && !IsGbrDescriptor(desc)) {
        return false;
    }
    // A single component passes without the planar flag, since gray has just one plane.
    if (desc.nb_components == 3 && (desc.flags & AV_PIX_FMT_FLAG_PLANAR) == 0) {
        return false;
    }
    const int depth = desc.comp[0].depth;
    const int bytesPerSample = depth > 8 ? 2 : 1;
    if (depth < 8 || depth > 16) {
        return false;
    }
    for (int i = 0; i < desc.nb_components; ++i) {
        const AVComponentDescriptor& comp = desc.comp[i];
        // Requires tightly packed samples with the value in the low bits. NV12 fails because its
        // chroma samples are 2 bytes apart at 8 bits, P010 because its 10 bits are shifted up by
        // 6.
        if (comp.plane != PlaneOf(desc, i) || comp.depth != depth || comp.step != bytesPerSample ||
            comp.offset != 0 || comp.shift != 0) {
            return false;
        }
    }
    // Gray has no chroma planes, so its subsampling is not looked at.
    return desc.nb_components == 1 || IsSupportedSubsampling(desc.log2_chroma_w, desc.log2_chroma_h);
}

// Returns a reference into FFmpeg's static descriptor table, which is why a picture can keep it
// for its whole life.
const AVPixFmtDescriptor& RequireSupported(PixFmt format) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (desc == nullptr || !IsSupportedDescriptor(*desc)) {
        // A value unknown to FFmpeg has no name, so the message falls back to its number.
        const char* name = av_get_pix_fmt_name(format);
        QUILLO_HOST_THROW(std::string("DataVideoFF: unsupported pixel format ") +
                          (name != nullptr ? name : std::to_string(static_cast<int>(format))));
    }
    return *desc;
}

void RequireGeometry(const FrameInfo& info) {
    // Tested on the unsigned values, before Create converts them to int.
    if (info.width == 0 || info.height == 0 || info.width > kMaxDimension || info.height > kMaxDimension) {
        QUILLO_HOST_THROW("DataVideoFF: picture size " + std::to_string(info.width) + "x" +
                          std::to_string(info.height) + " is outside 1x1 to 65535x65535");
    }
}

bool IsFullRange(PixFmt format, const FrameInfo& info) {
    // The YUVJ formats imply full range by themselves, so they count as full even when colorRange
    // says otherwise.
    return info.colorRange == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ||
           format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P ||
           format == AV_PIX_FMT_YUVJ411P;
}

// The Y, Cb and Cr sample values of an RGB colour, from the BT.601 equations (the picture's own
// colour space is not consulted: the colours painted here are black and test colours).
struct YuvSamples {
    int y;
    int cb;
    int cr;
};

// Needs a depth of 8 to 16, since depth - 8 is used as a shift. Pure red at 8 bits in limited
// range has a luma of 0.299, which gives Y = 16 + 65.48, rounded to 81, Cb = 128 - 37.8, rounded
// to 90, and Cr = 128 + 112 = 240.
YuvSamples ToYuv(const Color& color, int depth, bool fullRange) {
    const double r = color.r / 255.0;
    const double g = color.g / 255.0;
    const double b = color.b / 255.0;
    const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
    // The divisors are 2 * (1 - 0.114) and 2 * (1 - 0.299), which keep both differences within
    // -0.5 to 0.5.
    const double blueDiff = (b - luma) / 1.772;
    const double redDiff = (r - luma) / 1.402;
    const int maxValue = (1 << depth) - 1;
    const int mid = 1 << (depth - 1);
    // Full range spans 0 to 2^depth - 1; limited range is the 8-bit 16..235 (chroma 16..240)
    // scaled to the depth.
    const double lumaScale = fullRange ? maxValue : 219.0 * (1 << (depth - 8));
    const double lumaBase = fullRange ? 0.0 : 16.0 * (1 << (depth - 8));
    const double chromaScale = fullRange ? maxValue : 224.0 * (1 << (depth - 8));
    const auto sample = [maxValue](double value) {
        // The upper clamp matters in full range: Cr of pure red at 8 bits is about 128 + 127.5 =
        // 255.5, which can round to 256 and would not fit in a byte.
        return std::clamp(static_cast<int>(std::lround(value)), 0, maxValue);
    };
    return YuvSamples{sample(lumaBase + luma * lumaScale), sample(mid + blueDiff * chromaScale),
                      sample(mid + redDiff * chromaScale)};
}

// The fields are in plane order, 0 to 2.
struct GbrSamples {
    int g;
    int b;
    int r;
};

// RGB samples scaled like luma: to the whole range, or to 16..235 (at 8 bits) in limited range.
GbrSamples ToGbr(const Color& color, int depth, bool fullRange) {
    const int maxValue = (1 << depth) - 1;
    // At 10 bits, a value of 255 becomes 1023 in full range and (16 + 219) * 4 = 940 in limited
    // range.
    const auto sample = [&](uint8_t value) {
        const double scaled =
            fullRange ? value * maxValue / 255.0 : (16.0 + 219.0 * value / 255.0) * (1 << (depth - 8));
        return std::clamp(static_cast<int>(std::lround(scaled)), 0, maxValue);
    };
    return GbrSamples{sample(color.g), sample(color.b), sample(color.r)};
}

// Leaves out format, width and height, which Create has to set earlier, before the planes are laid
// out.
void CopyFrameInfo(const FrameInfo& info, AVFrame& frame) {
    frame.sample_aspect_ratio = AVRational{static_cast<int>(info.aspectX), static_cast<int>(info.aspectY)};
    frame.color_range = info.colorRange;
    frame.colorspace = info.colorSpace;
    frame.color_primaries = info.colorPrimaries;
    frame.color_trc = info.colorTransfer;
    frame.chroma_location = info.chromaLocation;
}

// Each object owns an AVFrame of its own, but the pixel buffers behind it may be shared with other
// frames. Reads go straight to the frame; writes have to go through GetWritablePlaneData. Time and
// duration live in TimedData, not in the frame.
class DataVideoOnAVFrame final : public TimedData<IDataVideo> {
    QUILLO_IMPLEMENT_REFCOUNT
public:
    // m_frame has to stay declared before m_desc and m_planeCount: members are initialised in
    // declaration order, and both read the format from it.
    DataVideoOnAVFrame(AVFramePtr frame, const FrameInfo& info, int64_t time, int64_t duration)
        : TimedData(time, duration),
          m_frame(std::move(frame)),
          m_info(info),
          m_desc(RequireSupported(static_cast<PixFmt>(m_frame->format))),
          m_planeCount(av_pix_fmt_count_planes(static_cast<PixFmt>(m_frame->format))) {}

    boost::intrusive_ptr<IDataVideo> Clone(bool shareBuffers) const override;
    void Fill(const Color& color) override;

    PixFmt GetPixelFormat() const override { return static_cast<PixFmt>(m_frame->format); }
    const FrameInfo& GetFrameInfo() const override { return m_info; }
    const AVFrame* GetAVFrame() const override { return m_frame.get(); }
    int GetPlaneCount() const override { return m_planeCount; }
    const uint8_t* GetPlaneData(int plane) const override { return m_frame->data[RequirePlane(plane)]; }
    uint8_t* GetWritablePlaneData(int plane) override;
    int GetLineSize(int plane) const override { return m_frame->linesize[RequirePlane(plane)]; }
    int GetPlaneWidth(int plane) const override {
        // RequirePlane runs first, so a bad index throws before any size is worked out. A width of
        // 5 with a shift of 1 gives 3 chroma samples; a plain shift would give 2 and lose the last
        // column.
        return RequirePlane(plane) == 0 ? m_frame->width
                                        : AV_CEIL_RSHIFT(m_frame->width, m_desc.log2_chroma_w);
    }
    int GetPlaneHeight(int plane) const override {
        return RequirePlane(plane) == 0 ? m_frame->height
                                        : AV_CEIL_RSHIFT(m_frame->height, m_desc.log2_chroma_h);
    }
    // Component 0 speaks for all of them, because accepted formats have one common depth.
    int GetBytesPerSample() const override { return m_desc.comp[0].depth > 8 ? 2 : 1; }
    int GetBitDepth() const override { return m_desc.comp[0].depth; }

private:
    ~DataVideoOnAVFrame() override = default;

    // Returns the index so that the check can sit inside an array subscript. AVFrame has more
    // plane slots than these pictures use, so without it a bad index could read an unused slot.
    int RequirePlane(int plane) const {
        if (plane < 0 || plane >= m_planeCount) {
            QUILLO_HOST_THROW("DataVideoFF: plane " + std::to_string(plane) +
                              " out of range (the picture has " + std::to_string(m_planeCount) + ")");
        }
        return plane;
    }
    void FillPlane(int plane, int value);

    AVFramePtr m_frame;
    FrameInfo m_info;
    const AVPixFmtDescriptor& m_desc;
    int m_planeCount;
};

AVFramePtr AllocateFrame() {
    AVFramePtr frame(av_frame_alloc());
    if (!frame) {
        QUILLO_HOST_THROW("DataVideoFF: out of memory for a frame");
    }
    return frame;
}

// Format and size must be set before av_frame_get_buffer, which derives the plane sizes from them.
// The 0 lets FFmpeg choose the alignment, so a line may be longer than its samples need.
AVFramePtr AllocatePlanes(PixFmt format, int width, int height) {
    AVFramePtr frame = AllocateFrame();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) {
        QUILLO_HOST_THROW("DataVideoFF: out of memory for a " + std::to_string(width) + "x" +
                          std::to_string(height) + " picture");
    }
    return frame;
}

boost::intrusive_ptr<IDataVideo> DataVideoOnAVFrame::Clone(bool shareBuffers) const {
    AVFramePtr copy;
    if (shareBuffers) {
        copy = AllocateFrame();
        // Also carries over the format, size and frame properties, so the empty frame needs no
        // setup.
        if (av_frame_ref(copy.get(), m_frame.get()) < 0) {
            QUILLO_HOST_THROW("DataVideoFF: out of memory for a frame reference");
        }
    } else {
        copy = AllocatePlanes(GetPixelFormat(), m_frame->width, m_frame->height);
        // av_frame_copy transfers only the pixels, into planes that must already exist with the
        // same format and size; the colour description and other properties need the second call.
        if (av_frame_copy(copy.get(), m_frame.get()) < 0 ||
            av_frame_copy_props(copy.get(), m_frame.get()) < 0) {
            QUILLO_HOST_THROW("DataVideoFF: can't copy the picture");
        }
    }
    return new DataVideoOnAVFrame(std::move(copy), m_info, GetTime(), GetDuration());
}

uint8_t* DataVideoOnAVFrame::GetWritablePlaneData(int plane) {
    // Checked before the frame is touched, so a bad index never causes a copy.
    RequirePlane(plane);
    // Copies the planes only when a buffer is shared; the line sizes may change with the copy.
    if (av_frame_make_writable(m_frame.get()) < 0) {
        QUILLO_HOST_THROW("DataVideoFF: out of memory for a private copy of the picture");
    }
    // Read after av_frame_make_writable, which may have replaced the pointers.
    return m_frame->data[plane];
}

void DataVideoOnAVFrame::FillPlane(int plane, int value) {
    // Has to come before the line size is read, because making the frame writable can change it.
    uint8_t* data = GetWritablePlaneData(plane);
    const int lineSize = m_frame->linesize[plane];
    const int width = GetPlaneWidth(plane);
    const int height = GetPlaneHeight(plane);
    const std::size_t rowBytes =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(GetBytesPerSample());
    // Only the first row is built sample by sample; the loop at the end copies it to the others.
    if (GetBytesPerSample() == 1) {
        std::memset(data, value, rowBytes);
    } else {
        // Samples of 9 to 16 bits are little-endian (the only layout accepted).
        const uint8_t sample[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
        // The low byte goes first: 940 (0x3AC) is stored as AC 03.
        for (int x = 0; x < width; ++x) {
            std::memcpy(data + 2 * x, sample, 2);
        }
    }
    // Starts at 1 because row 0 is the source. Only rowBytes are copied, so padding at the end of
    // a line stays as it was. The offset is computed as ptrdiff_t because row times line size can
    // exceed an int in a large picture.
    for (int y = 1; y < height; ++y) {
        std::memcpy(data + static_cast<std::ptrdiff_t>(y) * lineSize, data, rowBytes);
    }
}

void DataVideoOnAVFrame::Fill(const Color& color) {
    // Planar GBR also has three planes, so it must be told apart by its descriptor and not by the
    // plane count.
    if (IsGbrDescriptor(m_desc)) {
        const GbrSamples samples = ToGbr(color, GetBitDepth(), IsFullRange(GetPixelFormat(), m_info));
        FillPlane(0, samples.g);
        FillPlane(1, samples.b);
        FillPlane(2, samples.r);
        return;
    }
    const YuvSamples samples = ToYuv(color, GetBitDepth(), IsFullRange(GetPixelFormat(), m_info));
    FillPlane(0, samples.y);
    // Gray has one plane, and asking for plane 1 would throw.
    if (m_planeCount == 3) {
        FillPlane(1, samples.cb);
        FillPlane(2, samples.cr);
    }
}

}  // namespace

boost::intrusive_ptr<IDataVideo> DataVideoFF::Create(PixFmt format, const FrameInfo& info,
                                                     AVBufferRef* buffer) {
    RequireSupported(format);
    RequireGeometry(info);
    const int width = static_cast<int>(info.width);
    const int height = static_cast<int>(info.height);
    AVFramePtr frame;
    if (buffer == nullptr) {
        frame = AllocatePlanes(format, width, height);
    } else {
        // Uses the same alignment of 1 as the layout below, so the size test matches what will be
        // addressed. A 4x4 picture in 8-bit 4:2:0 needs 16 + 4 + 4 = 24 bytes.
        const int required = av_image_get_buffer_size(format, width, height, 1);
        if (required < 0 || buffer->data == nullptr || buffer->size < static_cast<std::size_t>(required)) {
            QUILLO_HOST_THROW("DataVideoFF: a buffer of " + std::to_string(buffer->size) +
                              " bytes is too small for a " + std::to_string(width) + "x" +
                              std::to_string(height) + " picture (" + std::to_string(required) + " bytes)");
        }
        frame = AllocateFrame();
        frame->format = format;
        frame->width = width;
        frame->height = height;
        if (av_image_fill_arrays(frame->data, frame->linesize, buffer->data, format, width, height, 1) < 0) {
            QUILLO_HOST_THROW("DataVideoFF: can't lay the planes out in the buffer");
        }
        // av_image_fill_arrays only sets pointers, so the frame needs its own reference to keep
        // the memory alive. The caller's reference stays with the caller.
        frame->buf[0] = av_buffer_ref(buffer);
        if (frame->buf[0] == nullptr) {
            QUILLO_HOST_THROW("DataVideoFF: out of memory for a buffer reference");
        }
    }
    CopyFrameInfo(info, *frame);
    return new DataVideoOnAVFrame(std::move(frame), info, NO_TIME, 0);
}

boost::intrusive_ptr<IDataVideo> DataVideoFF::Wrap(const AVFrame* frame, const FrameInfo& info, int64_t time,
                                                   int64_t duration) {
    if (frame == nullptr) {
        QUILLO_HOST_THROW("DataVideoFF: null frame");
    }
    RequireSupported(static_cast<PixFmt>(frame->format));
    RequireGeometry(info);
    // A negative frame size turns into a huge unsigned value, which can't equal a size already
    // limited to 65535.
    if (static_cast<uint32_t>(frame->width) != info.width ||
        static_cast<uint32_t>(frame->height) != info.height) {
        QUILLO_HOST_THROW("DataVideoFF: the frame is " + std::to_string(frame->width) + "x" +
                          std::to_string(frame->height) + ", the frame info " + std::to_string(info.width) +
                          "x" + std::to_string(info.height));
    }
    AVFramePtr reference = AllocateFrame();
    // The picture holds references of its own, so the caller may release its frame afterwards.
    if (av_frame_ref(reference.get(), frame) < 0) {
        QUILLO_HOST_THROW("DataVideoFF: can't reference the frame");
    }
    return new DataVideoOnAVFrame(std::move(reference), info, time, duration);
}

bool DataVideoFF::IsSupported(PixFmt format) {
    // The same test as RequireSupported, but an unknown format gives false instead of an
    // exception.
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    return desc != nullptr && IsSupportedDescriptor(*desc);
}

bool DataVideoFF::IsPlanarGbr(PixFmt format) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    // Looks at the plane arrangement only: big-endian or floating-point GBR also gives true, so
    // this does not imply IsSupported.
    return desc != nullptr && IsGbrDescriptor(*desc);
}

}  // namespace Quillo::Proc
