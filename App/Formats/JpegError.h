// libjpeg's error handling turned into a jump back to the caller with the library's message, so
// that a failure becomes an ImageError instead of libjpeg's default exit().
#pragma once

// jpeglib.h uses size_t and FILE without including their headers.
#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

namespace Tessellix::Formats {

struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "";
};

// Sets up `manager` and returns the error manager to put into a compress or decompress struct.
jpeg_error_mgr* InitJpegErrors(JpegErrorManager& manager);

}  // namespace Tessellix::Formats
