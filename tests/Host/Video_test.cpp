/*
 * Exercises the planar picture type built on an FFmpeg frame: which pixel formats it accepts, how
 * its planes are sized, how a colour is painted, and who owns the samples. Create allocates memory
 * or lays the planes out in a caller's buffer, Wrap references an existing frame, and Clone copies
 * or shares. Reads go through GetPlaneData and GetLineSize, while GetWritablePlaneData first
 * separates a picture from others that share its samples. Unsupported formats and sizes are
 * refused with Exception.
 */
#include "Host/Video.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Host/Exception.h"
#include "Host/FFmpegOwners.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace Quillo::Proc {
namespace {

// Sets only the size and colour range and leaves the other fields as FrameInfo's constructor does.
// The range defaults to unspecified, which leaves the choice to the pixel format.
FrameInfo Geometry(uint32_t width, uint32_t height, AVColorRange range = AVCOL_RANGE_UNSPECIFIED) {
    FrameInfo info;
    info.width = width;
    info.height = height;
    info.colorRange = range;
    return info;
}

// Reads one sample whatever the depth. Rows are found through the line size, since padding can
// make it larger than the visible width, and y is widened before the multiplication so that the
// offset cannot overflow an int.
int SampleAt(const IDataVideo& picture, int plane, int x, int y) {
    const uint8_t* row =
        picture.GetPlaneData(plane) + static_cast<std::ptrdiff_t>(y) * picture.GetLineSize(plane);
    if (picture.GetBytesPerSample() == 1) {
        return row[x];
    }
    // Deeper formats take two bytes per sample, low byte first, so the column is doubled. The
    // bytes 0x00 and 0x02, for example, give 512.
    return row[2 * x] | (row[2 * x + 1] << 8);
}

// Every sample of the plane has `value`.
void ExpectPlane(const IDataVideo& picture, int plane, int value) {
    for (int y = 0; y < picture.GetPlaneHeight(plane); ++y) {
        for (int x = 0; x < picture.GetPlaneWidth(plane); ++x) {
            ASSERT_EQ(SampleAt(picture, plane, x, y), value) << "plane " << plane << " at " << x << "," << y;
        }
    }
}

TEST(DataVideoFFTest, SupportedFormats) {
    const AVPixelFormat supported[] = {
        AV_PIX_FMT_YUV420P,     AV_PIX_FMT_YUV422P,     AV_PIX_FMT_YUV444P,     AV_PIX_FMT_YUV440P,
        AV_PIX_FMT_YUV411P,     AV_PIX_FMT_YUVJ420P,    AV_PIX_FMT_YUVJ444P,    AV_PIX_FMT_YUV420P10LE,
        AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV444P12LE, AV_PIX_FMT_YUV420P16LE, AV_PIX_FMT_YUV420P9LE,
        AV_PIX_FMT_GRAY8,       AV_PIX_FMT_GRAY10LE,    AV_PIX_FMT_GRAY12LE,    AV_PIX_FMT_GRAY16LE,
        AV_PIX_FMT_GBRP,        AV_PIX_FMT_GBRP10LE,    AV_PIX_FMT_GBRP12LE,
    };
    for (const AVPixelFormat format : supported) {
        EXPECT_TRUE(DataVideoFF::IsSupported(format)) << av_get_pix_fmt_name(format);
    }
    // Near misses of the formats above: interleaved chroma, packed pixels, big-endian samples, an
    // alpha plane, palettes, floating point and 4:1:0 subsampling. A format has to be refused here
    // because the plane and sample accessors assume one component per plane.
    const AVPixelFormat refused[] = {
        AV_PIX_FMT_NONE,      AV_PIX_FMT_NV12,     AV_PIX_FMT_P010LE,    AV_PIX_FMT_YUV420P10BE,
        AV_PIX_FMT_RGB24,     AV_PIX_FMT_GBRAP,    AV_PIX_FMT_YUVA420P,  AV_PIX_FMT_YUYV422,
        AV_PIX_FMT_GRAY16BE,  AV_PIX_FMT_PAL8,     AV_PIX_FMT_MONOBLACK, AV_PIX_FMT_YUV410P,
        AV_PIX_FMT_GRAYF32LE, AV_PIX_FMT_GBRP10BE, AV_PIX_FMT_GBRPF32LE, AV_PIX_FMT_BGR0,
    };
    for (const AVPixelFormat format : refused) {
        // FFmpeg has no name for AV_PIX_FMT_NONE and returns null, which must not be streamed as a
        // string.
        const char* name = av_get_pix_fmt_name(format);
        EXPECT_FALSE(DataVideoFF::IsSupported(format)) << (name != nullptr ? name : "none");
    }
    EXPECT_THROW(DataVideoFF::Create(AV_PIX_FMT_NV12, Geometry(4, 4), nullptr), Exception);
}

// Expected layout for one format and size. For the grey format the chroma fields are zero and not
// compared, as there is no such plane.
struct GeometryCase {
    AVPixelFormat format;
    uint32_t width, height;
    int planes, bytesPerSample, depth, chromaWidth, chromaHeight;
};

// Odd sizes must round up, or the last column or row would have no chroma. With 4:2:0, 3x5 gives
// 2x3; 4:1:1 divides the width by four, so 5 becomes 2; 4:4:0 halves only the height, so 5 becomes
// 3. Planar GBR keeps full size in its planes.
TEST(DataVideoFFTest, PlaneGeometryRoundsChromaUp) {
    const GeometryCase cases[] = {
        {AV_PIX_FMT_YUV420P, 1, 1, 3, 1, 8, 1, 1},      {AV_PIX_FMT_YUV420P, 3, 5, 3, 1, 8, 2, 3},
        {AV_PIX_FMT_YUV422P10LE, 3, 5, 3, 2, 10, 2, 5}, {AV_PIX_FMT_YUV444P12LE, 3, 5, 3, 2, 12, 3, 5},
        {AV_PIX_FMT_YUV411P, 5, 3, 3, 1, 8, 2, 3},      {AV_PIX_FMT_YUV440P, 3, 5, 3, 1, 8, 3, 3},
        {AV_PIX_FMT_GRAY10LE, 3, 5, 1, 2, 10, 0, 0},    {AV_PIX_FMT_GBRP10LE, 3, 5, 3, 2, 10, 3, 5},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.format)) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        const auto picture = DataVideoFF::Create(c.format, Geometry(c.width, c.height), nullptr);
        EXPECT_EQ(picture->GetPixelFormat(), c.format);
        EXPECT_EQ(picture->GetPlaneCount(), c.planes);
        EXPECT_EQ(picture->GetBytesPerSample(), c.bytesPerSample);
        EXPECT_EQ(picture->GetBitDepth(), c.depth);
        EXPECT_EQ(picture->GetPlaneWidth(0), static_cast<int>(c.width));
        EXPECT_EQ(picture->GetPlaneHeight(0), static_cast<int>(c.height));
        if (c.planes == 3) {
            EXPECT_EQ(picture->GetPlaneWidth(2), c.chromaWidth);
            EXPECT_EQ(picture->GetPlaneHeight(2), c.chromaHeight);
        }
        // Plane numbers run from 0 to the plane count minus one, and both ends are checked: the
        // count itself and -1 throw.
        EXPECT_THROW(picture->GetPlaneData(c.planes), Exception);
        EXPECT_THROW(picture->GetLineSize(-1), Exception);
        // A new picture has no time of its own until the caller sets one.
        EXPECT_EQ(picture->GetTime(), NO_TIME);
        EXPECT_EQ(picture->GetDuration(), 0);
    }
}

