// Writes coded images as a HEIF file (ISO/IEC 23008-12), through HeifItemTable: HEVC images as HEIC,
// AV1 images as AVIF (the AV1 image file format), the same boxes for both but the coded items'.
//
// The primary image (item 1) is a single coded item ('hvc1' or 'av01') or a 'grid' item (descriptor
// in 'idat') with one hidden coded item per tile, row by row, and a 'dimg' reference to them in
// grid order. Images get their configuration ('hvcC' or 'av1C', essential, on the coded items),
// 'ispe', 'colr' nclx, 'colr' prof when there is an ICC profile, 'pixi' and then their display
// transforms (essential, in the order they apply). Tiles also carry 'colr' nclx and 'pixi'. An
// alpha plane is an auxiliary image ('auxC' "urn:mpeg:hevc:2015:auxid:1" for HEVC,
// "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha" for AV1; 'auxl' reference to its image) of the
// same layout; a
// thumbnail a single image with a 'thmb' reference; EXIF an 'Exif' item (its 4-byte offset to the
// TIFF header, 0, then the TIFF data) and XMP a 'mime' item of application/rdf+xml, both with a
// 'cdsc' reference to the primary image. A thumbnail of a picture with alpha has an alpha image
// of its own, referring to the thumbnail. The brand is 'heic', or 'heix' when a coded image needs
// the range extensions (4:2:2, 4:4:4, 4:0:0 or 12 bits); for AV1 'avif' with 'mif1', 'miaf' and
// the AVIF profile every coded image fits: 'MA1B' (Baseline: Main profile, level 5.1 at most) or
// 'MA1A' (Advanced: Main or High profile, level 6.0 at most). All images of a file share one codec.
//
// An HDR gain map is an ISO 21496-1 'tmap' derived image ('dimg' references to the image and the
// gain map picture, the binary metadata in 'idat'; 'ispe' of the image as shown, its colour, 'pixi'
// of 10 bits) and a hidden gain map image with the image's transforms, so that both inputs are
// shown alike; an 'altr' group prefers the 'tmap' to the image. The image stays the primary one: a
// reader that knows no 'tmap' shows the SDR picture, as in the files of iOS 18. Apple's form is a
// second, hidden auxiliary image ('auxC' urn:com:apple:photo:2020:aux:hdrgainmap, 'auxl' to the
// image) with its headroom in the XMP of an item that describes it. The brands add 'tmap' and stay
// the image's otherwise, as in iOS's files, although a grey gain map needs the range extensions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "App/Encode/Codec.h"
#include "App/GainMap/GainMapMetadata.h"
#include "App/Heif/HeifModel.h"

namespace Tessellix::Encode {

struct GridImage {
    uint32_t width = 0;  // of the picture the grid shows
    uint32_t height = 0;
    uint32_t tileWidth = 0;
    uint32_t tileHeight = 0;
    uint32_t columns = 0;
    uint32_t rows = 0;
    // A single coded image instead of a grid: one tile of exactly the picture's size.
    bool single = false;
    Codec codec = Codec::Hevc;
    // The configuration record all tiles share ('hvcC' or 'av1C' payload).
    std::vector<uint8_t> record;
    // Row by row; each its coded data (HEVC: 4-byte length-prefixed NAL units; AV1: OBUs).
    std::vector<std::vector<uint8_t>> tiles;
    Heif::HeifColour colour;  // written as nclx (and prof for an ICC profile)
    // Display transforms of the grid (clap, irot, imir), in the order they apply.
    std::vector<Heif::HeifTransform> transforms;
    int channels = 3;
    int bitDepth = 8;
    // Whether the HEVC coding needs the range extensions profiles (for the brand).
    bool rangeExtensions = false;
};

struct HeifContent {
    GridImage primary;
    std::optional<GridImage> alpha;  // the same width and height as the primary image
    std::optional<GridImage> thumbnail;
    std::optional<GridImage> thumbnailAlpha;  // the thumbnail's width and height; only with a thumbnail
    std::vector<uint8_t> exif;                // from the TIFF header on
    std::vector<uint8_t> xmp;
};

// A thumbnail of an image of a file of several images, with its alpha image (of its own size).
struct ThumbnailContent {
    GridImage image;
    std::optional<GridImage> alpha;
};

// The HDR gain map of an image (see above).
struct GainMapContent {
    GridImage image;  // the ISO form's samples, of the image's shape
    GainMap::GainMapMetadata metadata;
    // Apple's form: samples of Apple's linear gains and its linear headroom.
    std::optional<GridImage> apple;
    double appleHeadroom = 0;
};

// One top-level image of a file of several, with what belongs to it.
struct ImageContent {
    GridImage image;
    std::optional<GridImage> alpha;  // the same width and height as the image
    std::vector<ThumbnailContent> thumbnails;
    std::vector<uint8_t> exif;  // from the TIFF header on
    std::vector<uint8_t> xmp;
    std::optional<GainMapContent> gainMap;
};

// The whole file in memory. Throws std::invalid_argument for an image that HEIF cannot hold (more
// than 256 rows or columns, a tile count that does not match, a grid that does not cover the
// picture, a single image that is not one tile of the picture's size, images of two codecs) or
// that is empty.
std::vector<uint8_t> BuildHeifFile(const HeifContent& content);
std::vector<uint8_t> BuildHeifFile(const GridImage& image);
// Several top-level images in this order, each followed by its alpha, thumbnails and metadata;
// `primary` is the index of the primary one. Throws as above, and for a primary index beyond them.
std::vector<uint8_t> BuildHeifFile(const std::vector<ImageContent>& images, std::size_t primary);

// Writes the file atomically and returns its size; throws Image::ImageError when it cannot be written.
uint64_t WriteHeifFile(const HeifContent& content, const std::string& path);
uint64_t WriteHeifFile(const GridImage& image, const std::string& path);
uint64_t WriteHeifFile(const std::vector<ImageContent>& images, std::size_t primary, const std::string& path);

}  // namespace Tessellix::Encode
