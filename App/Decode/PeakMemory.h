// A picture's peak memory while it is decoded and written, estimated from its description alone,
// so that a batch can decide how many pictures it decodes at once before it decodes any.
#pragma once

#include <cstdint>
#include <string>

#include "App/Decode/WriteDecodedImage.h"
#include "App/Heif/HeifImage.h"

namespace Tessellix::Decode {

// Bytes at the peak of decoding `image` and writing it as `format`: the composed planes, the tiles
// decoded ahead and whatever the writer holds beside them.
uint64_t EstimatePeakMemory(const Heif::CodedImage& image, OutputFormat format);

// The least that decoding `image` takes whatever the output: its composed planes and the decoders'
// own state. The peak above is a bound from above, this one from below.
uint64_t LeastDecodeMemory(const Heif::CodedImage& image);

// Refuses, before anything is decoded, a picture whose least memory is more than `left`, what this
// process's hard limits leave (System::MemoryLimitLeft): beyond it the picture cannot be decoded,
// and under a cgroup the kernel would kill the process rather than fail an allocation.
void RefuseWhatCannotFit(const Heif::CodedImage& image, uint64_t left);

}  // namespace Tessellix::Decode