// Width and height are checked separately, so a tiny total area does not excuse a side of 65536,
// and a zero on either side is refused too.
TEST(DataVideoFFTest, RefusesEmptyAndHugeSizes) {
    for (const auto& size : {std::pair<uint32_t, uint32_t>{0, 4}, {4, 0}, {65536, 4}, {4, 65536}}) {
        EXPECT_THROW(DataVideoFF::Create(AV_PIX_FMT_YUV420P, Geometry(size.first, size.second), nullptr),
                     Exception);
    }
}

// The values black must have in the luma plane and in both chroma planes. Grey formats have a
// chroma of 0 here, which the loop over the further planes never reads.
struct BlackCase {
    AVPixelFormat format;
    AVColorRange range;
    int luma, chroma;
};

// Limited range puts black at 16 and full range at 0, shifted up with the depth: 16 becomes 64 at
// 10 bits and 256 at 12, and the chroma middle of 128 becomes 512 and 2048. An unspecified range
// counts as limited, except for the YUVJ formats, which imply full range.
TEST(DataVideoFFTest, FillBlackUsesTheFormatsRange) {
    const BlackCase cases[] = {
        {AV_PIX_FMT_YUV420P, AVCOL_RANGE_UNSPECIFIED, 16, 128},
        {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, 16, 128},
        {AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, 0, 128},
        {AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_UNSPECIFIED, 0, 128},
        {AV_PIX_FMT_YUV420P10LE, AVCOL_RANGE_MPEG, 64, 512},
        {AV_PIX_FMT_YUV422P10LE, AVCOL_RANGE_JPEG, 0, 512},
        {AV_PIX_FMT_YUV444P12LE, AVCOL_RANGE_MPEG, 256, 2048},
        {AV_PIX_FMT_GRAY8, AVCOL_RANGE_MPEG, 16, 0},
        {AV_PIX_FMT_GRAY10LE, AVCOL_RANGE_JPEG, 0, 0},
    };
    for (const BlackCase& c : cases) {
        SCOPED_TRACE(av_get_pix_fmt_name(c.format));
        const auto picture = DataVideoFF::Create(c.format, Geometry(3, 5, c.range), nullptr);
        // These formats have no alpha, so the transparent black must still be painted as plain
        // black.
        picture->Fill(Color::Black(Color::Transparent));
        ExpectPlane(*picture, 0, c.luma);
        for (int plane = 1; plane < picture->GetPlaneCount(); ++plane) {
            ExpectPlane(*picture, plane, c.chroma);
        }
    }
}

