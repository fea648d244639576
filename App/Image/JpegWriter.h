// Writes an RGB or gray picture as a baseline JPEG file with libjpeg(-turbo), 4:2:0 chroma for RGB.
// 16-bit pictures are rounded to 8 bits, JPEG's only depth here. An ICC profile, when given, goes
// into APP2 ICC_PROFILE markers (split over several markers when it is large).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "App/Image/AtomicFile.h"
#include "App/Image/RgbImage.h"

namespace Tessellix::Image {

struct JpegOptions {
    int quality = 90;  // 1 to 100
    std::vector<uint8_t> icc;
};

// Throws ImageError naming the file when libjpeg fails or the quality is out of range.
void WriteJpeg(const RgbImage& image, AtomicFile& file, const JpegOptions& options = {});
void WriteJpegFile(const RgbImage& image, const std::string& path, const JpegOptions& options = {});

}  // namespace Tessellix::Image
