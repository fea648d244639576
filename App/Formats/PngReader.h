// Reads PNG files: for the encoder with everything they hold (16-bit samples, alpha, gray, the ICC
// profile of 'iCCP', EXIF of 'eXIf', XMP of the 'iTXt' keyword "XML:com.adobe.xmp", the colour
// space of 'sRGB' or 'cICP'), and as a plain 8-bit RGB or gray picture for the tools that want one.
#pragma once

#include <string>

#include "App/Formats/InputPicture.h"
#include "App/Image/RgbImage.h"

namespace Tessellix::Formats {

// Palettes and gray below 8 bits are expanded to 8 bits, transparency chunks to alpha; 16-bit
// samples stay 16-bit. Throws ImageError naming the file when it cannot be read or is not a valid PNG.
// `seen`, when given, has the header before the rows are read (see ReadInputPicture).
// Messages call the file `name`, or its path when `name` is empty.
InputPicture ReadPngPicture(const std::string& path, const PictureHeaderSeen& seen = {},
                            const std::string& name = {});

// The picture as 8-bit RGB or gray: 16-bit samples reduced to 8 bits, alpha dropped.
Image::RgbImage ReadPngFile(const std::string& path);

}  // namespace Tessellix::Formats
