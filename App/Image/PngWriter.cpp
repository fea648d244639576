/*
 * Writes a PNG whose image data is compressed by DeflatePngRows before libpng is involved; libpng
 * then writes the header chunks and frames the rest. WritePng checks the options and compresses
 * first, so an exception from either leaves no libpng struct to free. WriteWithLibpng then emits
 * the chunks in file order, and its false result is thrown as an ImageError after cleanup.
 */
#include "App/Image/PngWriter.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <vector>

#include "App/Image/ImageError.h"
#include "App/Image/PngDeflate.h"
#include "App/Image/PngError.h"

namespace Tessellix::Image {
namespace {

// 1 GiB, below the 2^31 - 1 bytes that a PNG chunk length can state.
constexpr std::size_t kMaxChunk = 1u << 30;

int ColourTypeOf(const RgbImage& image) {
    switch (image.Channels()) {
        case 1:
            return PNG_COLOR_TYPE_GRAY;
        case 2:
            return PNG_COLOR_TYPE_GRAY_ALPHA;
        case 3:
            return PNG_COLOR_TYPE_RGB;
        // RgbImage admits 1 to 4 channels, so what is left here is 4.
        default:
            return PNG_COLOR_TYPE_RGB_ALPHA;
    }
}

// libpng writes the header chunks (and checks the ICC profile); the image data comes compressed
// already. Holds no object with a destructor across setjmp, as longjmp would skip it.
bool WriteWithLibpng(png_structp png, png_infop info, const RgbImage& image,
                     const std::vector<std::vector<uint8_t>>& idat, FILE* stream, const PngOptions& options,
                     PngFailure& failure) {
    if (setjmp(failure.jump) != 0) {
        return false;
    }
    png_init_io(png, stream);
    // Turns libpng's benign errors into warnings, so an unusable ICC profile is dropped and
    // writing goes on. It has to precede png_set_iCCP.
    png_set_benign_errors(png, 1);
    png_set_IHDR(png, info, image.Width(), image.Height(), image.BitDepth(), ColourTypeOf(image),
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (!options.icc.empty()) {
        png_set_iCCP(png, info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, options.icc.data(),
                     static_cast<png_uint_32>(options.icc.size()));
    }
    // Writes the signature, IHDR and any iCCP. The caller's chunks follow by hand and so land
    // before the image data.
    png_write_info(png, info);
    for (const Metadata::PngChunk& chunk : options.chunks) {
        png_write_chunk(png, reinterpret_cast<png_const_bytep>(chunk.type), chunk.data.data(),
                        chunk.data.size());
    }
    static const png_byte kIdat[5] = "IDAT";
    static const png_byte kIend[5] = "IEND";
    for (const std::vector<uint8_t>& piece : idat) {
        // A zlib stream may be split between IDAT chunks at any byte, so a piece of 2.5 GiB
        // becomes chunks of 1, 1 and 0.5 GiB. An empty piece writes none.
        for (std::size_t offset = 0; offset < piece.size(); offset += kMaxChunk) {
            png_write_chunk(png, kIdat, piece.data() + offset, std::min(kMaxChunk, piece.size() - offset));
        }
    }
    // Written by hand because png_write_end raises an error when libpng has not written the IDAT
    // data itself.
    png_write_chunk(png, kIend, nullptr, 0);
    return true;
}

}  // namespace

void WritePng(const RgbImage& image, AtomicFile& file, const PngOptions& options) {
    if (options.compressionLevel < 0 || options.compressionLevel > 9) {
        throw ImageError("PNG compression level must be 0 to 9");
    }
    if (options.icc.size() > 0x7fffffffu) {
        throw ImageError("ICC profile too large for PNG");
    }
    // Checked before the compression, so an oversized chunk fails without that work being done.
    for (const Metadata::PngChunk& chunk : options.chunks) {
        if (chunk.data.size() > 0x7fffffffu) {
            throw ImageError(std::string(chunk.type) + " chunk too large for PNG");
        }
    }
    const std::vector<std::vector<uint8_t>> idat =
        DeflatePngRows(image, options.compressionLevel, options.threads);
    PngFailure failure;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, OnPngError, OnPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    const bool written =
        info != nullptr && WriteWithLibpng(png, info, image, idat, file.Stream(), options, failure);
    // Comes before the throw, which would otherwise leak the structs; null pointers are accepted.
    // The message lives in `failure`, not in libpng's structs, and can still be read.
    png_destroy_write_struct(&png, &info);
    if (!written) {
        throw ImageError("cannot write PNG " + file.TargetPath() + ": " +
                         (failure.message[0] != 0 ? failure.message : "out of memory"));
    }
}

void WritePngFile(const RgbImage& image, const std::string& path, const PngOptions& options) {
    WriteFileAtomically(path, [&](AtomicFile& file) { WritePng(image, file, options); });
}

}  // namespace Tessellix::Image
