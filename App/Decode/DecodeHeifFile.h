// Decodes an image of a HEIF file into one composed picture: a grid of HEVC tiles through the grid
// plug-in, a single HEVC image through the host's tile decoder directly, an overlay by composing its
// decoded layers. An image with an alpha image gets that decoded beside it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "App/Heif/HeifFile.h"
#include "App/Heif/HeifImage.h"
#include "App/Heif/HeifLimits.h"
#include "App/Heif/HeifModel.h"
#include "App/Image/PictureDescription.h"
#include "App/Image/YuvView.h"
#include "App/Pixels/SampleWait.h"
#include "Host/Video.h"

namespace Tessellix::Decode {

struct DecodeOptions {
    // The reader's limits; a picture above limits.maxPixels is refused before anything is decoded.
    Heif::HeifLimits limits;
    // Tile decoding threads; 0 picks the CPUs this process may run on.
    unsigned threads = 0;
    // Which image: the primary unless `item` names another; then, when asked, its thumbnail ('thmb')
    // or its auxiliary image of that name ("alpha", "depth", "gainmap") or URN, as a grey picture.
    std::optional<Heif::ItemId> item;
    bool thumbnail = false;
    std::string auxiliary;
    // Grids are composed by the workers that decode their tiles (App/Decode/GridComposer), which
    // gives the grid plug-in's very picture; true composes through the plug-in itself.
    bool throughGridPlugin = false;
    // A grid's tiles whose coded data is damaged (a file cut short, filled out to its size) or that
    // fail to decode are shown mid grey, as Pillow shows what a truncated JPEG lacks, instead of
    // failing the picture; the grid is then composed by the workers, never by the plug-in.
    bool greyForDamagedTiles = false;
};

struct DecodedImage;

// Writes the image while its tiles are still being decoded: `wait` says when the samples it reads
// are in (see Pixels::SampleWait). Runs on a thread of its own; its exceptions pass out of the decode.
using WriteWhileDecoding = std::function<void(const DecodedImage& image, const Pixels::SampleWait& wait)>;

// The image as coded (no display transform applied), with what is needed to show it: the picture
// model's description (colour, display transforms in file order, alpha kind, metadata, auxiliary
// pictures) beside the planes.
struct DecodedImage : Image::PictureDescription {
    Heif::ItemId id = 0;
    boost::intrusive_ptr<Quillo::Proc::IDataVideo> picture;
    // The alpha image's picture (its luma is the alpha, at its own size, range and depth), or null;
    // `alphaKind` says how it relates to the colour.
    boost::intrusive_ptr<Quillo::Proc::IDataVideo> alpha;
    // The write given to the decode ran to its end while the tiles were decoded.
    bool writtenWhileDecoding = false;
};

// Throws Heif::HeifError naming `path` and the problem when the file cannot be decoded.
// `whileDecoding`, when given, is run with the image as its grid is composed, where the image is a
// grid without alpha composed by the workers (the result says whether it ran); a decode failure wins
// over its own, and it is abandoned then. Otherwise the caller writes the returned image itself.
DecodedImage DecodeHeifFile(const std::string& path, const DecodeOptions& options = {},
                            const WriteWhileDecoding& whileDecoding = {});
// The same on an opened file (options.limits are then the file's own).
DecodedImage DecodeHeifImage(const Heif::HeifFile& file, const DecodeOptions& options = {},
                             const WriteWhileDecoding& whileDecoding = {});

// The checks that decoding runs on an image before its first picture, without decoding it: for
// HEVC, the coded data of every tile (an overlay's, of each of its layers) and the decoder's
// acceptance of the configuration. Throws Heif::HeifError naming the file, as decoding would; what only the
// pictures' own bits show is found by decoding alone.
void CheckDecodable(const Heif::HeifFile& file, const Heif::CodedImage& image);

// The layout of the pictures that the HEVC decoder gives for an HEVC-coded image (an overlay's:
// its first layer's), from its configuration as the decoder reads it, without decoding a picture:
// for describing an image whose SPS the summary cannot read. Throws Heif::HeifError naming the file
// when the decoder refuses the image, as decoding would.
Image::YuvLayout DecoderLayout(const Heif::HeifFile& file, const Heif::CodedImage& image);

}  // namespace Tessellix::Decode
