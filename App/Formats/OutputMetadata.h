// The metadata written with a decoded picture, and the forms PNG and JPEG files hold it in.
//
// PNG: EXIF in an 'eXIf' chunk (the TIFF block as it is), XMP in an 'iTXt' chunk of keyword
// "XML:com.adobe.xmp" (uncompressed, as XMP readers expect), and colour code points that an sRGB
// reading would get wrong in a 'cICP' chunk (PNG Third Edition). JPEG: EXIF in an APP1 segment
// behind "Exif\0\0", XMP in an APP1 segment behind the "http://ns.adobe.com/xap/1.0/" namespace.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "App/Image/ColourDescription.h"
#include "App/Metadata/ImageMetadata.h"

namespace Tessellix::Formats {

// The metadata for a written picture: none when `strip`; otherwise EXIF and XMP as read, with the
// EXIF Orientation set to 1 when the display transforms were applied to the pixels (else every
// viewer would turn the picture once more). A block that cannot be rewritten is left out with a
// warning in the result.
Metadata::ImageMetadata MetadataForOutput(const Metadata::ImageMetadata& source,
                                          bool displayTransformsApplied, bool strip);

// Colour code points for a 'cICP' chunk of an RGB picture (matrix 0, full range).
struct Cicp {
    uint8_t primaries = 1;
    uint8_t transfer = 13;
    uint8_t matrix = 0;
    uint8_t fullRange = 1;
};

// The 'cICP' for a picture of this colour: only for nclx colour that an sRGB reading would get
// wrong, that is primaries other than BT.709 (BT.2020, Display P3, ...) or a transfer other than
// the sRGB-like curves (PQ, HLG, ...). Nothing for sRGB-like or unspecified colour.
std::optional<Cicp> CicpForPng(const Image::ColourDescription& colour);

// A chunk written after the header chunks and before the image data.
struct PngChunk {
    char type[5] = {};
    std::vector<uint8_t> data;
};

std::vector<PngChunk> PngMetadataChunks(const Metadata::ImageMetadata& metadata,
                                        const std::optional<Cicp>& cicp);

// Why `keyword` cannot name a PNG 'tEXt' chunk (1 to 79 printable Latin-1 characters, no leading,
// trailing or double space), or why `text` cannot be its text (it holds a NUL); empty when both can.
std::string PngTextProblem(const std::string& keyword, const std::string& text);
// A 'tEXt' chunk; throws std::invalid_argument with PngTextProblem's words when it cannot be one.
PngChunk PngTextChunk(const std::string& keyword, const std::string& text);

// An APPn segment written after the JFIF header: `code` is the marker (0xE1 for APP1), `data`
// its payload.
struct JpegMarker {
    int code = 0;
    std::vector<uint8_t> data;
};

// The payload of a JPEG segment is at most 65533 bytes: larger EXIF is rebuilt from its tags
// (Metadata::RebuiltExif), and what still does not fit is left out, with a warning in `warnings`.
std::vector<JpegMarker> JpegMetadataMarkers(const Metadata::ImageMetadata& metadata,
                                            std::vector<std::string>& warnings);

}  // namespace Tessellix::Formats
