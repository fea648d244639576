// Tessellix's encode API: pictures in memory (interleaved RGB(A) or gray samples) coded as a HEIF
// file with HEVC (HEIC) or AV1 (AVIF), as `tessellix encode` codes a picture file: one coded image when it
// fits one tile, else a grid of tiles coded in parallel, with alpha as an auxiliary image, thumbnails, EXIF,
// XMP and the ICC profile kept, and the EXIF orientation moved into the file's rotation.
//
//     Tessellix::Api::PictureToEncode picture;
//     picture.width = 640; picture.height = 480; picture.channels = 3; picture.data = rgb;
//     Tessellix::Api::EncodeRequest request;
//     request.quality = 80;
//     Tessellix::Api::EncodeHeifFile({picture}, "photo.heic", request);
//
// Every failure is an Api::Error whose message is one line ("photo.heic: what went wrong", or
// "picture 2: ..." for a picture that cannot be coded). Calls may run on several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "App/Api/Decoder.h"

namespace Tessellix::Api {

// One top-level image of the file to write, in the caller's memory (read during the call only).
struct PictureToEncode {
    uint32_t width = 0;
    uint32_t height = 0;
    int channels = 3;  // 1 gray, 2 gray and alpha, 3 RGB, 4 RGBA (straight alpha, last)
    // 8, or 16 for 16-bit samples in host byte order (full scale 65535; coded at 10 bits by default).
    int bitDepth = 8;
    std::size_t rowBytes = 0;  // 0: rows packed one after the other
    const void* data = nullptr;
    // TIFF-structured EXIF, with or without the "Exif\0\0" identifier before it; the XMP packet;
    // the ICC profile the samples are in (sRGB when none). Empty when there is none.
    std::vector<uint8_t> exif;
    std::vector<uint8_t> xmp;
    std::vector<uint8_t> icc;
    // A thumbnail of each longer side given (16 to 4096 pixels; sides from the picture's shape).
    std::vector<uint32_t> thumbnails;
};

// How to code them, as `tessellix encode`'s options.
struct EncodeRequest {
    std::string codec = "hevc";  // "hevc" (libx265; a HEIC file) or "av1" (libaom; an AVIF file)
    int quality = 50;            // 0 (smallest) to 100 (best)
    bool lossless = false;
    int depth = 0;   // bits per coded sample, 8, 10 or 12; 0: 8 for 8-bit pictures, 10 for 16-bit ones
    int chroma = 0;  // 420, 422 or 444; 0: 420 (444 lossless; gray pictures are 4:0:0)
    std::string preset = "slow";   // HEVC: x265's, ultrafast to placebo
    int speed = 6;                 // AV1: libaom's, 0 (slowest, smallest) to 9
    uint32_t tileSize = 0;         // 0: chosen from the picture; else even, 16 to 8192
    bool keepOrientation = false;  // leave the EXIF orientation as it is instead of turning by it
    unsigned threads = 0;          // tiles coded at once; 0: one per CPU this process may use
    // For picture files: with an Ultra HDR JPEG, Apple's form of its gain map beside the ISO one.
    bool appleGainMap = false;
    // Told each loss that was not asked for, one line naming the picture ("picture 1: its 16-bit
    // samples are rounded to 12 bits; ..."): the file is coded all the same. Called on the calling
    // thread before the call returns; nothing is printed, and warnings are dropped when it is empty.
    std::function<void(const std::string&)> warn;
};

// The file's bytes; `primary` is the index of the primary image among `pictures`.
TESSELLIX_API std::vector<uint8_t> EncodeHeif(const std::vector<PictureToEncode>& pictures,
                                              const EncodeRequest& request = {}, std::size_t primary = 0);
// Writes the file at `path` (complete or not at all).
TESSELLIX_API void EncodeHeifFile(const std::vector<PictureToEncode>& pictures, const std::string& path,
                                  const EncodeRequest& request = {}, std::size_t primary = 0);

// A picture file (PNG, JPEG or Y4M) coded as `tessellix encode` codes it: what it holds kept, and
// an Ultra HDR JPEG's HDR gain map as an ISO 21496-1 'tmap' item over the SDR primary image (a
// damaged gain map is left out with a warning on standard error). Errors name `input`.
TESSELLIX_API std::vector<uint8_t> EncodeHeifOfPictureFile(const std::string& input,
                                                           const EncodeRequest& request = {});
TESSELLIX_API void EncodeHeifFileOfPictureFile(const std::string& input, const std::string& path,
                                               const EncodeRequest& request = {});

}  // namespace Tessellix::Api
