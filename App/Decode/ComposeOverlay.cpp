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
    auto luma = [&](double value) {
        return conversion.fullRange ? value * max : (16.0 + 219.0 * value) * double(1u << (depth - 8));
    };
    auto chroma = [&](double value) {  // value in [-0.5, 0.5]
        const double mid = double(1u << (depth - 1));
        return conversion.fullRange ? mid + value * max : mid + 224.0 * value * double(1u << (depth - 8));
    };
    double planes[3];
    if (conversion.matrix == Image::H273::kMatrixIdentity) {
        planes[0] = luma(g);
        planes[1] = luma(b);
        planes[2] = luma(r);
    } else {
        const Pixels::LumaWeights weights = Pixels::LumaWeightsOf(conversion.matrix);
        const double y = weights.kr * r + (1 - weights.kr - weights.kb) * g + weights.kb * b;
        planes[0] = luma(layout.components == 1 ? (r + g + b) / 3 : y);
        planes[1] = chroma((b - y) / (2 * (1 - weights.kb)));
        planes[2] = chroma((r - y) / (2 * (1 - weights.kr)));
    }
    std::vector<uint32_t> samples;
    for (const double value : planes) {
        samples.push_back(static_cast<uint32_t>(std::clamp(std::lround(value), 0l, long(max))));
    }
    return samples;
}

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
    const int64_t left = std::max<int64_t>(0, x);
    const int64_t top = std::max<int64_t>(0, y);
    const int64_t right = std::min<int64_t>(canvasWidth, x + layer.GetPlaneWidth(plane));
    const int64_t bottom = std::min<int64_t>(canvasHeight, y + layer.GetPlaneHeight(plane));
    if (left >= right || top >= bottom) {
        return;
    }
    const int bytes = canvas.GetBytesPerSample();
    uint8_t* target = canvas.GetWritablePlaneData(plane);
    const uint8_t* source = layer.GetPlaneData(plane);
    for (int64_t row = top; row < bottom; ++row) {
        std::memcpy(target + row * canvas.GetLineSize(plane) + left * bytes,
                    source + (row - y) * layer.GetLineSize(plane) + (left - x) * bytes,
                    static_cast<std::size_t>((right - left) * bytes));
    }
}

}  // namespace

boost::intrusive_ptr<IDataVideo> ComposeOverlayAlpha(
    const Heif::CodedImage& image, const std::vector<boost::intrusive_ptr<IDataVideo>>& layers) {
    if (image.overlay.fill[3] == 65535) {
        return nullptr;
    }
    const int depth = layers.front()->GetBitDepth();
    Quillo::FrameInfo info;
    info.width = image.width;
    info.height = image.height;
    info.colorRange = AVCOL_RANGE_JPEG;
    const boost::intrusive_ptr<IDataVideo> alpha =
        Quillo::Proc::DataVideoFF::Create(Image::GrayFormat(depth), info, nullptr);
    const uint32_t max = (1u << depth) - 1;
    FillPlane(*alpha, 0, static_cast<uint32_t>((uint64_t(image.overlay.fill[3]) * max + 32767) / 65535));
    for (std::size_t i = 0; i < layers.size(); ++i) {
        Quillo::FrameInfo layerInfo = info;
        layerInfo.width = layers[i]->GetFrameInfo().width;
        layerInfo.height = layers[i]->GetFrameInfo().height;
        const boost::intrusive_ptr<IDataVideo> opaque =
            Quillo::Proc::DataVideoFF::Create(Image::GrayFormat(depth), layerInfo, nullptr);
        FillPlane(*opaque, 0, max);
        PlacePlane(*alpha, *opaque, 0, image.overlay.offsets[i].x, image.overlay.offsets[i].y);
    }
    return alpha;
}

boost::intrusive_ptr<IDataVideo> ComposeOverlay(const Heif::CodedImage& image,
                                                const std::vector<boost::intrusive_ptr<IDataVideo>>& layers) {
    const IDataVideo& first = *layers.front();
    for (const auto& layer : layers) {
        if (layer->GetPixelFormat() != first.GetPixelFormat() ||
            layer->GetFrameInfo().colorRange != first.GetFrameInfo().colorRange) {
            throw Heif::HeifError("overlay item " + std::to_string(image.id) +
                                  " places images of different pixel formats or ranges");
        }
    }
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
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const Heif::HeifImageOverlay::Offset& offset = image.overlay.offsets[i];
        for (int plane = 0; plane < layout.components; ++plane) {
            const int shiftX = plane == 0 ? 0 : layout.chromaShiftX;
            const int shiftY = plane == 0 ? 0 : layout.chromaShiftY;
            // Arithmetic shifts: a negative offset moves its chroma left or up too.
            PlacePlane(*canvas, *layers[i], plane, int64_t(offset.x) >> shiftX, int64_t(offset.y) >> shiftY);
        }
    }
    return canvas;
}

}  // namespace Tessellix::Decode
