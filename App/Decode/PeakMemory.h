// A picture's peak memory while it is decoded and written, estimated from its description alone,
// so that a batch can decide how many pictures it decodes at once before it decodes any.
#pragma once

#include <cstdint>

#include "App/Decode/WriteDecodedImage.h"
#include "App/Heif/HeifImage.h"

namespace Tessellix::Decode {

// Bytes at the peak of decoding `image` and writing it as `format`: the composed planes, the tiles
// decoded ahead and whatever the writer holds beside them.
uint64_t EstimatePeakMemory(const Heif::CodedImage& image, OutputFormat format);

}  // namespace Tessellix::Decode
