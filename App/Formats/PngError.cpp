/*
 * Returns a libpng error to the caller's setjmp, keeping at most 255 message bytes so the
 * zero-initialised last byte still ends the text.
 */
#include "App/Formats/PngError.h"

#include <cstring>

namespace Tessellix::Formats {

void OnPngError(png_structp png, png_const_charp message) {
    PngFailure* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::strncpy(failure->message, message != nullptr ? message : "unknown error",
                 sizeof(failure->message) - 1);
    std::longjmp(failure->jump, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

}  // namespace Tessellix::Formats
