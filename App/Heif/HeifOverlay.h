// The 'iovl' derived image's descriptor (ISO/IEC 23008-12 6.6.2.2.2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "App/Heif/HeifModel.h"

namespace Tessellix::Heif {

// `layers`: the number of the item's 'dimg' references, one offset pair each. Throws HeifError when
// the descriptor is malformed or does not hold exactly that many offsets.
HeifImageOverlay ReadImageOverlay(const std::vector<uint8_t>& data, std::size_t layers);

}  // namespace Tessellix::Heif
