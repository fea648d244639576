// What the first SPS of an hvcC record says about the pictures it codes (ITU-T H.265 7.3.2.2).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Tessellix::Heif {

struct HevcSpsSummary {
    std::string error;  // why it could not be read; empty when the fields below hold
    uint32_t chromaFormat = 0, bitDepthLuma = 0, bitDepthChroma = 0;
    uint32_t codedWidth = 0, codedHeight = 0;  // pic_width/height_in_luma_samples
    // The decoded picture's size: the coded size less the conformance window.
    uint32_t outputWidth = 0, outputHeight = 0;
};

// Never throws: a record without an SPS, or one that cannot be read, gives the reason in `error`.
HevcSpsSummary ReadHevcSps(const std::vector<uint8_t>& hvcC);

}  // namespace Tessellix::Heif
