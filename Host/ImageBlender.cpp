/*
 * Copies one picture onto another at a given position, clipped to the target, with no mixing of
 * the two. Settings are checked when they are set, so applying them only has to check the
 * pictures. It first decides on plane 0 whether anything overlaps, then goes plane by plane,
 * scaling the position to the plane and clipping columns and rows independently. The two clipped
 * spans give the start addresses and the length of the row copies.
 */
#include "Host/ImageBlender.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "Host/HostThrow.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace Quillo::Proc {

namespace {

// The part of one axis of a source plane that lands inside the target plane.
struct Span {
    // Offsets and length count samples of the plane, not bytes. A length of 0 means no overlap.
    int64_t sourceStart = 0;
    int64_t targetStart = 0;
    int64_t length = 0;
};

// Intersects the source's range, shifted by position, with 0 to targetLength. Position -3, source
// length 10 and target length 5 give targetStart 0 and targetEnd min(7, 5) = 5, so 5 samples are
// taken from source offset 3.
Span ClipAxis(int64_t position, int64_t sourceLength, int64_t targetLength) {
    const int64_t targetStart = std::max<int64_t>(position, 0);
    const int64_t targetEnd = std::min(position + sourceLength, targetLength);
    if (targetEnd <= targetStart) {
        return Span{};
    }
    return Span{targetStart - position, targetStart, targetEnd - targetStart};
}

// FFmpeg returns null for a format it doesn't know; the number then stands in, so that the error
// message can still be built.
std::string PixelFormatName(PixFmt format) {
    const char* name = av_get_pix_fmt_name(format);
    return name != nullptr ? name : std::to_string(static_cast<int>(format));
}

class ImageBlender final : public IEffect {
    QUILLO_IMPLEMENT_REFCOUNT
public:
    ImageBlender() : m_settings(0, 0, Color::Opaque, BLEND_ALPHA_NONE) {}

    void SetSettings(const IEffectSettings& settings) override {
        // Casting the pointer rather than the reference gives null for a foreign class instead of
        // std::bad_cast, so the failure is raised as a host exception.
        const auto* blender = dynamic_cast<const SettingsEffectImageBlender*>(&settings);
        if (blender == nullptr) {
            QUILLO_HOST_THROW("ImageBlender: the settings are not SettingsEffectImageBlender");
        }
        if (blender->GetOpacity() != Color::Opaque) {
            QUILLO_HOST_THROW("ImageBlender: opacity " + std::to_string(blender->GetOpacity()) +
                              " is not supported (only 255, an opaque copy)");
        }
        if (blender->GetAlphaMode() != BLEND_ALPHA_NONE) {
            QUILLO_HOST_THROW("ImageBlender: alpha mode " + std::to_string(blender->GetAlphaMode()) +
                              " is not supported (only BLEND_ALPHA_NONE)");
        }
        // Reached only after every check has passed, so refused settings leave the earlier ones in
        // force.
        m_settings = *blender;
    }

    void Apply(boost::intrusive_ptr<IDataVideo>& target,
               const boost::intrusive_ptr<IDataVideo>& source) override;

private:
    ~ImageBlender() override = default;

    SettingsEffectImageBlender m_settings;
};

// Here x and y are in this plane's own samples. The target's sample size is used for both
// pictures, which relies on Apply having checked that their pixel formats match.
void CopyPlane(IDataVideo& target, const IDataVideo& source, int plane, int64_t x, int64_t y) {
    const Span columns = ClipAxis(x, source.GetPlaneWidth(plane), target.GetPlaneWidth(plane));
    const Span rows = ClipAxis(y, source.GetPlaneHeight(plane), target.GetPlaneHeight(plane));
    if (columns.length == 0 || rows.length == 0) {
        return;
    }
    const int64_t bytesPerSample = target.GetBytesPerSample();
    // The target first: making it private may move its planes and change its line sizes.
    uint8_t* targetRow = target.GetWritablePlaneData(plane) + rows.targetStart * target.GetLineSize(plane) +
                         columns.targetStart * bytesPerSample;
    const uint8_t* sourceRow = source.GetPlaneData(plane) + rows.sourceStart * source.GetLineSize(plane) +
                               columns.sourceStart * bytesPerSample;
    const int64_t targetStride = target.GetLineSize(plane);
    const int64_t sourceStride = source.GetLineSize(plane);
    // Only the overlapping samples of a row are copied; stepping by each picture's own stride
    // skips the rest of the row and lets the line sizes differ.
    const auto rowBytes = static_cast<std::size_t>(columns.length * bytesPerSample);
    for (int64_t row = 0; row < rows.length; ++row) {
        std::memcpy(targetRow, sourceRow, rowBytes);
        targetRow += targetStride;
        sourceRow += sourceStride;
    }
}

void ImageBlender::Apply(boost::intrusive_ptr<IDataVideo>& target,
                         const boost::intrusive_ptr<IDataVideo>& source) {
    if (!target || !source) {
        QUILLO_HOST_THROW(std::string("ImageBlender: no ") + (target ? "source" : "target") + " picture");
    }
    // The copy moves raw bytes and converts nothing, so the formats have to be identical.
    if (source->GetPixelFormat() != target->GetPixelFormat()) {
        QUILLO_HOST_THROW("ImageBlender: source pixel format " + PixelFormatName(source->GetPixelFormat()) +
                          " differs from target pixel format " + PixelFormatName(target->GetPixelFormat()));
    }
    const int64_t x = m_settings.GetX();
    const int64_t y = m_settings.GetY();
    // Decided on the luma plane: a source outside it must not leave a stray column or row of
    // chroma behind, which rounding the chroma position down could otherwise do.
    if (ClipAxis(x, source->GetPlaneWidth(0), target->GetPlaneWidth(0)).length == 0 ||
        ClipAxis(y, source->GetPlaneHeight(0), target->GetPlaneHeight(0)).length == 0) {
        return;
    }
    // Copying a picture onto itself would read rows already overwritten.
    const boost::intrusive_ptr<IDataVideo> input = source == target ? source->Clone(false) : source;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(target->GetPixelFormat());
    for (int plane = 0; plane < target->GetPlaneCount(); ++plane) {
        // For 4:2:0 chroma both shifts are 1: x = 5 becomes column 2, and x = -3 becomes -2.
        const int shiftX = plane == 0 ? 0 : desc->log2_chroma_w;
        const int shiftY = plane == 0 ? 0 : desc->log2_chroma_h;
        // An arithmetic shift rounds down for negative positions as well.
        CopyPlane(*target, *input, plane, x >> shiftX, y >> shiftY);
    }
}

}  // namespace

boost::intrusive_ptr<IEffect> CreateImageBlender() {
    return new ImageBlender();
}

}  // namespace Quillo::Proc
