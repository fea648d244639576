// libpng's error handling turned into a jump back to the caller with the library's message, so
// that a failure becomes an ImageError; warnings are dropped (benign problems such as an unfit ICC
// profile only leave the chunk out).
#pragma once

#include <png.h>

#include <csetjmp>

namespace Tessellix::Formats {

struct PngFailure {
    std::jmp_buf jump;
    char message[256] = "";
};

// The error and warning callbacks for png_create_read_struct / png_create_write_struct, with a
// PngFailure as the error pointer.
void OnPngError(png_structp png, png_const_charp message);
void OnPngWarning(png_structp png, png_const_charp message);

}  // namespace Tessellix::Formats
