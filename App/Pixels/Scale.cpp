#include "App/Pixels/Scale.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "App/Image/ImageError.h"
#include "App/Pixels/AreaAverage.h"
#include "App/Pixels/PreShrink.h"
#include "App/System/OrderedWork.h"
#include "App/System/Resources.h"

namespace Tessellix::Pixels {
namespace {

struct SwsContextFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextFree>;

SwsContextPtr CreateScaler(uint32_t srcWidth, uint32_t srcHeight, uint32_t dstWidth, uint32_t dstHeight,
                           AVPixelFormat format, unsigned threads) {
    const bool shrinking = dstWidth < srcWidth || dstHeight < srcHeight;
    SwsContextPtr context(sws_alloc_context());
    if (!context) {
        throw Image::ImageError("out of memory for the scaler");
    }
    const int flags = (shrinking ? SWS_AREA : SWS_BICUBIC) | SWS_ACCURATE_RND;
    SwsContext* c = context.get();
    const bool set =
        av_opt_set_int(c, "srcw", srcWidth, 0) >= 0 && av_opt_set_int(c, "srch", srcHeight, 0) >= 0 &&
        av_opt_set_int(c, "dstw", dstWidth, 0) >= 0 && av_opt_set_int(c, "dsth", dstHeight, 0) >= 0 &&
        av_opt_set_int(c, "src_format", format, 0) >= 0 && av_opt_set_int(c, "dst_format", format, 0) >= 0 &&
        av_opt_set_int(c, "sws_flags", flags, 0) >= 0 && av_opt_set_int(c, "threads", threads, 0) >= 0;
    if (!set || sws_init_context(c, nullptr, nullptr) < 0) {
        throw Image::ImageError("the scaler refuses " + std::to_string(srcWidth) + "x" +
                                std::to_string(srcHeight) + " to " + std::to_string(dstWidth) + "x" +
                                std::to_string(dstHeight));
    }
    return context;
}

// libswscale's vector code reads and writes a little past the end of a row. A plane that another
// owns may end where its memory does, so the last row of every slice goes to the scaler from a
// padded copy; the scaler writes into rows padded to whole vectors, with a spare row.
constexpr std::size_t kRowPadding = 256;

std::size_t PaddedStride(std::size_t rowBytes) {
    return (rowBytes + 63) / 64 * 64 + 64;
}

// Hands rows [0, rows) of a plane (`rowBytes` used of each, `stride` apart) to the scaler as the
// slice that starts at `sliceY`; returns the output rows that the scaler wrote.
int Feed(SwsContext* scaler, const uint8_t* data, std::ptrdiff_t stride, std::size_t rowBytes,
         uint32_t sliceY, uint32_t rows, uint8_t* const outPlanes[4], const int outStrides[4],
         std::vector<uint8_t>& spare) {
    int written = 0;
    if (rows > 1) {
        const uint8_t* const planes[4] = {data, nullptr, nullptr, nullptr};
        const int strides[4] = {static_cast<int>(stride), 0, 0, 0};
        const int done = sws_scale(scaler, planes, strides, static_cast<int>(sliceY),
                                   static_cast<int>(rows - 1), outPlanes, outStrides);
        if (done < 0) {
            return done;
        }
        written += done;
    }
    spare.assign(rowBytes + kRowPadding, 0);
    std::memcpy(spare.data(), data + static_cast<std::ptrdiff_t>(rows - 1) * stride, rowBytes);
    const uint8_t* const last[4] = {spare.data(), nullptr, nullptr, nullptr};
    const int lastStride[4] = {static_cast<int>(spare.size()), 0, 0, 0};
    const int done =
        sws_scale(scaler, last, lastStride, static_cast<int>(sliceY + rows - 1), 1, outPlanes, outStrides);
    return done < 0 ? done : written + done;
}

// libswscale's area filter reads a line through a null pointer when a picture comes to it in more
// than one slice (as Feed hands every picture) at a reduction beyond about 168 times, on either side,
// in every pixel format; and a side that it shrinks to one sample leaves out the first and last
// source samples (see AreaAverage.h). So libswscale shrinks by at most this many times, to sides of
// at least two, and AreaAverage does the rest: every size that libswscale made well in one go is
// made exactly as it was.
constexpr uint32_t kMaxScalerReduction = 160;
constexpr uint32_t kMinScalerSide = 2;
// libswscale scales packed RGB through YUV whose chroma it halves across an even width: an output
// two wide has one chroma sample, shrunk as a side of one.
constexpr uint32_t kMinScalerRgbWidth = 3;

// The size that libswscale scales a side `from` long to, on the way to `to`: `to` itself when it
// can, otherwise the smallest multiple of `to` (up to `from`) of at least `least` samples that it
// can, so that AreaAverage then averages whole blocks.
uint32_t ScalerSide(uint32_t from, uint32_t to, uint32_t least = kMinScalerSide) {
    if (to >= from) {
        return to;
    }
    const uint64_t most = uint64_t{to} * kMaxScalerReduction;
    const uint64_t blocks = std::max<uint64_t>((from + most - 1) / most, (least + to - 1) / to);
    return static_cast<uint32_t>(std::min<uint64_t>(from, to * blocks));
}

PixelRows Allocate(uint32_t width, uint32_t height, std::size_t pixelBytes) {
    PixelRows rows;
    rows.stride = PaddedStride(std::size_t{width} * pixelBytes);
    rows.bytes.assign(rows.stride * (std::size_t{height} + 1), 0);
    return rows;
}

// A stage of libswscale's output (pixels of `samples` samples of `sampleBytes`) averaged down to
// outWidth x outHeight, in rows as libswscale writes them.
PixelRows Average(const PixelRows& rows, uint32_t width, uint32_t height, int samples, int sampleBytes,
                  uint32_t outWidth, uint32_t outHeight) {
    return AreaAverage(rows.bytes.data(), static_cast<std::ptrdiff_t>(rows.stride), width, height, samples,
                       sampleBytes, outWidth, outHeight,
                       PaddedStride(std::size_t{outWidth} * samples * sampleBytes), 1);
}

// A plane of width x height samples of `format` (`sampleBytes` each, rows `stride` apart) scaled to
// outWidth x outHeight.
PixelRows ScaleRows(const uint8_t* data, std::ptrdiff_t stride, uint32_t width, uint32_t height,
                    int sampleBytes, AVPixelFormat format, uint32_t outWidth, uint32_t outHeight,
                    unsigned threads) {
    const uint32_t scalerWidth = ScalerSide(width, outWidth);
    const uint32_t scalerHeight = ScalerSide(height, outHeight);
    if (scalerWidth == width && scalerHeight == height) {
        return AreaAverage(data, stride, width, height, 1, sampleBytes, outWidth, outHeight,
                           PaddedStride(std::size_t{outWidth} * sampleBytes), 1);
    }
    PixelRows out = Allocate(scalerWidth, scalerHeight, sampleBytes);
    const SwsContextPtr scaler = CreateScaler(width, height, scalerWidth, scalerHeight, format, threads);
    uint8_t* const outPlanes[4] = {out.bytes.data(), nullptr, nullptr, nullptr};
    const int outStrides[4] = {static_cast<int>(out.stride), 0, 0, 0};
    std::vector<uint8_t> spare;
    if (Feed(scaler.get(), data, stride, std::size_t{width} * sampleBytes, 0, height, outPlanes, outStrides,
             spare) != static_cast<int>(scalerHeight)) {
        throw Image::ImageError("the scaler failed on a " + std::to_string(width) + "x" +
                                std::to_string(height) + " plane");
    }
    if (scalerWidth == outWidth && scalerHeight == outHeight) {
        return out;
    }
    return Average(out, scalerWidth, scalerHeight, 1, sampleBytes, outWidth, outHeight);
}

// Rows of the full-size picture converted at once: about this many bytes of RGB (a band per CPU is
// in flight), and an even number, so that each band converts exactly as the whole picture would.
constexpr std::size_t kBandBytes = 2u << 20;

constexpr uint32_t kMaxBandRows = 256;

uint32_t BandRows(uint32_t width, std::size_t pixelBytes) {
    const std::size_t rows = kBandBytes / (std::size_t{width} * pixelBytes);
    return static_cast<uint32_t>(std::clamp<std::size_t>(rows, 8, kMaxBandRows) / 2 * 2);
}

// The rows [first, first + rows) of the picture; `first` is a multiple of the vertical subsampling.
Image::YuvView Band(const Image::YuvView& picture, uint32_t first, uint32_t rows) {
    Image::YuvView band = picture;
    band.height = rows;
    for (int plane = 0; plane < picture.layout.components; ++plane) {
        const int shiftY = plane == 0 ? 0 : picture.layout.chromaShiftY;
        Image::PlaneView& view = band.planes[plane];
        view.data = picture.planes[plane].Row(first >> shiftY);
        view.height = Image::ChromaSize(rows, shiftY);
    }
    return band;
}

AVPixelFormat RgbFormat(int channels, bool deep) {
    if (channels == 1) {
        return deep ? AV_PIX_FMT_GRAY16 : AV_PIX_FMT_GRAY8;
    }
    return deep ? AV_PIX_FMT_RGB48 : AV_PIX_FMT_RGB24;
}

// Converts the rows of `crop` of the picture band by band (`convert(first, rows)`, on the workers of
// the pool the writers' strips run on, a band per worker ahead) and hands each band to
// `take(band, first)` in order from the top, on this thread: the scalers keep the rows they still
// need between calls.
void ForEachConvertedBand(const Image::YuvView& picture, const YuvToRgbConversion& conversion,
                          const CropRectangle& crop, std::size_t pixelBytes,
                          const std::function<Image::RgbImage(uint32_t, uint32_t)>& convert,
                          const std::function<void(const Image::RgbImage&, uint32_t)>& take) {
    const uint32_t alignment = 1u << picture.layout.chromaShiftY;
    const uint32_t bottom = crop.top + crop.height;
    const uint32_t start = crop.top / alignment * alignment;
    const uint32_t bandRows = BandRows(picture.width, pixelBytes);
    const std::size_t bands = (bottom - start + bandRows - 1) / bandRows;
    const auto firstRow = [&](std::size_t band) { return start + static_cast<uint32_t>(band) * bandRows; };
    System::RunInOrder<Image::RgbImage>(
        bands, conversion.threads,
        [&](std::size_t band) {
            const uint32_t first = firstRow(band);
            return convert(first, std::min(bandRows, picture.height - first));
        },
        [&](std::size_t band, Image::RgbImage& rgb) { take(rgb, firstRow(band)); }, 1);
}

// The colour of a picture with straight alpha scaled weighted by its alpha: every channel as a
// 16-bit plane, colour premultiplied by alpha for the filter and divided again after it, so colour
// under transparent pixels does not bleed into the visible ones. The picture comes in bands of rows
// from the top; each channel's scaler writes its output rows into a few rows of its own, which are
// divided into the output picture as they come, so only the output is held whole.
class AlphaWeightedScaler {
public:
    AlphaWeightedScaler(const CropRectangle& crop, uint32_t width, uint32_t height, int channels, bool deep)
        : m_crop(crop),
          m_width(width),
          m_height(height),
          m_channels(channels),
          m_deep(deep),
          m_out(width, height, channels, deep ? 16 : 8) {
        m_stageWidth = ScalerSide(crop.width, width);
        m_stageHeight = ScalerSide(crop.height, height);
        m_direct = m_stageWidth == width && m_stageHeight == height;
        const bool scales = m_stageWidth != crop.width || m_stageHeight != crop.height;
        m_stages.resize(channels);
        if (!scales) {
            // Nothing for libswscale to do: the planes are gathered whole and averaged.
            for (Stage& stage : m_stages) {
                stage.rows = Allocate(crop.width, crop.height, 2);
            }
            return;
        }
        // Output rows that one band can finish: its own share and the rows held back by the filter.
        m_ringRows = m_direct ? static_cast<uint32_t>(std::min<uint64_t>(
                                    height, (uint64_t{kMaxBandRows} + 16) * height / crop.height + 16))
                              : m_stageHeight;
        for (Stage& stage : m_stages) {
            // One thread each: a scaler fed slice by slice scales on the calling thread anyway, and
            // each thread of its own would hold buffers of its own.
            stage.scaler =
                CreateScaler(crop.width, crop.height, m_stageWidth, m_stageHeight, Image::GrayFormat(16), 1);
            stage.rows = Allocate(m_stageWidth, m_ringRows, 2);
        }
    }

