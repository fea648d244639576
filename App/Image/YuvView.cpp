/*
 * Describes planar YUV, planar GBR and gray pictures by a layout and plane pointers, so that users
 * of a view need not know FFmpeg's formats. ViewOf takes the layout from LayoutOf and points at a
 * decoded picture's planes, while YuvImage holds planes of its own and View points at those. A
 * view owns nothing and lasts only as long as its source's planes. ViewOf does not compare the
 * planes with the picture size; CheckPlanes does.
 */
#include "App/Image/YuvView.h"

#include <string>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "App/Image/ImageError.h"

namespace Tessellix::Image {
namespace {

// The YUVJ formats state full range by the format itself, so LayoutOf lets them win over the
// frame's colour range.
bool IsFullRangeFormat(Quillo::PixFmt format) {
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ440P:
        case AV_PIX_FMT_YUVJ411P:
            return true;
        default:
            return false;
    }
}

// FFmpeg returns null for a format it does not know; the number then stands in, as a string cannot
// be built from null.
std::string FormatName(Quillo::PixFmt format) {
    const char* name = av_get_pix_fmt_name(format);
    return name != nullptr ? name : "format " + std::to_string(static_cast<int>(format));
}

}  // namespace

YuvLayout LayoutOf(Quillo::PixFmt format, AVColorRange range) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    // Planar GBR is taken as the planes HEVC coded, G, B and R in the places of Y, Cb and Cr.
    const bool gbr = Quillo::Proc::DataVideoFF::IsPlanarGbr(format);
    // Gray formats have one plane and so no planar flag.
    const bool candidate =
        desc != nullptr &&
        (desc->flags & ((gbr ? 0 : AV_PIX_FMT_FLAG_RGB) | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_ALPHA |
                        AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_BITSTREAM)) == 0;
    // Gray needs one sample per byte or 16-bit word. Three components need planes of their own,
    // which rules out NV12, where Cb and Cr share plane 1. GBR skips that test because FFmpeg
    // lists its components as R, G, B, which lie in planes 2, 0 and 1.
    const bool monoOrYuv =
        candidate && ((desc->nb_components == 1 && desc->comp[0].step <= 2) ||
                      (desc->nb_components == 3 && (desc->flags & AV_PIX_FMT_FLAG_PLANAR) != 0 &&
                       (gbr || (desc->comp[1].plane == 1 && desc->comp[2].plane == 2))));
    // A null descriptor leaves monoOrYuv false, so the depth tests that would read it are not
    // reached.
    if (!monoOrYuv || desc->comp[0].depth < 8 || desc->comp[0].depth > 16) {
        throw ImageError("pictures of pixel format " + FormatName(format) + " are not supported");
    }
    YuvLayout layout;
    layout.components = desc->nb_components;
    layout.chromaShiftX = layout.components == 1 ? 0 : desc->log2_chroma_w;
    layout.chromaShiftY = layout.components == 1 ? 0 : desc->log2_chroma_h;
    layout.bitDepth = desc->comp[0].depth;
    // Either source is enough: YUVJ420P with an unspecified range is full, YUV420P with an
    // unspecified range is limited.
    layout.fullRange = IsFullRangeFormat(format) || range == AVCOL_RANGE_JPEG;
    return layout;
}

YuvView ViewOf(const Quillo::Proc::IDataVideo& picture) {
    const Quillo::FrameInfo& info = picture.GetFrameInfo();
    YuvView view;
    view.layout = LayoutOf(picture.GetPixelFormat(), info.colorRange);
    view.width = info.width;
    view.height = info.height;
    // Only the layout's planes are filled; for gray, planes 1 and 2 keep their null data.
    for (int plane = 0; plane < view.layout.components; ++plane) {
        PlaneView& target = view.planes[plane];
        target.data = picture.GetPlaneData(plane);
        target.stride = picture.GetLineSize(plane);
        target.width = static_cast<uint32_t>(picture.GetPlaneWidth(plane));
        target.height = static_cast<uint32_t>(picture.GetPlaneHeight(plane));
    }
    return view;
}

