// Decodes an image of a HEIF file into one composed picture: a grid of HEVC tiles through the grid
// plug-in, a single HEVC image through the host's tile decoder directly, an overlay by composing its
// decoded layers. An image with an alpha image gets that decoded beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "App/Heif/HeifFile.h"
#include "App/Heif/HeifModel.h"
#include "Host/Video.h"

namespace Tessellix {

struct DecodeOptions {
    // Pictures with more pixels than this are refused before anything is decoded.
    uint64_t maxPixels = 1024ull * 1024ull * 1024ull;
    // Tile decoding threads; 0 picks the number of cores.
    unsigned threads = 0;
    // Which image: the primary unless `item` names another; then, when asked, its thumbnail ('thmb')
    // or its auxiliary image of that name ("alpha", "depth", "gainmap") or URN, as a grey picture.
    std::optional<Heif::ItemId> item;
    bool thumbnail = false;
    std::string auxiliary;
};

// The image as coded (no display transform applied), with what is needed to show it.
struct DecodedImage {
    Heif::ItemId id = 0;
    boost::intrusive_ptr<Quillo::Proc::IDataVideo> picture;
    Heif::HeifColour colour;
    // In file order: apply them one after the other to get the picture as it is meant to be seen.
    std::vector<Heif::HeifTransform> transforms;
    // The alpha image's picture (its luma is the alpha, at its own size, range and depth), or null.
    boost::intrusive_ptr<Quillo::Proc::IDataVideo> alpha;
    bool alphaPremultiplied = false;
};

// Throws Heif::HeifError naming `path` and the problem when the file cannot be decoded.
DecodedImage DecodeHeifFile(const std::string& path, const DecodeOptions& options = {});
// The same on an opened file (options.maxPixels is then the file's limit).
DecodedImage DecodeHeifImage(const Heif::HeifFile& file, const DecodeOptions& options = {});

}  // namespace Tessellix