    // Rows of the picture from `first` on, in order from the top (2 or 4 channels, 8 or 16 bits as
    // the output); rows outside the crop are passed over.
    void Feed(const Image::RgbImage& band, uint32_t first) {
        const uint32_t top = std::max(first, m_crop.top);
        const uint32_t end = std::min(first + band.Height(), m_crop.top + m_crop.height);
        // At most a band's rows at a time: the stages' rows hold what one band finishes.
        for (uint32_t from = top; from < end; from += kMaxBandRows) {
            FeedRows(band, first, from, std::min(end, from + kMaxBandRows));
        }
    }

    Image::RgbImage Finish() { return std::move(m_out); }

private:
    struct Stage {
        SwsContextPtr scaler;
        PixelRows rows;
    };

    // Rows [top, end) of the crop, of the band whose first row is `first`.
    void FeedRows(const Image::RgbImage& band, uint32_t first, uint32_t top, uint32_t end) {
        const uint32_t rows = end - top;
        const std::size_t stride = PaddedStride(std::size_t{m_crop.width} * 2);
        std::vector<uint8_t> planes(stride * m_channels * (std::size_t{rows} + 1));
        const auto plane = [&](int c, uint32_t y) {
            return reinterpret_cast<uint16_t*>(planes.data() +
                                               (static_cast<std::size_t>(c) * (rows + 1) + y) * stride);
        };
        for (uint32_t y = 0; y < rows; ++y) {
            const uint32_t source = top + y - first;
            for (uint32_t x = 0; x < m_crop.width; ++x) {
                const std::size_t at = std::size_t{m_crop.left + x} * m_channels;
                const auto sample = [&](int c) -> uint32_t {
                    return m_deep ? band.Row16(source)[at + c] : uint32_t{band.Row(source)[at + c]} * 257u;
                };
                const uint32_t alpha = sample(m_channels - 1);
                plane(m_channels - 1, y)[x] = uint16_t(alpha);
                for (int c = 0; c + 1 < m_channels; ++c) {
                    plane(c, y)[x] = uint16_t((uint64_t{sample(c)} * alpha + 32767) / 65535);
                }
            }
        }
        const uint32_t sliceY = top - m_crop.top;
        if (!m_stages[0].scaler) {
            for (int c = 0; c < m_channels; ++c) {
                for (uint32_t y = 0; y < rows; ++y) {
                    std::memcpy(m_stages[c].rows.bytes.data() + (sliceY + y) * m_stages[c].rows.stride,
                                plane(c, y), std::size_t{m_crop.width} * 2);
                }
            }
            if (sliceY + rows == m_crop.height) {
                for (Stage& stage : m_stages) {
                    stage.rows = Average(stage.rows, m_crop.width, m_crop.height, 1, 2, m_width, m_height);
                }
                Divide(0, m_height, 0);
            }
            return;
        }
        int written = -1;
        for (int c = 0; c < m_channels; ++c) {
            Stage& stage = m_stages[c];
            // The scaler writes output row r at its rows' row r - m_done (all of them when it is
            // not the output's size, and rows are averaged at the end).
            const uint32_t base = m_direct ? m_done : 0;
            uint8_t* const outPlanes[4] = {
                reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(stage.rows.bytes.data()) -
                                           uintptr_t{base} * stage.rows.stride),
                nullptr, nullptr, nullptr};
            const int outStrides[4] = {static_cast<int>(stage.rows.stride), 0, 0, 0};
            const uint8_t* const in[4] = {reinterpret_cast<const uint8_t*>(plane(c, 0)), nullptr, nullptr,
                                          nullptr};
            const int inStrides[4] = {static_cast<int>(stride), 0, 0, 0};
            const int done = sws_scale(stage.scaler.get(), in, inStrides, static_cast<int>(sliceY),
                                       static_cast<int>(rows), outPlanes, outStrides);
            if (done < 0 || (written >= 0 && done != written) ||
                (m_direct && uint64_t{m_done} + done > m_done + uint64_t{m_ringRows})) {
                throw Image::ImageError("the scaler failed on a " + std::to_string(m_crop.width) + "x" +
                                        std::to_string(m_crop.height) + " picture with alpha");
            }
            written = done;
        }
        if (m_direct) {
            Divide(m_done, m_done + static_cast<uint32_t>(written), m_done);
            m_done += static_cast<uint32_t>(written);
        } else if (sliceY + rows == m_crop.height) {
            for (Stage& stage : m_stages) {
                stage.rows = Average(stage.rows, m_stageWidth, m_stageHeight, 1, 2, m_width, m_height);
            }
            Divide(0, m_height, 0);
        }
    }

