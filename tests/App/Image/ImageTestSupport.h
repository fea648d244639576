// Helpers shared by the image and encoder tests: smooth test pictures, a valid ICC profile,
// PSNR and temporary file names.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Image/RgbImage.h"
#include "App/Image/YuvView.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Image::Fixtures {

inline YuvLayout MakeLayout(int components, int shiftX, int shiftY, int depth, bool fullRange) {
    YuvLayout layout;
    layout.components = components;
    layout.chromaShiftX = shiftX;
    layout.chromaShiftY = shiftY;
    layout.bitDepth = depth;
    layout.fullRange = fullRange;
    return layout;
}

// Smooth gradients with a few soft circles: content that lossy codecs keep well.
inline RgbImage GradientImage(uint32_t width, uint32_t height, int channels, int bitDepth) {
    RgbImage image(width, height, channels, bitDepth);
    const double maxValue = bitDepth == 16 ? 65535.0 : 255.0;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width;
            const double v = static_cast<double>(y) / height;
            const double ring = 0.5 + 0.5 * std::cos(12.0 * std::hypot(u - 0.4, v - 0.6));
            // Red, green, blue, and for a fourth channel an alpha that rises across the rings.
            const double values[4] = {0.15 + 0.7 * u, 0.2 + 0.6 * ring * v + 0.1, 0.9 - 0.7 * v * u,
                                      0.3 + 0.7 * ring};
            for (int c = 0; c < channels; ++c) {
                const double value = channels == 1 ? (values[0] + values[1]) / 2 : values[c];
                const auto sample = static_cast<uint32_t>(std::lround(value * maxValue));
                if (bitDepth == 16) {
                    image.Row16(y)[x * channels + c] = static_cast<uint16_t>(sample);
                } else {
                    image.Row(y)[x * channels + c] = static_cast<uint8_t>(sample);
                }
            }
        }
    }
    return image;
}

inline void PutBigEndian32(std::vector<uint8_t>& bytes, std::size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
}

// A version 2.1 display profile with one tag of pseudo-random bytes (libpng refuses profiles that
// compress to almost nothing when it reads them back).
inline std::vector<uint8_t> SampleIccProfile(bool gray) {
    constexpr uint32_t kSize = 400;
    std::vector<uint8_t> icc(kSize, 0);
    PutBigEndian32(icc, 0, kSize);
    PutBigEndian32(icc, 8, 0x02100000);
    PutBigEndian32(icc, 12, 0x6d6e7472);                      // 'mntr'
    PutBigEndian32(icc, 16, gray ? 0x47524159 : 0x52474220);  // 'GRAY' or 'RGB '
    PutBigEndian32(icc, 20, 0x58595a20);                      // 'XYZ '
    PutBigEndian32(icc, 36, 0x61637370);                      // 'acsp'
    PutBigEndian32(icc, 68, 0x0000f6d6);                      // D50
    PutBigEndian32(icc, 72, 0x00010000);
    PutBigEndian32(icc, 76, 0x0000d32d);
    PutBigEndian32(icc, 128, 1);           // one tag:
    PutBigEndian32(icc, 132, 0x64657363);  // 'desc'
    PutBigEndian32(icc, 136, 144);
    PutBigEndian32(icc, 140, kSize - 144);
    uint32_t state = 12345;
    for (uint32_t i = 144; i < kSize; ++i) {
        state = state * 1103515245u + 12345u;
        icc[i] = static_cast<uint8_t>(state >> 16);
    }
    return icc;
}

inline double Psnr(const RgbImage& a, const RgbImage& b) {
    EXPECT_EQ(a.Width(), b.Width());
    EXPECT_EQ(a.Height(), b.Height());
    EXPECT_EQ(a.Channels(), b.Channels());
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.Channels() != b.Channels()) {
        return 0;
    }
    double squares = 0;
    for (uint32_t y = 0; y < a.Height(); ++y) {
        for (std::size_t i = 0; i < a.RowBytes(); ++i) {
            const double d = static_cast<double>(a.Row(y)[i]) - b.Row(y)[i];
            squares += d * d;
        }
    }
    const double mse = squares / (static_cast<double>(a.RowBytes()) * a.Height());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Writes `text` as the whole file; fails the calling test when it cannot.
inline void WriteTextFile(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

inline std::string TempPath(const std::string& name) {
    return ::Tessellix::Test::ScratchPath(name);
}

}  // namespace Tessellix::Image::Fixtures