void CheckPlanes(const YuvView& picture) {
    for (int plane = 0; plane < picture.layout.components; ++plane) {
        const PlaneView& view = picture.planes[plane];
        const int shiftX = plane == 0 ? 0 : picture.layout.chromaShiftX;
        const int shiftY = plane == 0 ? 0 : picture.layout.chromaShiftY;
        // For a 5 x 5 picture in 10-bit 4:2:0, the chroma planes must be exactly 3 x 3 with a
        // stride of at least 6 bytes. Larger planes are refused as well as smaller ones, and so is
        // a negative stride.
        if (view.data == nullptr || view.width != ChromaSize(picture.width, shiftX) ||
            view.height != ChromaSize(picture.height, shiftY) ||
            view.stride < static_cast<std::ptrdiff_t>(view.width) * picture.layout.BytesPerSample()) {
            throw ImageError("picture plane " + std::to_string(plane) + " does not match the picture size");
        }
    }
}

YuvImage YuvImage::Allocate(const YuvLayout& layout, uint32_t width, uint32_t height) {
    YuvImage image;
    image.layout = layout;
    image.width = width;
    image.height = height;
    for (int plane = 0; plane < layout.components; ++plane) {
        // The product is formed in size_t, since 32 bits could overflow on large pictures. A 5 x 3
        // picture in 10-bit 4:2:0 takes 30 bytes of luma and 12 for each chroma plane.
        image.planes[plane].assign(static_cast<std::size_t>(image.PlaneWidth(plane)) *
                                       image.PlaneHeight(plane) *
                                       static_cast<std::size_t>(layout.BytesPerSample()),
                                   0);
    }
    return image;
}

AVPixelFormat GrayFormat(int bitDepth) {
    switch (bitDepth) {
        case 8:
            return AV_PIX_FMT_GRAY8;
        case 9:
            return AV_PIX_FMT_GRAY9LE;
        case 10:
            return AV_PIX_FMT_GRAY10LE;
        case 12:
            return AV_PIX_FMT_GRAY12LE;
        case 14:
            return AV_PIX_FMT_GRAY14LE;
        // Takes depths such as 11 or 13 too; only the format is chosen here, no sample is scaled.
        default:
            return AV_PIX_FMT_GRAY16LE;
    }
}

uint32_t YuvImage::PlaneWidth(int plane) const {
    return plane == 0 ? width : ChromaSize(width, layout.chromaShiftX);
}

uint32_t YuvImage::PlaneHeight(int plane) const {
    return plane == 0 ? height : ChromaSize(height, layout.chromaShiftY);
}

// The view points into this image's vectors, so resizing or destroying them leaves it dangling.
YuvView YuvImage::View() const {
    YuvView view;
    view.layout = layout;
    view.width = width;
    view.height = height;
    for (int plane = 0; plane < layout.components; ++plane) {
        view.planes[plane].data = planes[plane].data();
        view.planes[plane].width = PlaneWidth(plane);
        view.planes[plane].height = PlaneHeight(plane);
        view.planes[plane].stride = static_cast<std::ptrdiff_t>(PlaneWidth(plane)) * layout.BytesPerSample();
    }
    return view;
}

std::optional<YuvLayout> ConvertedLayout(const YuvLayout& target, bool fullRange) {
    // Accepts the shift pairs (1, 1), (1, 0) and (0, 0); 4:4:0 with (0, 1) and 4:1:1 with (2, 0)
    // give nullopt. Shifts of a monochrome target are not looked at.
    const bool chromaKnown =
        target.components == 1 ||
        (target.components == 3 && target.chromaShiftX == 1 && target.chromaShiftY <= 1) ||
        (target.components == 3 && target.chromaShiftX == 0 && target.chromaShiftY == 0);
    if (!chromaKnown) {
        return std::nullopt;
    }
    YuvLayout layout = target;
    layout.fullRange = fullRange;
    // A monochrome target may still carry the struct's default shifts of 1, which are cleared
    // here.
    if (layout.components == 1) {
        layout.chromaShiftX = 0;
        layout.chromaShiftY = 0;
    }
    return layout;
}

}  // namespace Tessellix::Image