    // Output rows [first, end), held at the stages' rows from `row0`, divided by their alpha into the
    // output.
    void Divide(uint32_t first, uint32_t end, uint32_t row0) {
        for (uint32_t y = first; y < end; ++y) {
            const auto row = [&](int c) {
                return reinterpret_cast<const uint16_t*>(m_stages[c].rows.bytes.data() +
                                                         (y - row0) * m_stages[c].rows.stride);
            };
            for (uint32_t x = 0; x < m_width; ++x) {
                const uint32_t alpha = row(m_channels - 1)[x];
                for (int c = 0; c < m_channels; ++c) {
                    uint32_t value = alpha;
                    if (c + 1 < m_channels) {
                        value = alpha == 0 ? 0
                                           : uint32_t(std::min<uint64_t>(
                                                 65535, (uint64_t{row(c)[x]} * 65535 + alpha / 2) / alpha));
                    }
                    const std::size_t at = std::size_t{x} * m_channels + c;
                    if (m_deep) {
                        m_out.Row16(y)[at] = uint16_t(value);
                    } else {
                        m_out.Row(y)[at] = uint8_t((value + 128) / 257);
                    }
                }
            }
        }
    }

    CropRectangle m_crop;
    uint32_t m_width, m_height;
    int m_channels;
    bool m_deep;
    Image::RgbImage m_out;
    uint32_t m_stageWidth = 0, m_stageHeight = 0;
    bool m_direct = false;    // libswscale gives the output size itself
    uint32_t m_ringRows = 0;  // rows of each stage
    uint32_t m_done = 0;      // output rows divided
    std::vector<Stage> m_stages;
};

}  // namespace

