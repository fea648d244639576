// EXIF orientation (TIFF tag 274, values 1 to 8) as HEIF display transforms: 'irot' first, then
// 'imir', as ISO/IEC 23008-12 orders them.
#pragma once

#include <vector>

#include "App/Heif/HeifModel.h"

namespace Tessellix::Encode {

// The transforms that show a picture stored with `orientation` upright; none for 1 or a value
// outside 1 to 8.
std::vector<Heif::HeifTransform> TransformsForExifOrientation(int orientation);

}  // namespace Tessellix::Encode
