// PNG files of any layout libpng writes (gray, gray + alpha, RGB, RGBA, palette with transparency;
// 1 to 16 bits), for reader tests: the project's writer writes only what decoding produces.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace Tessellix::Formats::Fixtures {

struct RawPng {
    uint32_t width = 0;
    uint32_t height = 0;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    // Rows as PNG stores them (16-bit samples big-endian, packed bits for depths below 8).
    std::vector<std::vector<uint8_t>> rows;
    std::vector<png_color> palette;
    std::vector<uint8_t> paletteAlpha;  // tRNS for a palette
};

// Writes `png`; fails the calling test when libpng fails.
inline void WriteRawPng(const std::string& path, const RawPng& png) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    png_structp write = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(write);
    if (setjmp(png_jmpbuf(write)) != 0) {
        png_destroy_write_struct(&write, &info);
        std::fclose(file);
        FAIL() << "libpng could not write " << path;
    }
    png_init_io(write, file);
    png_set_IHDR(write, info, png.width, png.height, png.bitDepth, png.colorType,
                 png.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!png.palette.empty()) {
        png_set_PLTE(write, info, png.palette.data(), static_cast<int>(png.palette.size()));
    }
    if (!png.paletteAlpha.empty()) {
        png_set_tRNS(write, info, png.paletteAlpha.data(), static_cast<int>(png.paletteAlpha.size()),
                     nullptr);
    }
    png_write_info(write, info);
    std::vector<png_bytep> rows;
    for (const std::vector<uint8_t>& row : png.rows) {
        rows.push_back(const_cast<png_bytep>(row.data()));
    }
    png_write_image(write, rows.data());
    png_write_end(write, info);
    png_destroy_write_struct(&write, &info);
    std::fclose(file);
}

}  // namespace Tessellix::Formats::Fixtures
