// Reads JPEG files: for the encoder with their metadata (EXIF of APP1 "Exif", XMP of APP1
// "http://ns.adobe.com/xap/1.0/", the ICC profile of the APP2 "ICC_PROFILE" chunks put together in
// their order), and as an 8-bit RGB or gray picture. CMYK files are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "App/Formats/InputPicture.h"
#include "App/Image/RgbImage.h"

namespace Tessellix::Formats {

// Throws ImageError naming the file when it cannot be read or decoded, or when its ICC chunks do
// not make up one whole profile.
// `seen`, when given, has the header before the rows are read (see ReadInputPicture).
// Messages call the file `name`, or its path when `name` is empty.
InputPicture ReadJpegPicture(const std::string& path, const PictureHeaderSeen& seen = {},
                             const std::string& name = {});
// The same from bytes in memory; failures name `name`.
InputPicture ReadJpegPicture(const uint8_t* data, std::size_t size, const std::string& name);

// Throws ImageError naming the file when it cannot be read or decoded.
Image::RgbImage ReadJpegFile(const std::string& path);

}  // namespace Tessellix::Formats