TEST(DataVideoFFTest, FillWhiteAndRedFollowBt601) {
    const auto limited = DataVideoFF::Create(AV_PIX_FMT_YUV420P, Geometry(2, 2), nullptr);
    limited->Fill(Color{255, 255, 255, Color::Opaque});
    ExpectPlane(*limited, 0, 235);
    ExpectPlane(*limited, 1, 128);
    // In limited range, pure red has luma 16 + 0.299 * 219 = 81.5, stored as 81. Its blue
    // difference falls to 90 and its red difference reaches the upper limit of 240. Repainting
    // also shows that Fill replaces the earlier white completely.
    limited->Fill(Color{255, 0, 0, Color::Opaque});
    ExpectPlane(*limited, 0, 81);
    ExpectPlane(*limited, 1, 90);
    ExpectPlane(*limited, 2, 240);

    const auto full = DataVideoFF::Create(AV_PIX_FMT_YUV420P10LE, Geometry(2, 2, AVCOL_RANGE_JPEG), nullptr);
    full->Fill(Color{255, 255, 255, Color::Opaque});
    // Full range at 10 bits stretches 255 to 1023, while a colourless white keeps its chroma at
    // the middle, 512.
    ExpectPlane(*full, 0, 1023);
    ExpectPlane(*full, 2, 512);
}

// A colour and the sample it must leave in each plane. FFmpeg stores planar GBR in the order
// green, blue, red, so the fields follow the planes and not the order in which Color lists its
// components.
struct GbrFillCase {
    AVPixelFormat format;
    AVColorRange range;
    Color color;
    int g, b, r;  // planes 0, 1, 2
};

// Planar GBR holds the colour itself, each component scaled as luma is.
TEST(DataVideoFFTest, FillPlanarGbrPaintsTheColoursOwnComponents) {
    // In limited range a component of 128 becomes 16 + 128 * 219 / 255 = 125.9, rounded to 126. In
    // full range at 10 bits, 51 becomes 51 * 1023 / 255 = 204.6, rounded to 205.
    const GbrFillCase cases[] = {
        {AV_PIX_FMT_GBRP, AVCOL_RANGE_JPEG, Color::Black(Color::Transparent), 0, 0, 0},
        {AV_PIX_FMT_GBRP, AVCOL_RANGE_JPEG, Color{255, 0, 0, Color::Opaque}, 0, 0, 255},
        {AV_PIX_FMT_GBRP, AVCOL_RANGE_MPEG, Color{255, 128, 0, Color::Opaque}, 126, 16, 235},
        {AV_PIX_FMT_GBRP10LE, AVCOL_RANGE_JPEG, Color{0, 255, 51, Color::Opaque}, 1023, 205, 0},
        {AV_PIX_FMT_GBRP12LE, AVCOL_RANGE_MPEG, Color::Black(Color::Opaque), 256, 256, 256},
    };
    for (const GbrFillCase& c : cases) {
        SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.format)) + " " + std::to_string(c.range));
        const auto picture = DataVideoFF::Create(c.format, Geometry(3, 5, c.range), nullptr);
        picture->Fill(c.color);
        ExpectPlane(*picture, 0, c.g);
        ExpectPlane(*picture, 1, c.b);
        ExpectPlane(*picture, 2, c.r);
    }
}

