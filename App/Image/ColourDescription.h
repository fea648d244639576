// What the samples of a picture mean: the colour code points (ITU-T H.273: primaries, transfer,
// matrix, range) and/or an ICC profile. A container's reader fills it (HEIF's 'colr' boxes, a PNG's
// cICP and iCCP chunks); the conversion to RGB and the writers read it without knowing where it
// came from.
#pragma once

#include <cstdint>
#include <vector>

namespace Tessellix::Image {

struct ColourDescription {
    // Whether the code points below were given; otherwise they are "unspecified" and the picture is
    // taken as BT.601 limited range, as decoders do.
    bool hasNclx = false;
    uint16_t primaries = 2;  // 2: unspecified
    uint16_t transfer = 2;
    uint16_t matrix = 2;
    bool fullRange = false;
    // The ICC profile as stored; empty when none. A picture may carry both kinds.
    std::vector<uint8_t> icc;
};

}  // namespace Tessellix::Image