ScaledPicture ScalePicture(const Image::YuvView& picture, const CropRectangle& crop, uint32_t width,
                           uint32_t height, unsigned threads) {
    if (width == 0 || height == 0 || crop.width == 0 || crop.height == 0 ||
        uint64_t{crop.left} + crop.width > picture.width ||
        uint64_t{crop.top} + crop.height > picture.height) {
        throw Image::ImageError("invalid scaling of a " + std::to_string(picture.width) + "x" +
                                std::to_string(picture.height) + " picture");
    }
    ScaledPicture scaled;
    scaled.view.layout = picture.layout;
    scaled.view.width = width;
    scaled.view.height = height;
    const int bytes = picture.layout.BytesPerSample();
    const AVPixelFormat format = Image::GrayFormat(picture.layout.bitDepth);
    for (int plane = 0; plane < picture.layout.components; ++plane) {
        const int shiftX = plane == 0 ? 0 : picture.layout.chromaShiftX;
        const int shiftY = plane == 0 ? 0 : picture.layout.chromaShiftY;
        const Image::PlaneView& source = picture.planes[plane];
        // The chroma samples that cover the cropped luma samples.
        const uint32_t left = crop.left >> shiftX;
        const uint32_t top = crop.top >> shiftY;
        const uint32_t sourceWidth = Image::ChromaSize(crop.left + crop.width, shiftX) - left;
        const uint32_t sourceHeight = Image::ChromaSize(crop.top + crop.height, shiftY) - top;
        const uint32_t outWidth = Image::ChromaSize(width, shiftX);
        const uint32_t outHeight = Image::ChromaSize(height, shiftY);
        PixelRows out = ScaleRows(source.Row(top) + std::size_t{left} * bytes, source.stride, sourceWidth,
                                  sourceHeight, bytes, format, outWidth, outHeight, threads);
        scaled.planes[plane] = std::move(out.bytes);
        scaled.view.planes[plane] = Image::PlaneView{
            scaled.planes[plane].data(), static_cast<std::ptrdiff_t>(out.stride), outWidth, outHeight};
    }
    return scaled;
}