TEST(DataVideoFFTest, CreateInACallersBuffer) {
    // With an alignment of 1 the rows are packed without padding: 3 * 5 = 15 luma bytes and 2 * 3
    // = 6 for each chroma plane, 27 in total. The plane offsets checked below follow from this.
    const int size = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, 3, 5, 1);
    const AVBufferRefPtr owner(av_buffer_allocz(static_cast<std::size_t>(size)));
    AVBufferRef* buffer = owner.get();
    ASSERT_NE(buffer, nullptr);
    {
        const auto picture = DataVideoFF::Create(AV_PIX_FMT_YUV420P, Geometry(3, 5), buffer);
        EXPECT_EQ(picture->GetPlaneData(0), buffer->data);
        EXPECT_EQ(picture->GetLineSize(0), 3);
        EXPECT_EQ(picture->GetPlaneData(1), buffer->data + 15);
        EXPECT_EQ(picture->GetPlaneData(2), buffer->data + 15 + 6);
        // A 4x5 picture needs 20 + 6 + 6 = 32 bytes, more than the 27 in the buffer, so it must be
        // refused instead of writing past the end.
        EXPECT_THROW(DataVideoFF::Create(AV_PIX_FMT_YUV420P, Geometry(4, 5), buffer), Exception);
    }
    // The picture took a reference of its own and has dropped it, and the refused call left none
    // behind, so only the caller's is left.
    EXPECT_EQ(av_buffer_get_ref_count(buffer), 1);
}

TEST(DataVideoFFTest, CloneDeepOrShared) {
    const auto original =
        DataVideoFF::Create(AV_PIX_FMT_YUV420P10LE, Geometry(5, 3, AVCOL_RANGE_MPEG), nullptr);
    original->Fill(Color::Black(Color::Opaque));
    original->SetTime(1000);
    original->SetDuration(40000);

    // False asks for a copy of the samples, true for another reference to the same ones. Times and
    // frame info must carry over in both cases.
    const auto deep = original->Clone(false);
    const auto shared = original->Clone(true);
    EXPECT_NE(deep->GetPlaneData(0), original->GetPlaneData(0));
    EXPECT_EQ(shared->GetPlaneData(0), original->GetPlaneData(0));
    for (const auto& copy : {deep, shared}) {
        EXPECT_EQ(copy->GetTime(), 1000);
        EXPECT_EQ(copy->GetDuration(), 40000);
        EXPECT_EQ(copy->GetFrameInfo(), original->GetFrameInfo());
        ExpectPlane(*copy, 0, 64);
    }
    // Painting the deep copy leaves the original alone; a write to the shared one makes it private.
    deep->Fill(Color{255, 255, 255, Color::Opaque});
    ExpectPlane(*original, 0, 64);
    // Asking for a writable pointer is what separates the shared clone, so a pointer obtained
    // earlier from GetPlaneData may no longer belong to this picture afterwards.
    shared->GetWritablePlaneData(0)[0] = 0x12;
    EXPECT_NE(shared->GetPlaneData(0), original->GetPlaneData(0));
    ExpectPlane(*original, 0, 64);
    EXPECT_EQ(SampleAt(*shared, 0, 0, 0), 0x12);
}

TEST(DataVideoFFTest, WrapReferencesWithoutCopying) {
    const AVFramePtr owner(av_frame_alloc());
    AVFrame* frame = owner.get();
    ASSERT_NE(frame, nullptr);
    frame->format = AV_PIX_FMT_GRAY8;
    frame->width = 4;
    frame->height = 2;
    // FFmpeg works out the buffer size from the format, width and height, so these must be set
    // first.
    ASSERT_EQ(av_frame_get_buffer(frame, 0), 0);
    {
        const auto picture = DataVideoFF::Wrap(frame, Geometry(4, 2), 500, 40000);
        EXPECT_EQ(picture->GetPlaneData(0), frame->data[0]);
        EXPECT_EQ(picture->GetTime(), 500);
        EXPECT_EQ(picture->GetDuration(), 40000);
        // One reference is the caller's frame and the other the picture's, which keeps the samples
        // alive independently of the frame.
        EXPECT_EQ(av_buffer_get_ref_count(frame->buf[0]), 2);
        // The declared size must match the frame's own: a width of 5 on a frame 4 wide would read
        // beyond the visible samples.
        EXPECT_THROW(DataVideoFF::Wrap(frame, Geometry(5, 2), 0, 0), Exception);
    }
    // The wrapped picture is gone, and the refused attempt has not kept a reference either.
    EXPECT_EQ(av_buffer_get_ref_count(frame->buf[0]), 1);
    // Only the label changes and the buffer stays as it was, which is enough because Wrap decides
    // by the frame's format. A null frame is refused in the same way.
    frame->format = AV_PIX_FMT_RGB24;
    EXPECT_THROW(DataVideoFF::Wrap(frame, Geometry(4, 2), 0, 0), Exception);
    EXPECT_THROW(DataVideoFF::Wrap(nullptr, Geometry(4, 2), 0, 0), Exception);
}

}  // namespace
}  // namespace Quillo::Proc
