// Writes a picture as a one-frame YUV4MPEG2 stream with its planes exactly as coded: no range or
// colour conversion and no display transform (those are for the RGB writers). The header is
// `YUV4MPEG2 W<w> H<h> F25:1 Ip A1:1 C<layout>`, followed by ` XCOLORRANGE=FULL` for full-range
// pictures; layouts are C420jpeg, C422, C444, C411 and Cmono for 8 bits and C420p<d>, C422p<d>,
// C444p<d> and Cmono<d> for d > 8 bits, whose samples are 16-bit little-endian words. 4:4:0 has no
// YUV4MPEG2 name and is refused.
#pragma once

#include <string>

#include "App/Files/AtomicFile.h"
#include "App/Image/YuvView.h"

namespace Tessellix::Formats {

// The stream header line without its line feed; throws ImageError for a layout Y4M cannot name.
std::string Y4mHeader(const Image::YuvView& picture);
// Streams the header, FRAME and the planes row by row into `file`.
void WriteY4m(const Image::YuvView& picture, Files::AtomicFile& file);
void WriteY4mFile(const Image::YuvView& picture, const std::string& path);

}  // namespace Tessellix::Formats
