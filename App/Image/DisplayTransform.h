// How a picture is meant to be shown, as steps applied to the picture as coded, one after the other:
// a crop to a clean aperture, a quarter-turn rotation, a mirror. A container's reader gives them in
// its own order (HEIF's 'clap', 'irot' and 'imir' in property order); scaling, conversion and the
// writers apply them without knowing the container.
#pragma once

#include <cstdint>

namespace Tessellix::Image {

// A crop window given as fractions, centred on the picture's centre moved by the offsets (the
// clean aperture of ISO/IEC 14496-12 12.1.4, which MP4, MOV and HEIF share).
struct CleanAperture {
    uint32_t widthN = 0;
    uint32_t widthD = 1;
    uint32_t heightN = 0;
    uint32_t heightD = 1;
    int32_t horizOffN = 0;
    uint32_t horizOffD = 1;
    int32_t vertOffN = 0;
    uint32_t vertOffD = 1;
};

struct DisplayTransform {
    enum Kind { Crop, Turn, Mirror } kind = Turn;
    // For Crop.
    CleanAperture crop;
    // For Turn: degrees anticlockwise, 0, 90, 180 or 270.
    int rotation = 0;
    // For Mirror: 0 exchanges the top and bottom parts of the picture, 1 the left and right parts.
    int mirrorAxis = 0;
};

}  // namespace Tessellix::Image
