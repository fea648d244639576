#include "App/Image/RgbImage.h"

#include <limits>
#include <string>

#include "App/Image/ImageError.h"

namespace Tessellix::Image {

RgbImage::RgbImage(uint32_t width, uint32_t height, int channels, int bitDepth)
    : m_width(width), m_height(height), m_channels(channels), m_bitDepth(bitDepth) {
    if ((channels != 1 && channels != 3) || (bitDepth != 8 && bitDepth != 16)) {
        throw ImageError("unsupported image layout: " + std::to_string(channels) + " channels of " +
                         std::to_string(bitDepth) + " bits");
    }
    if (width == 0 || height == 0) {
        throw ImageError("an image needs a width and a height above 0");
    }
    const uint64_t bytes = static_cast<uint64_t>(width) * height * PixelBytes();
    if (bytes / height / width != PixelBytes() || bytes > std::numeric_limits<std::size_t>::max() / 2) {
        throw ImageError("an image of " + std::to_string(width) + "x" + std::to_string(height) +
                         " is too large");
    }
    m_storage.resize(static_cast<std::size_t>((bytes + 1) / 2));
}

}  // namespace Tessellix::Image
