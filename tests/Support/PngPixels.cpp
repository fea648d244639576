/*
 * Decodes a PNG through libpng into 16-bit samples and measures how far two such pictures differ.
 * ReadPngPixels holds the file and the libpng structs, while ReadRows decodes into the caller's
 * picture and reports failure as false. ChannelPsnr then works on two finished pictures, sample by
 * sample.
 */
#include "tests/Support/PngPixels.h"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

namespace Tessellix::Test {
namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// No object with a destructor lives across the setjmp.
bool ReadRows(FILE* file, png_structp png, png_infop info, PngPixels& out) {
    // A libpng error in the calls below jumps back here, where setjmp then returns nonzero.
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_set_expand(png);
    // Must follow the expand request, so that the values queried next describe the expanded rows:
    // a palette picture without transparency reports 3 channels of 8 bits.
    png_read_update_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.channels = png_get_channels(png, info);
    out.bitDepth = png_get_bit_depth(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_byte> row(rowBytes);
    out.samples.reserve(std::size_t(out.width) * out.height * std::size_t(out.channels));
    for (uint32_t y = 0; y < out.height; ++y) {
        png_read_row(png, row.data(), nullptr);
        // PNG stores 16-bit samples high byte first, so bytes 0x12 0x34 give 0x1234. 8-bit samples
        // keep their 0 to 255 range.
        for (std::size_t i = 0; i < rowBytes; i += out.bitDepth == 16 ? 2 : 1) {
            out.samples.push_back(out.bitDepth == 16 ? uint16_t(row[i] << 8 | row[i + 1]) : row[i]);
        }
    }
    return true;
}

}  // namespace

PngPixels ReadPngPixels(const std::string& path) {
    PngPixels pixels;
    const std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        ADD_FAILURE() << "cannot open " << path;
        return pixels;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    const bool read = info != nullptr && ReadRows(file.get(), png, info, pixels);
    // Runs after success and failure alike; libpng accepts null structs here.
    png_destroy_read_struct(&png, &info, nullptr);
    if (!read) {
        ADD_FAILURE() << "cannot read the PNG " << path;
        // Drops any size or samples filled in before the failure.
        return PngPixels{};
    }
    return pixels;
}

double ChannelPsnr(const PngPixels& a, const PngPixels& b, int first, int count) {
    // An empty picture from a failed read also ends here, so two failures never count as
    // identical.
    if (a.width != b.width || a.height != b.height || a.bitDepth != b.bitDepth ||
        a.channels < first + count || b.channels < first + count || a.width == 0) {
        return -1;
    }
    double sum = 0;
    for (uint32_t y = 0; y < a.height; ++y) {
        for (uint32_t x = 0; x < a.width; ++x) {
            for (int c = first; c < first + count; ++c) {
                const double d = double(a.At(x, y, c)) - double(b.At(x, y, c));
                sum += d * d;
            }
        }
    }
    const double peak = a.bitDepth == 16 ? 65535.0 : 255.0;
    const double mse = sum / (double(a.width) * a.height * count);
    // With 8-bit samples all off by 1, mse is 1 and the result about 48.13. Zero mse would divide
    // by zero, hence the fixed value.
    return mse == 0 ? 99.0 : 10.0 * std::log10(peak * peak / mse);
}

}  // namespace Tessellix::Test
