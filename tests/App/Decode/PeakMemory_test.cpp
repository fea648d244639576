#include "App/Decode/PeakMemory.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

namespace Tessellix::Decode {
namespace {

Heif::CodedImage Picture(uint32_t width, uint32_t height, uint32_t bitDepth) {
    Heif::CodedImage image;
    image.width = width;
    image.height = height;
    image.sps.bitDepthLuma = bitDepth;
    return image;
}

// A picture is refused before it starts only when even its planes cannot fit in what the limits
// leave; the estimate of its peak, a bound from above, never refuses one that could fit.
TEST(PeakMemoryTest, APictureThatCannotFitIsRefusedWithOneLine) {
    const Heif::CodedImage large = Picture(16320, 12240, 8);
    EXPECT_LT(LeastDecodeMemory(large), EstimatePeakMemory(large, OutputFormat::Y4m));
    EXPECT_EQ(LeastDecodeMemory(Picture(16320, 12240, 10)) - (32ull << 20),
              2 * (LeastDecodeMemory(large) - (32ull << 20)));
    EXPECT_NO_THROW(RefuseWhatCannotFit(large, std::numeric_limits<uint64_t>::max()));
    EXPECT_NO_THROW(RefuseWhatCannotFit(large, LeastDecodeMemory(large)));
    try {
        RefuseWhatCannotFit(large, 200ull << 20);
        ADD_FAILURE() << "not refused";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "the 16320x12240 picture needs at least 318 MiB to decode, more than the 200 MiB that this "
                  "process's memory limits leave (its cgroup, its address space)");
    }
}

}  // namespace
}  // namespace Tessellix::Decode
