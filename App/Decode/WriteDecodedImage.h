// Writes a decoded HEIF image as PNG, JPEG or Y4M. The file appears complete or not at all: it is
// written under a temporary name beside the target and renamed.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "App/Decode/DecodeHeifFile.h"
#include "App/Decode/GainMapOutput.h"
#include "App/Pixels/SampleWait.h"
#include "App/Pixels/ScalePlan.h"

namespace Tessellix::Decode {

enum class OutputFormat { Png, Jpeg, Y4m };

// By the path's suffix (.png, .jpg, .jpeg, .y4m, any case); nothing for another suffix.
std::optional<OutputFormat> OutputFormatOfPath(const std::string& path);
// By name: png, jpg, jpeg, y4m.
std::optional<OutputFormat> OutputFormatNamed(const std::string& name);
const char* SuffixOf(OutputFormat format);

// What a Y4M of a picture coded as G, B and R planes (matrix 0) says: Y4M names no matrix, so its
// readers would take the planes for Y, Cb and Cr.
inline constexpr const char* kGbrInY4mWarning =
    "its picture is coded as G, B and R planes (matrix 0), which Y4M cannot say: they stand in the "
    "places of Y, Cb and Cr (PNG keeps the colours)";

struct WriteOptions {
    int quality = 90;  // JPEG, 1 to 100
    // Display transforms (clap, irot, imir) are applied unless this is false.
    bool applyTransforms = true;
    unsigned threads = 0;  // conversion and coding; 0: the CPUs this process may use
    int pngLevel = 1;      // zlib level of PNG output, 0 to 9
    // No EXIF and no XMP in the output.
    bool stripMetadata = false;
    // No ICC profile in the output.
    bool stripIcc = false;
    // The output's size, when not the picture's own (PNG, JPEG and Y4M alike).
    Pixels::ScaleRequest scale;
    // Where a line about metadata left out goes ("tessellix: OUTPUT: ..."); standard error when
    // empty. A batch passes its reporter, so that the line does not land inside its progress line.
    std::function<void(const std::string&)> warn;
    // The photo's gain map, decoded, and what the output does with it: a JPEG becomes an Ultra HDR
    // JPEG (Keep), a PNG or Y4M is rendered in HDR (Hdr); none when null. A gain map that cannot go with
    // the output is said as a warning, and the SDR picture is written.
    std::shared_ptr<const PendingGainMap> gainMap;
    GainMapUse gainMapUse = GainMapUse::Keep;
    // For Hdr: the display's headroom, the ratio of its peak white to SDR white; 0 takes the
    // photo's own.
    double headroom = 0;
    // For Hdr to Y4M: bits per sample, 10 or 12.
    int hdrBits = 10;
    // PNG 'tEXt' chunks (keyword, text) that describe the output itself; kept with stripMetadata.
    std::vector<std::pair<std::string, std::string>> pngText;
    // Set while the picture is still being decoded (DecodeOptions::whileDecoding): PNG and JPEG
    // convert and code each band as soon as its samples are in; other outputs wait for them all.
    Pixels::SampleWait decoding;
};

// Whether the format cannot hold the image's alpha channel (JPEG and Y4M write the colour alone).
bool LosesAlpha(const DecodedImage& image, OutputFormat format);

// PNG: 8-bit RGB (16-bit for deeper pictures, gray for monochrome) with the ICC profile, EXIF, XMP
// and (for HDR and wide-gamut colour) cICP, and the alpha channel when the image has one (RGBA or
// gray and alpha, 16-bit when the colour or the alpha is deeper than 8 bits); JPEG: the colour at the
// given quality, without cICP; Y4M: the planes as coded, or with the gain map rendered (Hdr) BT.2100
// PQ Y'CbCr of options.hdrBits bits in the coded picture's chroma (see GainMap/HdrYcbcr.h). Metadata
// that cannot be written is said on standard error and left out. Throws Image::ImageError on failure.
void WriteDecodedImage(const DecodedImage& image, const std::string& path, OutputFormat format,
                       const WriteOptions& options);

}  // namespace Tessellix::Decode
