// Decodes the primary image of a HEIF file into one composed picture: a grid of HEVC tiles through
// the grid plug-in, a single HEVC image through the host's tile decoder directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "App/Heif/HeifModel.h"
#include "App/Metadata/ImageMetadata.h"
#include "Host/Video.h"

namespace Tessellix {

struct DecodeOptions {
    // Pictures with more pixels than this are refused before anything is decoded.
    uint64_t maxPixels = 1024ull * 1024ull * 1024ull;
    // Tile decoding threads; 0 picks the number of cores.
    unsigned threads = 0;
};

// The primary image as coded (no display transform applied), with what is needed to show it.
struct DecodedImage {
    boost::intrusive_ptr<Quillo::Proc::IDataVideo> picture;
    Heif::HeifColour colour;
    // In file order: apply them one after the other to get the picture as it is meant to be seen.
    std::vector<Heif::HeifTransform> transforms;
    // EXIF and XMP as the file holds them; damaged metadata is left out and said in its warnings.
    Metadata::ImageMetadata metadata;
};

// Throws Heif::HeifError naming `path` and the problem when the file cannot be decoded.
DecodedImage DecodeHeifFile(const std::string& path, const DecodeOptions& options = {});

}  // namespace Tessellix
