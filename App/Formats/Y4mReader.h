// Reads the first frame of a YUV4MPEG2 file into planes, for encoding. Layouts: C420jpeg, C420,
// C420paldv, C420mpeg2 (a missing C tag means C420jpeg), C422, C444, C411 and Cmono at 8 bits,
// C420p<d>, C422p<d>, C444p<d> and Cmono<d> for d of 9 to 16 bits (16-bit little-endian samples).
// XCOLORRANGE=FULL marks full range; anything else is limited range. Interlaced streams and frame
// parameters are accepted and ignored, as only the samples matter here.
#pragma once

#include <string>

#include "App/Image/YuvView.h"

namespace Tessellix::Formats {

// Throws ImageError naming the file for a missing or malformed header, an unknown layout, a size
// of 0 or above the reader's limit, or a frame cut short.
// Messages call the file `name`, or its path when `name` is empty.
Image::YuvImage ReadY4mFile(const std::string& path, const std::string& name = {});

}  // namespace Tessellix::Formats
