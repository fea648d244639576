// Decoded pictures on FFmpeg's AVFrame.
#pragma once

#include <cstdint>

#include "Host/HostExport.h"
#include "Host/Media.h"

extern "C" {
#include <libavutil/pixfmt.h>
struct AVFrame;
struct AVBufferRef;
}

namespace Quillo {

using PixFmt = AVPixelFormat;

// Geometry and colour description of a picture.
struct QUILLO_HOST_API FrameInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    // Pixel aspect ratio (width of a pixel : height of a pixel).
    uint32_t aspectX = 1;
    uint32_t aspectY = 1;
    AVColorRange colorRange = AVCOL_RANGE_UNSPECIFIED;
    AVColorSpace colorSpace = AVCOL_SPC_UNSPECIFIED;
    AVColorPrimaries colorPrimaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic colorTransfer = AVCOL_TRC_UNSPECIFIED;
    AVChromaLocation chromaLocation = AVCHROMA_LOC_UNSPECIFIED;

    bool operator==(const FrameInfo& other) const;
    bool operator!=(const FrameInfo& other) const { return !(*this == other); }
};

// A colour. For YUV pictures, Fill paints the format's own value of the colour: black is Y at
// the bottom of its range (16 << (depth - 8) in limited range, 0 in full range) with chroma at
// mid-range (1 << (depth - 1)). Full range means a YUVJ format or colorRange AVCOL_RANGE_JPEG;
// anything else is limited range. Other colours go through the BT.601 equations (Kr 0.299,
// Kb 0.114) whatever the picture's colour space, scaled to the range and depth and rounded
// (white is 235 << (depth - 8) limited, 2^depth - 1 full). Gray formats get the Y value only.
// Planar GBR pictures get the colour's own G, B and R, scaled as luma is.
struct QUILLO_HOST_API Color {
    enum Opacity : int { Transparent = 0, Opaque = 255 };

    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    // The library passes Transparent for the canvas; pictures here carry no alpha plane, so the
    // opacity does not change what Fill paints.
    Opacity opacity = Opaque;

    static Color Black(Opacity opacity);
};

}  // namespace Quillo

namespace Quillo::Proc {

// A decoded picture. Planes are in FFmpeg's layout for the picture's pixel format.
class IDataVideo : public virtual IData {
public:
    // A new picture with the same format, geometry, time and duration. With `shareBuffers` true
    // the planes are shared with this picture (cheap, but a write to either shows in both);
    // with false the planes are copied, so the copy may be painted over freely.
    virtual boost::intrusive_ptr<IDataVideo> Clone(bool shareBuffers) const = 0;
    // Paints the whole picture with `color`.
    virtual void Fill(const Color& color) = 0;

    virtual PixFmt GetPixelFormat() const = 0;
    virtual const FrameInfo& GetFrameInfo() const = 0;
    virtual const AVFrame* GetAVFrame() const = 0;
    // Plane access; a plane index outside the format's planes throws Quillo::Exception.
    virtual int GetPlaneCount() const = 0;
    virtual const uint8_t* GetPlaneData(int plane) const = 0;
    // Writable plane data; a plane shared with another picture (or with a buffer reference that a
    // caller of Create still holds) is first made private: all planes are copied into buffers of
    // this picture's own (av_frame_make_writable), so data pointers and line sizes may change.
    virtual uint8_t* GetWritablePlaneData(int plane) = 0;
    virtual int GetLineSize(int plane) const = 0;
    // Width and height of a plane in samples (chroma planes round up for odd sizes).
    virtual int GetPlaneWidth(int plane) const = 0;
    virtual int GetPlaneHeight(int plane) const = 0;
    // Bytes per sample of the planes: 1 for 8-bit formats, 2 for 9- to 16-bit ones.
    virtual int GetBytesPerSample() const = 0;
    virtual int GetBitDepth() const = 0;
};

// Pictures on FFmpeg's AVFrame, for planar YUV formats of 8 to 16 bits (4:2:0, 4:2:2, 4:4:4,
// 4:4:0, 4:1:1), monochrome and planar GBR (GBRP: what HEVC's 4:4:4 pictures of the identity
// matrix decode to, G, B and R on planes 0, 1 and 2 as coded), the full-range (YUVJ) variants
// included: one component a plane, little-endian samples of one byte (8 bits) or two (9 to 16
// bits), no alpha, no palette. Semi-planar (NV12, P010), big-endian, packed RGB and 4:1:0 formats
// are not supported.
class QUILLO_HOST_API DataVideoFF {
public:
    // With a null buffer: a new picture of that format and geometry, its planes allocated (left
    // unpainted; Fill them). With a buffer: the planes are laid out, as av_image_fill_arrays does with
    // alignment 1, in that buffer, which the picture references; a buffer too small for the geometry is
    // refused. Throws Quillo::Exception for a format outside the supported ones, a width or height of
    // 0 or above 65535, or a lack of memory. Time and duration start as NO_TIME and 0.
    static boost::intrusive_ptr<IDataVideo> Create(PixFmt format, const FrameInfo& info, AVBufferRef* buffer);
    // A picture that references `frame`'s planes (av_frame_ref; nothing is copied). The frame's
    // pixel format must be a supported one; `info` carries the geometry and colour description,
    // and its size must equal the frame's (anything else is refused with Quillo::Exception, as a
    // null frame is).
    static boost::intrusive_ptr<IDataVideo> Wrap(const AVFrame* frame, const FrameInfo& info, int64_t time,
                                                 int64_t duration);
    // Whether Create and Wrap accept the format.
    static bool IsSupported(PixFmt format);
    // Whether the format is planar GBR (its planes hold G, B and R, in that order).
    static bool IsPlanarGbr(PixFmt format);
};

}  // namespace Quillo::Proc
