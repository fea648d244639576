#include "App/Decode/PeakMemory.h"

#include <stdexcept>
#include <string>

namespace Tessellix::Decode {
namespace {

constexpr uint64_t kOverhead = 32ull << 20;  // the decoders' own state and the libraries

// From the SPS read when the image was described; one that cannot be read is refused when decoding
// starts, and until then counts as 8 bits.
unsigned BytesPerSample(const Heif::CodedImage& image) {
    return image.sps.error.empty() && image.sps.bitDepthLuma > 8 ? 2 : 1;
}

}  // namespace

uint64_t EstimatePeakMemory(const Heif::CodedImage& image, OutputFormat format) {
    const uint64_t pixels = uint64_t(image.width) * image.height;
    // Per pixel and byte of sample, measured on large pictures: the 4:2:0 planes (1.5) with the
    // tiles being decoded and the writer's strips in flight beside them (200 MP: 350 MB to Y4M,
    // 390 MB to JPEG, 440 MB to PNG). Pictures with alpha are written in strips as well; scaled
    // output holds its RGB(A) form whole at the output size only.
    const uint64_t perPixel = format == OutputFormat::Y4m ? 2 : 3;
    return pixels * perPixel * BytesPerSample(image) + kOverhead;
}

uint64_t LeastDecodeMemory(const Heif::CodedImage& image) {
    // 4:2:0 planes; 4:4:4 takes twice that, but the bound stays one that no picture goes below.
    const uint64_t pixels = uint64_t(image.width) * image.height;
    return pixels * 3 / 2 * BytesPerSample(image) + kOverhead;
}

void RefuseWhatCannotFit(const Heif::CodedImage& image, uint64_t left) {
    const uint64_t least = LeastDecodeMemory(image);
    if (least <= left) {
        return;
    }
    constexpr uint64_t kMiB = 1ull << 20;
    throw std::runtime_error("the " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                             " picture needs at least " + std::to_string((least + kMiB - 1) / kMiB) +
                             " MiB to decode, more than the " + std::to_string(left / kMiB) +
                             " MiB that this process's memory limits leave (its cgroup, its address space)");
}

}  // namespace Tessellix::Decode