namespace {

// `crop` of the picture converted to RGB and scaled to width x height.
Image::RgbImage ConvertAndScaleCrop(const Image::YuvView& picture, const YuvToRgbConversion& conversion,
                                    const CropRectangle& crop, uint32_t width, uint32_t height) {
    const int channels = picture.layout.components == 1 ? 1 : 3;
    const bool deep = picture.layout.bitDepth > 8;
    Image::RgbImage scaled(width, height, channels, deep ? 16 : 8);
    // Slices go to the scaler in order from the top, on this thread (libswscale keeps the rows it
    // still needs between calls), while the bands below are being converted on the others.
    // The bands go to libswscale; what it cannot make well is averaged from its output, channel by
    // channel.
    const AVPixelFormat format = RgbFormat(channels, deep);
    const uint32_t stageWidth =
        ScalerSide(crop.width, width, channels == 1 ? kMinScalerSide : kMinScalerRgbWidth);
    const uint32_t stageHeight = ScalerSide(crop.height, height);
    const SwsContextPtr scaler = CreateScaler(crop.width, crop.height, stageWidth, stageHeight, format, 1);
    const std::size_t pixelBytes = scaled.PixelBytes();
    PixelRows out = Allocate(stageWidth, stageHeight, pixelBytes);
    uint8_t* const outPlanes[4] = {out.bytes.data(), nullptr, nullptr, nullptr};
    const int outStrides[4] = {static_cast<int>(out.stride), 0, 0, 0};
    std::vector<uint8_t> spare;
    const uint32_t bottom = crop.top + crop.height;
    YuvToRgbConversion oneThread = conversion;
    oneThread.threads = 1;
    ForEachConvertedBand(
        picture, conversion, crop, static_cast<std::size_t>(channels) * (deep ? 2 : 1),
        [&picture, &oneThread](uint32_t first, uint32_t rows) {
            return ConvertToRgb(Band(picture, first, rows), oneThread);
        },
        [&](const Image::RgbImage& band, uint32_t first) {
            const uint32_t sliceTop = std::max(first, crop.top);
            const uint32_t sliceEnd = std::min(first + band.Height(), bottom);
            if (Feed(scaler.get(), band.Row(sliceTop - first) + crop.left * band.PixelBytes(),
                     static_cast<std::ptrdiff_t>(band.RowBytes()), crop.width * band.PixelBytes(),
                     sliceTop - crop.top, sliceEnd - sliceTop, outPlanes, outStrides, spare) < 0) {
                throw Image::ImageError("the scaler failed on a " + std::to_string(crop.width) + "x" +
                                        std::to_string(crop.height) + " picture");
            }
        });
    if (stageWidth != width || stageHeight != height) {
        out = Average(out, stageWidth, stageHeight, channels, deep ? 2 : 1, width, height);
    }
    for (uint32_t y = 0; y < height; ++y) {
        std::memcpy(scaled.Row(y), out.bytes.data() + y * out.stride, scaled.RowBytes());
    }
    return scaled;
}

}  // namespace

