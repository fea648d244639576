// A file the encoder wrote, decoded by the project's decoder and shown as RGB the way the decode
// command shows it (no display transform here).
#pragma once

#include <string>

#include "App/Decode/DecodeHeifFile.h"
#include "App/Image/RgbImage.h"
#include "App/Pixels/YuvToRgb.h"

namespace Tessellix::Encode {

inline Image::RgbImage DecodeToRgb(const std::string& path, Decode::DecodedImage* decoded = nullptr) {
    const Decode::DecodedImage image = Decode::DecodeHeifFile(path);
    const Image::YuvView view = Image::ViewOf(*image.picture);
    const Pixels::YuvToRgbConversion conversion =
        Pixels::ResolveConversion(image.colour, view.layout, image.picture->GetFrameInfo().colorSpace);
    if (decoded != nullptr) {
        *decoded = image;
    }
    return Pixels::ConvertToRgb(view, conversion);
}

}  // namespace Tessellix::Encode
