/*
 * Builds one picture out of decoded layers, working plane by plane on their raw samples without
 * going through RGB. ComposeOverlayLayers requires one shared format, paints the canvas with the
 * fill colour turned into samples, then takes the layers in order: opaque ones are copied row by
 * row, ones with alpha are blended. A canvas alpha held as doubles, one per luma sample, runs
 * alongside; blending reads it, and it changes only after a layer's last plane. It becomes a
 * picture of its own only when the fill is not opaque. The two short functions at the end run the
 * same composition and keep one half of its result.
 */
#include "App/Decode/ComposeOverlay.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "App/Image/H273.h"
#include "App/Image/YuvView.h"
#include "App/Pixels/YuvToRgb.h"

namespace Tessellix::Decode {
namespace {

using Quillo::Proc::IDataVideo;

// The canvas's sample values of the fill colour, per plane.
std::vector<uint32_t> FillSamples(const Heif::CodedImage& image, const Image::YuvLayout& layout,
                                  AVColorSpace streamMatrix) {
    const Pixels::YuvToRgbConversion conversion =
        Pixels::ResolveConversion(image.colour, layout, streamMatrix);
    const double r = image.overlay.fill[0] / 65535.0;
    const double g = image.overlay.fill[1] / 65535.0;
    const double b = image.overlay.fill[2] / 65535.0;
    const int depth = layout.bitDepth;
    const double max = double((1u << depth) - 1);
    // Limited range puts black at 16 and white at 235 in 8 bits, scaled by a power of two for
    // deeper samples: white at 10 bits is (16 + 219) * 4 = 940, against 1023 in full range.
    auto luma = [&](double value) {
        return conversion.fullRange ? value * max : (16.0 + 219.0 * value) * double(1u << (depth - 8));
    };
    auto chroma = [&](double value) {  // value in [-0.5, 0.5]
        const double mid = double(1u << (depth - 1));
        // In full range at 8 bits the value 0.5 gives 128 + 127.5 = 255.5, which rounds to 256;
        // the clamp at the end of the function brings it back to 255. Limited range ends at 128 +
        // 112 = 240.
        return conversion.fullRange ? mid + value * max : mid + 224.0 * value * double(1u << (depth - 8));
    };
    double planes[3];
    if (conversion.matrix == Image::H273::kMatrixIdentity) {
        // With the identity matrix the planes hold G, B and R in this order, and all three are
        // scaled like luma because none of them is signed.
        planes[0] = luma(g);
        planes[1] = luma(b);
        planes[2] = luma(r);
    } else {
        const Pixels::LumaWeights weights = Pixels::LumaWeightsOf(conversion.matrix);
        // Green gets the weight that red and blue leave, so the weights sum to 1 and a grey fill
        // (r = g = b) has y equal to r and both chroma values at zero.
        const double y = weights.kr * r + (1 - weights.kr - weights.kb) * g + weights.kb * b;
        // A canvas of one component takes the plain mean of the channels instead of the weighted
        // sum; the two chroma values computed below are then ignored by the caller, which fills
        // only layout.components planes.
        planes[0] = luma(layout.components == 1 ? (r + g + b) / 3 : y);
        // The divisors bring the differences into [-0.5, 0.5]: pure blue has y = kb, so (1 - kb) /
        // (2 * (1 - kb)) = 0.5.
        planes[1] = chroma((b - y) / (2 * (1 - weights.kb)));
        planes[2] = chroma((r - y) / (2 * (1 - weights.kr)));
    }
    std::vector<uint32_t> samples;
    for (const double value : planes) {
        samples.push_back(static_cast<uint32_t>(std::clamp(std::lround(value), 0l, long(max))));
    }
    return samples;
}

// Rows are addressed one by one through the line size, which counts bytes and may exceed the
// visible width. memset writes bytes, so it only serves one-byte samples; wider ones are filled as
// 16-bit values.
void FillPlane(IDataVideo& canvas, int plane, uint32_t value) {
    uint8_t* data = canvas.GetWritablePlaneData(plane);
    const int width = canvas.GetPlaneWidth(plane);
    for (int y = 0; y < canvas.GetPlaneHeight(plane); ++y) {
        uint8_t* row = data + std::ptrdiff_t(y) * canvas.GetLineSize(plane);
        if (canvas.GetBytesPerSample() == 1) {
            std::memset(row, static_cast<int>(value), static_cast<std::size_t>(width));
        } else {
            std::fill_n(reinterpret_cast<uint16_t*>(row), width, static_cast<uint16_t>(value));
        }
    }
}

// Copies the part of `layer`'s plane that falls on the canvas at (x, y), which may be negative.
void PlacePlane(IDataVideo& canvas, const IDataVideo& layer, int plane, int64_t x, int64_t y) {
    const int64_t canvasWidth = canvas.GetPlaneWidth(plane);
    const int64_t canvasHeight = canvas.GetPlaneHeight(plane);
    // The rectangle is in canvas samples, computed in 64 bits so that offset plus size cannot
    // overflow. A layer 100 wide at x = -30 on a canvas 50 wide gives left = 0 and right = min(50,
    // 70) = 50, and its first copied column is left - x = 30.
    const int64_t left = std::max<int64_t>(0, x);
    const int64_t top = std::max<int64_t>(0, y);
    const int64_t right = std::min<int64_t>(canvasWidth, x + layer.GetPlaneWidth(plane));
    const int64_t bottom = std::min<int64_t>(canvasHeight, y + layer.GetPlaneHeight(plane));
    // A layer wholly outside the canvas ends here; otherwise a negative width would turn into a
    // huge size in the memcpy below.
    if (left >= right || top >= bottom) {
        return;
    }
    // The canvas's sample size is applied to the layer as well, which holds because the caller has
    // already required equal pixel formats.
    const int bytes = canvas.GetBytesPerSample();
    uint8_t* target = canvas.GetWritablePlaneData(plane);
    const uint8_t* source = layer.GetPlaneData(plane);
    for (int64_t row = top; row < bottom; ++row) {
        std::memcpy(target + row * canvas.GetLineSize(plane) + left * bytes,
                    source + (row - y) * layer.GetLineSize(plane) + (left - x) * bytes,
                    static_cast<std::size_t>((right - left) * bytes));
    }
}

// Alpha in [0, 1] for each luma sample of a layer of `width` x `height`: the alpha picture's luma
// brought from its range, each sample taking the alpha sample that covers it.
std::vector<double> LayerAlpha(const IDataVideo& alpha, uint32_t width, uint32_t height) {
    const Image::YuvLayout layout = Image::LayoutOf(alpha.GetPixelFormat(), alpha.GetFrameInfo().colorRange);
    const int depth = layout.bitDepth;
    // The alpha picture's own range decides which samples mean 0 and 1: 0 and 255 for full range
    // at 8 bits, 16 and 235 for limited range. Samples beyond these ends are clamped below.
    const double low = layout.fullRange ? 0.0 : double(16u << (depth - 8));
    const double range = layout.fullRange ? double((1u << depth) - 1) : 219.0 * double(1u << (depth - 8));
    const auto alphaWidth = static_cast<uint64_t>(alpha.GetPlaneWidth(0));
    const auto alphaHeight = static_cast<uint64_t>(alpha.GetPlaneHeight(0));
    std::vector<double> values(std::size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        // The alpha picture may differ in size from the layer, so rows and columns are scaled with
        // integer division. With 4 layer rows over 2 alpha rows, rows 0 and 1 read alpha row 0,
        // and rows 2 and 3 read row 1. The result stays below alphaHeight because y is below
        // height, and the product is taken in 64 bits.
        const uint8_t* row =
            alpha.GetPlaneData(0) + std::ptrdiff_t(y * alphaHeight / height) * alpha.GetLineSize(0);
        for (uint32_t x = 0; x < width; ++x) {
            const uint64_t column = x * alphaWidth / width;
            const double sample = alpha.GetBytesPerSample() == 1
                                      ? double(row[column])
                                      : double(reinterpret_cast<const uint16_t*>(row)[column]);
            values[std::size_t(y) * width + x] = std::clamp((sample - low) / range, 0.0, 1.0);
        }
    }
    return values;
}

// The mean of `values` (rows of `width`) over the luma samples that the subsampled sample (x, y)
// covers, within `width` x `height`.
double CoveredMean(const std::vector<double>& values, int64_t width, int64_t height, int64_t x, int64_t y,
                   int shiftX, int shiftY) {
    double sum = 0;
    int count = 0;
    // With both shifts at 1, sample (2, 0) averages columns 4 and 5 of rows 0 and 1. If the
    // picture is only 5 wide, column 5 is cut off and the mean is taken over the two samples left.
    // With both shifts at 0 the result is the value at (x, y) itself.
    for (int64_t j = y << shiftY; j < std::min(height, (y + 1) << shiftY); ++j) {
        for (int64_t i = x << shiftX; i < std::min(width, (x + 1) << shiftX); ++i) {
            sum += values[std::size_t(j * width + i)];
            ++count;
        }
    }
    // A sample that covers nothing counts as opaque, which also avoids dividing by zero.
    return count == 0 ? 1.0 : sum / count;
}

// Everything about one plane of one layer that BlendPlane cannot read from the pictures. In 10-bit
// limited range, level is 64 for luma and 512 for chroma, and max is 1023: the highest storable
// code, not nominal white.
struct BlendPlaneArguments {
    int plane = 0;
    int64_t x = 0, y = 0;  // the layer's offset in the plane's samples
    int shiftX = 0, shiftY = 0;
    double level = 0;  // the sample value of zero colour: black for luma, mid for chroma
    double max = 255;
    bool premultiplied = false;
};

// Blends the part of `layer`'s plane that falls on the canvas over it, with the layer's alpha
// `layerAlpha` (its luma size) and the canvas's alpha so far `canvasAlpha` (the canvas's luma size).
void BlendPlane(IDataVideo& canvas, const IDataVideo& layer, const std::vector<double>& layerAlpha,
                const std::vector<double>& canvasAlpha, const BlendPlaneArguments& args) {
    const int plane = args.plane;
    const int64_t left = std::max<int64_t>(0, args.x);
    const int64_t top = std::max<int64_t>(0, args.y);
    const int64_t right = std::min<int64_t>(canvas.GetPlaneWidth(plane), args.x + layer.GetPlaneWidth(plane));
    const int64_t bottom =
        std::min<int64_t>(canvas.GetPlaneHeight(plane), args.y + layer.GetPlaneHeight(plane));
    // The loops below count samples of the plane, but both alpha vectors are laid out in luma
    // samples, so their lookups need the full picture sizes rather than the plane sizes.
    const int64_t layerWidth = layer.GetFrameInfo().width, layerHeight = layer.GetFrameInfo().height;
    const int64_t canvasWidth = canvas.GetFrameInfo().width, canvasHeight = canvas.GetFrameInfo().height;
    const bool wide = canvas.GetBytesPerSample() == 2;
    uint8_t* target = canvas.GetWritablePlaneData(plane);
    const uint8_t* source = layer.GetPlaneData(plane);
    for (int64_t row = top; row < bottom; ++row) {
        uint8_t* out = target + row * canvas.GetLineSize(plane);
        const uint8_t* in = source + (row - args.y) * layer.GetLineSize(plane);
        for (int64_t column = left; column < right; ++column) {
            // The layer's alpha is looked up relative to the layer's corner, the canvas's alpha at
            // the canvas position itself.
            const double a = CoveredMean(layerAlpha, layerWidth, layerHeight, column - args.x, row - args.y,
                                         args.shiftX, args.shiftY);
            const double below =
                CoveredMean(canvasAlpha, canvasWidth, canvasHeight, column, row, args.shiftX, args.shiftY);
            const int64_t at = column - args.x;
            // The level is taken off before any weighting and added back at the end; left in, it
            // would be scaled by the alpha and shift the colour. Chroma becomes signed here.
            double colour =
                (wide ? double(reinterpret_cast<const uint16_t*>(in)[at]) : double(in[at])) - args.level;
            if (args.premultiplied) {
                // Where alpha is zero there is no colour to recover. The zero used instead has no
                // effect, since the colour is weighted by a below.
                colour = a > 0 ? colour / a : 0.0;
            }
            const double canvasColour =
                (wide ? double(reinterpret_cast<uint16_t*>(out)[column]) : double(out[column])) - args.level;
            const double alpha = a + (1 - a) * below;
            // The result is straight colour, hence the division by the combined alpha. With a =
            // 0.5, colour 200 and canvas 100, an opaque canvas gives (100 + 50) / 1 = 150, while a
            // fully transparent one gives 100 / 0.5 = 200, the layer's colour undimmed. Where both
            // alphas are zero the canvas sample stays as it is.
            const double blended =
                alpha > 0 ? (a * colour + (1 - a) * below * canvasColour) / alpha : canvasColour;
            // Undoing premultiplication can push a colour past the sample range, so it is clamped
            // before the narrowing casts.
            const double value = std::clamp(std::round(blended + args.level), 0.0, args.max);
            if (wide) {
                reinterpret_cast<uint16_t*>(out)[column] = static_cast<uint16_t>(value);
            } else {
                out[column] = static_cast<uint8_t>(value);
            }
        }
    }
}

// The 4:4:4 format of the same depth and range as a subsampled one; AV_PIX_FMT_NONE for others.
Quillo::PixFmt FullChromaFormat(Quillo::PixFmt format) {
    switch (format) {
        case AV_PIX_FMT_YUV420P:
        case AV_PIX_FMT_YUV422P:
        case AV_PIX_FMT_YUV440P:
            return AV_PIX_FMT_YUV444P;
        // The J formats map to a J format because their name carries the full range, which would
        // be lost in the plain one.
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ440P:
            return AV_PIX_FMT_YUVJ444P;
        case AV_PIX_FMT_YUV420P10LE:
        case AV_PIX_FMT_YUV422P10LE:
            return AV_PIX_FMT_YUV444P10LE;
        case AV_PIX_FMT_YUV420P12LE:
        case AV_PIX_FMT_YUV422P12LE:
            return AV_PIX_FMT_YUV444P12LE;
        // Formats already in 4:4:4 or without chroma also end here; the caller then leaves the
        // layers in the format they came in.
        default:
            return AV_PIX_FMT_NONE;
    }
}

// `picture` with each chroma sample repeated over the luma samples it covers: the nearest upsampling
// that the picture would be shown with, so that alpha can be applied pixel by pixel.
boost::intrusive_ptr<IDataVideo> WithFullChroma(const IDataVideo& picture, Quillo::PixFmt format) {
    const Image::YuvLayout layout =
        Image::LayoutOf(picture.GetPixelFormat(), picture.GetFrameInfo().colorRange);
    const boost::intrusive_ptr<IDataVideo> full =
        Quillo::Proc::DataVideoFF::Create(format, picture.GetFrameInfo(), nullptr);
    const int bytes = picture.GetBytesPerSample();
    // Three planes are assumed, which holds for each format that FullChromaFormat translates.
    for (int plane = 0; plane < 3; ++plane) {
        const int shiftX = plane == 0 ? 0 : layout.chromaShiftX;
        const int shiftY = plane == 0 ? 0 : layout.chromaShiftY;
        uint8_t* target = full->GetWritablePlaneData(plane);
        for (int y = 0; y < full->GetPlaneHeight(plane); ++y) {
            const uint8_t* in =
                picture.GetPlaneData(plane) + std::ptrdiff_t(y >> shiftY) * picture.GetLineSize(plane);
            uint8_t* out = target + std::ptrdiff_t(y) * full->GetLineSize(plane);
            for (int x = 0; x < full->GetPlaneWidth(plane); ++x) {
                // Copying by sample size serves both 8-bit and deeper formats. With a shift of 1,
                // columns 6 and 7 both take chroma sample 3.
                std::memcpy(out + x * bytes, in + (x >> shiftX) * bytes, static_cast<std::size_t>(bytes));
            }
        }
    }
    return full;
}

}  // namespace

ComposedOverlay ComposeOverlayLayers(const Heif::CodedImage& image, const std::vector<OverlayLayer>& given) {
    // The list must hold at least one layer, and image.overlay.offsets an entry for each, as layer
    // i is placed by offsets[i].
    for (const OverlayLayer& layer : given) {
        // Samples are copied and blended without conversion, so one layer of another depth or
        // range would be read with the wrong meaning.
        if (layer.picture->GetPixelFormat() != given.front().picture->GetPixelFormat() ||
            layer.picture->GetFrameInfo().colorRange != given.front().picture->GetFrameInfo().colorRange) {
            throw Heif::HeifError("overlay item " + std::to_string(image.id) +
                                  " places images of different pixel formats or ranges");
        }
    }
    // Layers with alpha are blended pixel by pixel, as their RGB would be: subsampled chroma is
    // brought to every pixel first (what showing the picture does anyway), and the canvas is 4:4:4.
    std::vector<OverlayLayer> layers = given;
    const Quillo::PixFmt fullChroma = FullChromaFormat(given.front().picture->GetPixelFormat());
    const bool blends =
        std::any_of(given.begin(), given.end(), [](const OverlayLayer& layer) { return bool(layer.alpha); });
    if (blends && fullChroma != AV_PIX_FMT_NONE) {
        // Opaque layers are converted too, because the canvas takes the first layer's format and
        // the others have to match it.
        for (OverlayLayer& layer : layers) {
            layer.picture = WithFullChroma(*layer.picture, fullChroma);
        }
    }
    const IDataVideo& first = *layers.front().picture;
    // Colour description and range come from the first layer; only the size is the overlay's own.
    Quillo::FrameInfo info = first.GetFrameInfo();
    info.width = image.width;
    info.height = image.height;
    const boost::intrusive_ptr<IDataVideo> canvas =
        Quillo::Proc::DataVideoFF::Create(first.GetPixelFormat(), info, nullptr);
    const Image::YuvLayout layout = Image::LayoutOf(first.GetPixelFormat(), info.colorRange);
    const std::vector<uint32_t> fill = FillSamples(image, layout, info.colorSpace);
    for (int plane = 0; plane < layout.components; ++plane) {
        FillPlane(*canvas, plane, fill[static_cast<std::size_t>(plane)]);
    }
    const int depth = layout.bitDepth;
    const double max = double((1u << depth) - 1);
    const double black = layout.fullRange ? 0.0 : double(16u << (depth - 8));
    const bool gbr = Quillo::Proc::DataVideoFF::IsPlanarGbr(first.GetPixelFormat());
    std::vector<double> canvasAlpha(std::size_t(image.width) * image.height, image.overlay.fill[3] / 65535.0);
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const IDataVideo& picture = *layers[i].picture;
        const Heif::HeifImageOverlay::Offset& offset = image.overlay.offsets[i];
        const uint32_t layerWidth = picture.GetFrameInfo().width;
        const uint32_t layerHeight = picture.GetFrameInfo().height;
        // An opaque layer gets an alpha of ones. PlacePlane does not need it, but the canvas alpha
        // update after the planes does.
        const std::vector<double> layerAlpha =
            layers[i].alpha ? LayerAlpha(*layers[i].alpha, layerWidth, layerHeight)
                            : std::vector<double>(std::size_t(layerWidth) * layerHeight, 1.0);
        for (int plane = 0; plane < layout.components; ++plane) {
            const int shiftX = plane == 0 ? 0 : layout.chromaShiftX;
            const int shiftY = plane == 0 ? 0 : layout.chromaShiftY;
            // Arithmetic shifts: a negative offset moves its chroma left or up too.
            const int64_t x = int64_t(offset.x) >> shiftX;
            // At a shift of 1 an offset of -3 becomes -2, where a division would give -1.
            const int64_t y = int64_t(offset.y) >> shiftY;
            if (!layers[i].alpha) {
                PlacePlane(*canvas, picture, plane, x, y);
                continue;
            }
            BlendPlaneArguments args;
            args.plane = plane;
            args.x = x;
            args.y = y;
            args.shiftX = shiftX;
            args.shiftY = shiftY;
            // In planar GBR every plane is a colour channel whose zero is black; only real chroma
            // planes have their zero at mid level.
            args.level = plane == 0 || gbr ? black : double(1u << (depth - 1));
            args.max = max;
            args.premultiplied = layers[i].premultiplied;
            BlendPlane(*canvas, picture, layerAlpha, canvasAlpha, args);
        }
        // The canvas's alpha after the layer, once every plane has been blended with it as it was.
        for (int64_t y = std::max<int64_t>(0, offset.y);
             y < std::min<int64_t>(image.height, int64_t(offset.y) + layerHeight); ++y) {
            for (int64_t x = std::max<int64_t>(0, offset.x);
                 x < std::min<int64_t>(image.width, int64_t(offset.x) + layerWidth); ++x) {
                const double a = layerAlpha[std::size_t((y - offset.y) * layerWidth + (x - offset.x))];
                double& below = canvasAlpha[std::size_t(y) * image.width + std::size_t(x)];
                // A layer alpha of 0.5 over a canvas alpha of 0.5 gives 0.5 + 0.5 * 0.5 = 0.75,
                // and an opaque layer gives 1 whatever lay below.
                below = a + (1 - a) * below;
            }
        }
    }
    ComposedOverlay composed;
    composed.picture = canvas;
    if (image.overlay.fill[3] != 65535) {
        Quillo::FrameInfo alphaInfo;
        alphaInfo.width = image.width;
        alphaInfo.height = image.height;
        // Full range lets alpha be stored as value * max with no offset: at 8 bits 0.5 becomes 128
        // and 1.0 becomes 255.
        alphaInfo.colorRange = AVCOL_RANGE_JPEG;
        composed.alpha = Quillo::Proc::DataVideoFF::Create(Image::GrayFormat(depth), alphaInfo, nullptr);
        uint8_t* data = composed.alpha->GetWritablePlaneData(0);
        for (uint32_t y = 0; y < image.height; ++y) {
            uint8_t* row = data + std::ptrdiff_t(y) * composed.alpha->GetLineSize(0);
            for (uint32_t x = 0; x < image.width; ++x) {
                const double value = std::round(canvasAlpha[std::size_t(y) * image.width + x] * max);
                if (depth > 8) {
                    reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(value);
                } else {
                    row[x] = static_cast<uint8_t>(value);
                }
            }
        }
    }
    return composed;
}

namespace {

// The null alpha is what makes ComposeOverlayLayers copy these pictures instead of blending them.
std::vector<OverlayLayer> OpaqueLayers(const std::vector<boost::intrusive_ptr<IDataVideo>>& pictures) {
    std::vector<OverlayLayer> layers;
    for (const auto& picture : pictures) {
        layers.push_back(OverlayLayer{picture, nullptr, false});
    }
    return layers;
}

}  // namespace

// The picture is composed as well and then dropped, so a caller that needs both halves saves work
// by calling ComposeOverlayLayers once.
boost::intrusive_ptr<IDataVideo> ComposeOverlayAlpha(
    const Heif::CodedImage& image, const std::vector<boost::intrusive_ptr<IDataVideo>>& layers) {
    return ComposeOverlayLayers(image, OpaqueLayers(layers)).alpha;
}

boost::intrusive_ptr<IDataVideo> ComposeOverlay(const Heif::CodedImage& image,
                                                const std::vector<boost::intrusive_ptr<IDataVideo>>& layers) {
    return ComposeOverlayLayers(image, OpaqueLayers(layers)).picture;
}

}  // namespace Tessellix::Decode