ScaledRgb ConvertAndScale(const Image::YuvView& picture, const YuvToRgbConversion& conversion,
                          const std::vector<Image::DisplayTransform>& transforms,
                          const ScaleRequest& request) {
    Image::CheckPlanes(picture);
    const ScalePlan plan = PlanScaledOutput(picture.width, picture.height, transforms, request);
    ScaledRgb scaled;
    scaled.transforms = plan.turns;
    scaled.crop = plan.crop;
    const PreShrinkSize first =
        request.preview ? PreShrinkSizeFor(plan.crop, plan.scaledWidth, plan.scaledHeight) : PreShrinkSize{};
    if (first.width == 0) {
        scaled.picture =
            ConvertAndScaleCrop(picture, conversion, plan.crop, plan.scaledWidth, plan.scaledHeight);
        return scaled;
    }
    const Image::YuvImage shrunk = PreShrink(picture, plan.crop, first.width, first.height);
    scaled.picture = ConvertAndScaleCrop(shrunk.View(), conversion, {0, 0, shrunk.width, shrunk.height},
                                         plan.scaledWidth, plan.scaledHeight);
    return scaled;
}

ScaledOutput ScaleForOutput(const Image::YuvView& picture,
                            const std::vector<Image::DisplayTransform>& transforms,
                            const ScaleRequest& request, unsigned threads) {
    const ScalePlan plan = PlanScaledOutput(picture.width, picture.height, transforms, request);
    ScaledOutput output;
    output.picture = ScalePicture(picture, plan.crop, plan.scaledWidth, plan.scaledHeight, threads);
    output.transforms = plan.turns;
    return output;
}

