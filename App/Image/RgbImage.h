// An interleaved RGB (or gray, either with alpha last) picture in memory, the form the PNG and JPEG writers
// take and the display transforms work on. 16-bit samples are kept in host byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Tessellix::Image {

// Readers refuse pictures with more pixels than this before taking any pixel memory.
constexpr uint64_t kMaxReadPixels = 1ull << 30;
// Throws ImageError naming the file when a picture of width x height is above kMaxReadPixels.
void CheckReadSize(const std::string& path, uint64_t width, uint64_t height);

class RgbImage {
public:
    RgbImage() = default;
    // channels: 1 (gray), 2 (gray, alpha), 3 (RGB) or 4 (RGB, alpha); bitDepth: 8 or 16. Throws ImageError
    // for other values, a zero size, or a picture too large to address. The samples start undefined: every
    // writer fills all of them, and leaving the memory untouched lets the converting threads take the page
    // faults in parallel.
    RgbImage(uint32_t width, uint32_t height, int channels, int bitDepth);
    RgbImage(const RgbImage& other);
    RgbImage& operator=(const RgbImage& other);
    RgbImage(RgbImage&&) noexcept = default;
    RgbImage& operator=(RgbImage&&) noexcept = default;

    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    int Channels() const { return m_channels; }
    int BitDepth() const { return m_bitDepth; }
    std::size_t PixelBytes() const { return static_cast<std::size_t>(m_channels) * (m_bitDepth / 8); }
    std::size_t RowBytes() const { return PixelBytes() * m_width; }

    uint8_t* Row(uint32_t y) { return Bytes() + RowBytes() * y; }
    const uint8_t* Row(uint32_t y) const { return Bytes() + RowBytes() * y; }
    uint16_t* Row16(uint32_t y) { return m_storage.get() + RowBytes() / 2 * y; }
    const uint16_t* Row16(uint32_t y) const { return m_storage.get() + RowBytes() / 2 * y; }

private:
    // Words, so that rows of 16-bit samples are aligned; 8-bit rows view the words as bytes.
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(m_storage.get()); }
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(m_storage.get()); }
    std::size_t Words() const { return (RowBytes() * m_height + 1) / 2; }

    uint32_t m_width = 0;
    uint32_t m_height = 0;
    int m_channels = 3;
    int m_bitDepth = 8;
    std::unique_ptr<uint16_t[]> m_storage;
};

}  // namespace Tessellix::Image
