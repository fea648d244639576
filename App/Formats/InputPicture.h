// A picture read for encoding, with what it holds beside its samples: alpha, the colour space it
// names and its metadata, so that the encoder can keep all of it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "App/Image/RgbImage.h"
#include "App/Image/YuvView.h"

namespace Tessellix::Formats {

// A colour space the file names itself (PNG 'sRGB' or 'cICP'), as ITU-T H.273 code points.
struct NamedColourSpace {
    uint16_t primaries = 2;
    uint16_t transfer = 2;
    uint16_t matrix = 0;  // 0 (RGB) unless the file says it stores YCbCr
    bool fullRange = true;
};

struct PictureMetadata {
    std::vector<uint8_t> icc;
    std::vector<uint8_t> exif;  // from the TIFF header ("II*\0" or "MM\0*") on
    std::vector<uint8_t> xmp;   // the XML packet
    std::optional<NamedColourSpace> colourSpace;
};

struct InputPicture {
    // Exactly one of the two holds the samples: RGB or gray (PNG, JPEG), or planes (Y4M).
    std::optional<Image::RgbImage> rgb;
    std::optional<Image::YuvImage> yuv;
    // One channel of the same size and depth as `rgb`; straight (not premultiplied) alpha.
    std::optional<Image::RgbImage> alpha;
    PictureMetadata metadata;
};

// What a PNG or JPEG reader knows before the samples: the picture's size and channels, and the
// colour it names (ICC profile, colour space), which both formats store ahead of the samples; EXIF
// and XMP may come later. The encoder sets up its coding from it while the samples are read.
struct PictureHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    int colourChannels = 3;  // 1 gray, 3 RGB
    int bitDepth = 8;        // 8 or 16, as the samples will be
    bool alpha = false;
    const PictureMetadata* metadata = nullptr;  // the ICC profile and colour space; valid in the call
};
using PictureHeaderSeen = std::function<void(const PictureHeader&)>;

// Reads a PNG, JPEG or Y4M file, told apart by its first bytes; `seen`, when given, is called with a
// PNG's or JPEG's header before its samples are read (an exception from it is the reader's). Throws
// ImageError naming the file for a file that cannot be opened, is of none of these formats, or is
// broken: as `name` ("standard input" for a spooled copy of it), or by its path when `name` is empty.
InputPicture ReadInputPicture(const std::string& path, const PictureHeaderSeen& seen = {},
                              const std::string& name = {});

}  // namespace Tessellix::Formats