Image::RgbImage ScaleWithAlpha(const Image::RgbImage& picture, const CropRectangle& crop, uint32_t width,
                               uint32_t height, unsigned threads) {
    const int channels = picture.Channels();
    if ((channels != 2 && channels != 4) || crop.width == 0 || crop.height == 0 ||
        uint64_t{crop.left} + crop.width > picture.Width() ||
        uint64_t{crop.top} + crop.height > picture.Height()) {
        throw Image::ImageError("invalid scaling of a " + std::to_string(picture.Width()) + "x" +
                                std::to_string(picture.Height()) + " picture with alpha");
    }
    static_cast<void>(threads);  // the scalers are fed slice by slice, on this thread
    AlphaWeightedScaler scaler(crop, width, height, channels, picture.BitDepth() > 8);
    scaler.Feed(picture, 0);
    return scaler.Finish();
}

ScaledRgb ConvertAndScaleWithAlpha(const Image::YuvView& picture, const YuvToRgbConversion& conversion,
                                   const AlphaAttacher& alpha,
                                   const std::vector<Image::DisplayTransform>& transforms,
                                   const ScaleRequest& request) {
    Image::CheckPlanes(picture);
    const ScalePlan plan = PlanScaledOutput(picture.width, picture.height, transforms, request);
    const int channels = (picture.layout.components == 1 ? 1 : 3) + 1;
    const int colourDepth = picture.layout.bitDepth > 8 ? 16 : alpha.ColourDepth();
    AlphaWeightedScaler scaler(plan.crop, plan.scaledWidth, plan.scaledHeight, channels,
                               alpha.OutputDepth() > 8);
    YuvToRgbConversion oneThread = conversion;
    oneThread.threads = 1;
    ForEachConvertedBand(
        picture, conversion, plan.crop, static_cast<std::size_t>(channels) * (colourDepth / 8),
        [&picture, &oneThread, &alpha, channels](uint32_t first, uint32_t rows) {
            const Image::RgbImage colour =
                ConvertToRgb(Band(picture, first, rows), oneThread, alpha.ColourDepth());
            Image::RgbImage band(colour.Width(), rows, channels, alpha.OutputDepth());
            alpha.Attach(colour, first, nullptr, first, first + rows, band, first);
            return band;
        },
        [&](const Image::RgbImage& band, uint32_t first) { scaler.Feed(band, first); });
    ScaledRgb scaled;
    scaled.picture = scaler.Finish();
    scaled.transforms = plan.turns;
    scaled.crop = plan.crop;
    return scaled;
}

}  // namespace Tessellix::Pixels
