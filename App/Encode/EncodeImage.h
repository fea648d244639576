// Encodes a picture file (PNG, JPEG or Y4M) as a HEIF image, HEVC (HEIC) or AV1 (AVIF), that keeps
// what the file holds: its ICC profile, the colour space it names, EXIF, XMP, orientation and alpha.
//
// RGB pictures become BT.601 full-range YUV (4:2:0 unless told otherwise), gray ones monochrome
// (4:0:0); 16-bit pictures are coded at 10 bits unless told otherwise. Lossless RGB is coded as
// it is, 4:4:4 planes of G, B and R (the identity matrix, 0), as YCbCr would round the samples;
// 16-bit pictures then take 12 bits, which keeps 16-bit samples that are 12-bit values scaled up
// (what a decoder writes of a 12-bit picture) and rounds others, with a warning. Y4M
// pictures keep their samples, layout and range (their matrix is taken to be BT.601). The EXIF
// orientation becomes 'irot'/'imir' with the EXIF tag set to 1, unless it is to be kept as EXIF
// only. Alpha becomes an auxiliary image of the same layout.
//
// The HDR gain map of an Ultra HDR JPEG (App/GainMap/UltraHdrJpegReader.h) becomes an ISO 21496-1
// 'tmap' item over the picture and a gain map image coded as HEVC (grey 4:0:0, or 4:4:4 for a gain
// map of three channels, at 8 bits), turned as the picture is (App/Encode/HeifWriter.h); with
// `appleGainMap` also Apple's auxiliary form. The XMP's descriptions of the JPEG's pictures are
// dropped, as they describe that file. A gain map that cannot be used is left out with a warning:
// the SDR picture is still encoded.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "App/Encode/HeifWriter.h"
#include "App/Formats/InputPicture.h"
#include "App/Image/YuvView.h"

namespace Tessellix::Encode {

struct EncodeOptions {
    Codec codec = Codec::Hevc;    // HEIC (HEVC) or AVIF (AV1)
    uint32_t tileSize = 0;        // 0: chosen from the picture; else even, 16 to 8192
    int quality = 50;             // 0 to 100
    std::string preset = "slow";  // HEVC: x265's preset
    int speed = 6;                // AV1: libaom's cpu-used, 0 (slowest) to 9
    bool lossless = false;
    int depth = 0;  // 0: 8 for 8-bit pictures, 10 for deeper ones (12 lossless; a Y4M's own when 8, 10 or 12)
    int chroma = 0;  // 0: 420 (444 when lossless, 400 for gray pictures); 420, 422 or 444
    bool keepOrientation = false;
    uint32_t thumbnail = 0;     // the thumbnail's longer side; 0: no thumbnail
    unsigned jobs = 0;          // tiles coded at once; 0: one per available core
    bool appleGainMap = false;  // add Apple's form of a gain map beside the ISO one
    // Told each loss the caller did not ask for, as "NAME: what was lost" (the file is coded all the
    // same), on the calling thread; dropped when empty. The tool prints them, the API hands them on.
    std::function<void(const std::string&)> warn;
};

struct EncodeSummary {
    uint32_t width = 0;
    uint32_t height = 0;
    bool single = false;  // one coded image, no grid
    uint32_t columns = 0;
    uint32_t rows = 0;
    uint32_t tileWidth = 0;
    uint32_t tileHeight = 0;
    int bitDepth = 8;
    std::string chroma;  // "4:2:0", "4:0:0", ...
    bool alpha = false;
    bool gainMap = false;
    uint64_t fileSize = 0;
};

// Encodes planes (4:0:0, 4:2:0, 4:2:2 or 4:4:4 at 8, 10 or 12 bits) into an image described as
// `colour`, single or grid by ChooseTileLayout. Throws std::invalid_argument for a bad tile size
// or a picture needing more than 256 tiles across or down, and std::runtime_error when the encoder
// fails.
GridImage EncodeGrid(const Image::YuvView& picture, const EncodeOptions& options,
                     const Heif::HeifColour& colour);

// Encodes a picture (RGB, gray or planes, with its alpha and metadata) as one top-level image of a
// file with a thumbnail of each longer side in `thumbnails` (16 to 4096); `name` is what warnings
// and errors call it. Throws as EncodeImageFile does.
ImageContent EncodePicture(Formats::InputPicture picture, const EncodeOptions& options,
                           const std::string& name, const std::vector<uint32_t>& thumbnails = {});

// Reads `input` and encodes it as the one top-level image of a file, with a thumbnail when the
// options ask for one; `summary`, when given, is told all but the file's size. Throws as
// EncodeImageFile does.
ImageContent EncodeImageOfFile(const std::string& input, const EncodeOptions& options,
                               const std::string& inputName = "", EncodeSummary* summary = nullptr);

// Reads `input`, encodes it and writes `output` atomically. Throws Image::ImageError for a file
// that cannot be read or written or a picture the options cannot code, and what EncodeGrid throws.
// Warnings (to `options.warn`) and errors call the input `inputName` ("standard input", say), or `input`.
EncodeSummary EncodeImageFile(const std::string& input, const std::string& output,
                              const EncodeOptions& options, const std::string& inputName = "");

}  // namespace Tessellix::Encode
