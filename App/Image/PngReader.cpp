/*
 * Decodes a PNG file with libpng into an 8-bit gray or RGB picture. ReadHeader runs first, as it
 * sets the sample conversions and reports the layout they lead to; ReadPngFile checks and
 * allocates the picture from that, and ReadRows fills it. Both steps report a libpng error by
 * returning false, and ReadPngFile turns that into an ImageError.
 */
#include "App/Image/PngReader.h"
#include <png.h>

#include <csetjmp>
#include <cstdio>

#include "App/Image/ImageError.h"
#include "App/Image/InputFile.h"
#include "App/Image/PngError.h"

namespace Tessellix::Image {
namespace {

struct PngHeader {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int channels = 0;
};

// The two steps hold no object with a destructor across setjmp, as longjmp would skip it.
bool ReadHeader(png_structp png, png_infop info, FILE* stream, PngFailure& failure, PngHeader& header) {
    if (setjmp(failure.jump) != 0) {
        return false;
    }
    png_init_io(png, stream);
    // Lifts libpng's own limits on width and height; CheckReadSize bounds the pixel count instead.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    // Applies the conversions to `info`, so the channel count read below is that of the converted
    // rows: a palette picture reports 3, not 1.
    png_read_update_info(png, info);
    header.width = png_get_image_width(png, info);
    header.height = png_get_image_height(png, info);
    header.channels = png_get_channels(png, info);
    return true;
}

bool ReadRows(png_structp png, png_infop info, PngFailure& failure, RgbImage& image) {
    // Set anew, because the jump point made in ReadHeader died when that function returned.
    if (setjmp(failure.jump) != 0) {
        return false;
    }
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y = 0; y < image.Height(); ++y) {
            png_read_row(png, image.Row(y), nullptr);
        }
    }
    png_read_end(png, info);
    return true;
}

// Frees libpng's structs on each way out, including a throw from CheckReadSize.
struct PngReadStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReadStructs() { png_destroy_read_struct(&png, &info, nullptr); }
};

}  // namespace

RgbImage ReadPngFile(const std::string& path) {
    const InputFile file = OpenInputFile(path);
    PngFailure failure;
    PngReadStructs structs;
    structs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, OnPngError, OnPngWarning);
    structs.info = structs.png != nullptr ? png_create_info_struct(structs.png) : nullptr;
    PngHeader header;
    bool read = structs.info != nullptr && ReadHeader(structs.png, structs.info, file.get(), failure, header);
    RgbImage image;
    if (read) {
        CheckReadSize(path, header.width, header.height);
        // After expansion and stripping only gray (1) and RGB (3) remain.
        image = RgbImage(header.width, header.height, header.channels == 1 ? 1 : 3, 8);
        // Any count but 1 was allocated as 3 channels, so this comparison keeps libpng from
        // writing rows of another length into the picture.
        read = header.channels == image.Channels() && ReadRows(structs.png, structs.info, failure, image);
    }
    if (!read) {
        throw ImageError("cannot read PNG " + path + ": " +
                         (failure.message[0] != 0 ? failure.message : "bad layout"));
    }
    return image;
}

}  // namespace Tessellix::Image
