// Scaled output as `tessellix decode --size/--width/--height` writes it: a small picture, decoded
// once at start from a committed file (a grid with cut edge tiles, alpha, a turn with a mirror and a
// crop, gray, 10-bit 4:2:2) or made from the input (any size up to 1024 a side, any layout the
// decoder gives), scaled to a size taken from the input (1 to 2047 a side, one side or both, fitted
// or exact) and written as PNG, JPEG or Y4M. Sizes far below the picture's and shapes far from its
// own are where libswscale used to crash; the output's size is bounded, so a run stays quick.
//
// Input: byte 0 the picture (decoded ones, or a made one), 1 the format and flags, 2-3 and 4-5 the
// requested width and height, 6 which of them are given; for a made picture, 7-8 and 9-10 its size
// and 11 its layout; the rest fills its samples.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "App/Decode/DecodeHeifFile.h"
#include "App/Decode/WriteDecodedImage.h"
#include "App/Pixels/ScalePlan.h"
#include "Host/Video.h"
#include "fuzz/FuzzSupport.h"

namespace {

using Tessellix::Decode::DecodedImage;

std::vector<DecodedImage>& Decoded() {
    static std::vector<DecodedImage> images;
    return images;
}

// The supported pixel formats a made picture takes (the decoder's own outputs).
constexpr AVPixelFormat kLayouts[] = {AV_PIX_FMT_YUV420P,     AV_PIX_FMT_YUVJ420P,    AV_PIX_FMT_YUV422P,
                                      AV_PIX_FMT_YUV444P,     AV_PIX_FMT_GRAY8,       AV_PIX_FMT_YUV420P10LE,
                                      AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV444P12LE, AV_PIX_FMT_GRAY10LE,
                                      AV_PIX_FMT_GBRP};

uint32_t Uint16At(const uint8_t* data, std::size_t size, std::size_t at) {
    return at + 1 < size ? uint32_t{data[at]} << 8 | data[at + 1] : 0;
}

// A picture of the input's size and layout with the first decoded image's description (colour,
// metadata), its samples the input's remaining bytes over and over (zero without any).
DecodedImage MadePicture(const uint8_t* data, std::size_t size) {
    DecodedImage image = Decoded().front();
    image.alpha = nullptr;
    image.transforms.clear();
    Quillo::FrameInfo info = image.picture->GetFrameInfo();
    info.width = 1 + Uint16At(data, size, 7) % 1024;
    info.height = 1 + Uint16At(data, size, 9) % 1024;
    // 131072 pixels at most: the scaling, not the filling, is what is fuzzed.
    while (uint64_t{info.width} * info.height > (1u << 17)) {
        info.width = (info.width + 1) / 2;
    }
    const AVPixelFormat format = kLayouts[(size > 11 ? data[11] : 0) % std::size(kLayouts)];
    info.colorRange = format == AV_PIX_FMT_YUVJ420P ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    image.picture = Quillo::Proc::DataVideoFF::Create(format, info, nullptr);
    const std::size_t start = 12;
    std::size_t at = start;
    for (int plane = 0; plane < image.picture->GetPlaneCount(); ++plane) {
        uint8_t* rows = image.picture->GetWritablePlaneData(plane);
        const std::size_t rowBytes =
            std::size_t(image.picture->GetPlaneWidth(plane)) * image.picture->GetBytesPerSample();
        for (int y = 0; y < image.picture->GetPlaneHeight(plane); ++y) {
            uint8_t* row = rows + std::ptrdiff_t(y) * image.picture->GetLineSize(plane);
            for (std::size_t x = 0; x < rowBytes; ++x) {
                row[x] = size > start ? data[at] : 0;
                at = at + 1 < size ? at + 1 : start;
            }
            // Deep samples kept within their depth, as the decoder gives them.
            if (image.picture->GetBytesPerSample() == 2) {
                const uint16_t top = uint16_t((1u << image.picture->GetBitDepth()) - 1);
                for (std::size_t x = 0; x + 1 < rowBytes; x += 2) {
                    uint16_t sample = 0;
                    std::memcpy(&sample, row + x, 2);
                    sample &= top;
                    std::memcpy(row + x, &sample, 2);
                }
            }
        }
    }
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    Tessellix::Fuzz::SilenceFfmpeg();
    for (const char* name : {"fuzz/seeds/heif/grid_3x3_edge_cut.heic", "tests/data/heif/alpha.heic",
                             "tests/data/heif/xform_r90_mh_clap.heic", "tests/data/heif/mono.heic",
                             "tests/data/heif/yuv422_10bit.heic"}) {
        Tessellix::Decode::DecodeOptions options;
        options.threads = 1;
        Decoded().push_back(
            Tessellix::Decode::DecodeHeifFile(std::string(TESSELLIX_SOURCE_DIR) + "/" + name, options));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const Tessellix::Fuzz::ScratchFile outputs[] = {Tessellix::Fuzz::ScratchFile("scaled.png"),
                                                           Tessellix::Fuzz::ScratchFile("scaled.jpg"),
                                                           Tessellix::Fuzz::ScratchFile("scaled.y4m")};
    if (size < 7) {
        return 0;
    }
    const std::vector<DecodedImage>& decoded = Decoded();
    const std::size_t which = data[0] % (decoded.size() + 1);
    Tessellix::Fuzz::ExpectCleanFailure([&] {
        const DecodedImage image = which < decoded.size() ? decoded[which] : MadePicture(data, size);
        const Tessellix::Decode::OutputFormat formats[] = {Tessellix::Decode::OutputFormat::Png,
                                                           Tessellix::Decode::OutputFormat::Jpeg,
                                                           Tessellix::Decode::OutputFormat::Y4m};
        const int format = (data[1] & 3) % 3;
        Tessellix::Decode::WriteOptions options;
        options.threads = 1 + (data[1] >> 2 & 1);
        options.applyTransforms = (data[1] & 8) == 0;
        options.stripMetadata = (data[1] & 16) != 0;
        options.pngLevel = 0;
        options.warn = [](const std::string&) {};
        const uint32_t width = 1 + Uint16At(data, size, 2) % 2047;
        const uint32_t height = 1 + Uint16At(data, size, 4) % 2047;
        switch (data[6] % 4) {
            case 0:  // --width
                options.scale.width = width;
                break;
            case 1:  // --height
                options.scale.height = height;
                break;
            case 2:  // --size, fitted inside
                options.scale = {width, height};
                break;
            default:  // both sides exactly (the decode API's exact size)
                options.scale = {width, height, true};
                break;
        }
        // Large outputs are the user's to ask for and cost a run seconds under the sanitizers: a
        // quarter of a million pixels keeps every shape and both directions of scaling.
        const Quillo::FrameInfo& coded = image.picture->GetFrameInfo();
        const Tessellix::Pixels::ScalePlan plan = Tessellix::Pixels::PlanScaledOutput(
            coded.width, coded.height,
            options.applyTransforms ? image.transforms : std::vector<Tessellix::Heif::HeifTransform>{},
            options.scale);
        if (uint64_t{plan.outputWidth} * plan.outputHeight > (1u << 18)) {
            return;
        }
        Tessellix::Decode::WriteDecodedImage(image, outputs[format].Write(nullptr, 0), formats[format],
                                             options);
    });
    return 0;
}
