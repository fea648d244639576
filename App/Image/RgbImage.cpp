/*
 * Checks and allocates the storage behind pictures: layout, size and byte count are verified
 * before any memory is taken, and copies get storage of their own.
 */
#include "App/Image/RgbImage.h"

#include <algorithm>
#include <limits>
#include <string>

#include "App/Image/ImageError.h"

namespace Tessellix::Image {

void CheckReadSize(const std::string& path, uint64_t width, uint64_t height) {
    // The limit itself passes: 32768x32768 is exactly 2^30 pixels.
    if (width * height > kMaxReadPixels) {
        throw ImageError(path + ": a picture of " + std::to_string(width) + "x" + std::to_string(height) +
                         " is too large");
    }
}

RgbImage::RgbImage(uint32_t width, uint32_t height, int channels, int bitDepth)
    : m_width(width), m_height(height), m_channels(channels), m_bitDepth(bitDepth) {
    if (channels < 1 || channels > 4 || (bitDepth != 8 && bitDepth != 16)) {
        throw ImageError("unsupported image layout: " + std::to_string(channels) + " channels of " +
                         std::to_string(bitDepth) + " bits");
    }
    if (width == 0 || height == 0) {
        throw ImageError("an image needs a width and a height above 0");
    }
    const uint64_t bytes = static_cast<uint64_t>(width) * height * PixelBytes();
    // A product that wrapped past 64 bits no longer divides back to PixelBytes(). Staying under
    // half the address range also leaves room for the rounding in Words().
    if (bytes / height / width != PixelBytes() || bytes > std::numeric_limits<std::size_t>::max() / 2) {
        throw ImageError("an image of " + std::to_string(width) + "x" + std::to_string(height) +
                         " is too large");
    }
    // Rounded up to whole words: 3x3 gray pixels of 8 bits are 9 bytes, so 5 words.
    m_storage.reset(new uint16_t[Words()]);
}

RgbImage::RgbImage(const RgbImage& other)
    : m_width(other.m_width),
      m_height(other.m_height),
      m_channels(other.m_channels),
      m_bitDepth(other.m_bitDepth) {
    // A moved-from picture keeps its size but has no samples to copy.
    if (other.m_storage) {
        m_storage.reset(new uint16_t[Words()]);
        std::copy(other.m_storage.get(), other.m_storage.get() + Words(), m_storage.get());
    }
}

RgbImage& RgbImage::operator=(const RgbImage& other) {
    // The copy is built first and then moved in, so a failed allocation leaves this picture
    // unchanged.
    if (this != &other) {
        *this = RgbImage(other);
    }
    return *this;
}

}  // namespace Tessellix::Image
