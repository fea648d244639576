// EXIF metadata as HEIF files carry it and as the image writers and the encoder pass it on: the
// TIFF-structured block (byte-order mark "II" or "MM", IFD0, the Exif and GPS IFDs) read and
// rewritten with exiv2. Every function takes the block as bytes and never trusts its offsets.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tessellix::Metadata {

// EXIF data that cannot be read or rewritten. Callers that only pass metadata along warn and go on
// without it: damaged metadata never costs the picture.
class ExifError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What `tessellix info` tells about a photo's EXIF data. Empty strings for tags that are absent.
struct ExifSummary {
    std::string make;         // IFD0 Make
    std::string model;        // IFD0 Model
    std::string dateTaken;    // Exif DateTimeOriginal, else IFD0 DateTime ("YYYY:MM:DD HH:MM:SS")
    int orientation = 0;      // IFD0 Orientation, 1 to 8; 0 when absent or out of range
    bool gpsPresent = false;  // a GPS IFD with at least one tag
};

// The TIFF block inside a HEIF 'Exif' item (ISO/IEC 23008-12 A.2.1): the item starts with a 32-bit
// big-endian exif_tiff_header_offset, the number of payload bytes before the TIFF header (6 for the
// usual "Exif\0\0" prefix). Throws ExifError when the offset reaches past the item or no TIFF
// header is where it points.
std::vector<uint8_t> TiffFromHeifExifItem(const std::vector<uint8_t>& item);

// Throws ExifError when `tiff` cannot be read as EXIF.
ExifSummary SummarizeExif(const std::vector<uint8_t>& tiff);

// IFD0 Orientation (1 to 8), 0 when absent or out of range. Throws ExifError like SummarizeExif.
int ReadExifOrientation(const std::vector<uint8_t>& tiff);

// The block with IFD0 Orientation set to `orientation` (1 to 8), rewritten in place so every other
// byte is kept; a block without the tag is returned as it is. Throws ExifError.
std::vector<uint8_t> WithExifOrientation(const std::vector<uint8_t>& tiff, int orientation);

// The block without its GPS IFD (and IFD0's pointer to it), every other tag kept. A block without
// GPS data is returned as it is. Throws ExifError.
std::vector<uint8_t> WithoutExifGps(const std::vector<uint8_t>& tiff);

// The block built anew from the tags it holds, for a JPEG APP1 segment that cannot take it as it is:
// space that no tag uses is dropped, and where the result is still too large exiv2 leaves out
// large preview images and oversized unknown tags. Throws ExifError.
std::vector<uint8_t> RebuiltExif(const std::vector<uint8_t>& tiff);

}  // namespace Tessellix::Metadata
