#include "App/Pixels/Scale.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <future>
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
#include "App/System/Resources.h"
#include "App/System/WorkerThreads.h"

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

uint32_t BandRows(uint32_t width, std::size_t pixelBytes) {
    const std::size_t rows = kBandBytes / (std::size_t{width} * pixelBytes);
    return static_cast<uint32_t>(std::clamp<std::size_t>(rows, 8, 256) / 2 * 2);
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
    const uint32_t alignment = 1u << picture.layout.chromaShiftY;
    const uint32_t bottom = crop.top + crop.height;
    const uint32_t start = crop.top / alignment * alignment;
    YuvToRgbConversion oneThread = conversion;
    oneThread.threads = 1;
    const uint32_t bandRows = BandRows(picture.width, static_cast<std::size_t>(channels) * (deep ? 2 : 1));
    const unsigned ahead =
        std::max(1u, conversion.threads != 0 ? conversion.threads : System::AvailableCpus());
    std::deque<std::future<Image::RgbImage>> converting;
    uint32_t next = start;  // the first row of the next band to convert
    auto convertMore = [&] {
        while (next < bottom && converting.size() < ahead) {
            const uint32_t rows = std::min(bandRows, picture.height - next);
            converting.push_back(System::AsyncOrDeferred([&picture, &oneThread, next, rows] {
                return ConvertToRgb(Band(picture, next, rows), oneThread);
            }));
            next += rows;
        }
    };
    convertMore();
    for (uint32_t first = start; first < bottom; first += bandRows) {
        const uint32_t rows = std::min(bandRows, picture.height - first);
        const Image::RgbImage band = converting.front().get();
        converting.pop_front();
        convertMore();
        const uint32_t sliceTop = std::max(first, crop.top);
        const uint32_t sliceEnd = std::min(first + rows, bottom);
        if (Feed(scaler.get(), band.Row(sliceTop - first) + crop.left * band.PixelBytes(),
                 static_cast<std::ptrdiff_t>(band.RowBytes()), crop.width * band.PixelBytes(),
                 sliceTop - crop.top, sliceEnd - sliceTop, outPlanes, outStrides, spare) < 0) {
            throw Image::ImageError("the scaler failed on a " + std::to_string(crop.width) + "x" +
                                    std::to_string(crop.height) + " picture");
        }
    }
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
    const bool deep = picture.BitDepth() > 8;
    const auto sample = [&](uint32_t x, uint32_t y, int c) -> uint32_t {
        const std::size_t at = std::size_t{x} * channels + c;
        return deep ? picture.Row16(y)[at] : uint32_t{picture.Row(y)[at]} * 257u;
    };
    // Every channel as a 16-bit plane of the crop, colour premultiplied by alpha.
    Image::YuvLayout layout;
    layout.components = 1;
    layout.bitDepth = 16;
    layout.fullRange = true;
    const std::size_t stride = std::size_t{crop.width} * 2;
    std::vector<std::vector<uint16_t>> planes(channels,
                                              std::vector<uint16_t>(std::size_t{crop.width} * crop.height));
    for (uint32_t y = 0; y < crop.height; ++y) {
        for (uint32_t x = 0; x < crop.width; ++x) {
            const std::size_t at = std::size_t{y} * crop.width + x;
            const uint32_t alpha = sample(crop.left + x, crop.top + y, channels - 1);
            planes[channels - 1][at] = uint16_t(alpha);
            for (int c = 0; c + 1 < channels; ++c) {
                planes[c][at] =
                    uint16_t((uint64_t{sample(crop.left + x, crop.top + y, c)} * alpha + 32767) / 65535);
            }
        }
    }
    std::vector<ScaledPicture> scaled;
    for (int c = 0; c < channels; ++c) {
        Image::YuvView view;
        view.layout = layout;
        view.width = crop.width;
        view.height = crop.height;
        view.planes[0] = Image::PlaneView{reinterpret_cast<const uint8_t*>(planes[c].data()),
                                          static_cast<std::ptrdiff_t>(stride), crop.width, crop.height};
        scaled.push_back(
            ScalePicture(view, CropRectangle{0, 0, crop.width, crop.height}, width, height, threads));
    }
    Image::RgbImage out(width, height, channels, picture.BitDepth() > 8 ? 16 : 8);
    for (uint32_t y = 0; y < height; ++y) {
        const auto row = [&](int c) {
            return reinterpret_cast<const uint16_t*>(scaled[c].view.planes[0].Row(y));
        };
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t alpha = row(channels - 1)[x];
            for (int c = 0; c < channels; ++c) {
                uint32_t value = alpha;
                if (c + 1 < channels) {
                    value = alpha == 0 ? 0
                                       : uint32_t(std::min<uint64_t>(
                                             65535, (uint64_t{row(c)[x]} * 65535 + alpha / 2) / alpha));
                }
                const std::size_t at = std::size_t{x} * channels + c;
                if (deep) {
                    out.Row16(y)[at] = uint16_t(value);
                } else {
                    out.Row(y)[at] = uint8_t((value + 128) / 257);
                }
            }
        }
    }
    return out;
}

}  // namespace Tessellix::Pixels
