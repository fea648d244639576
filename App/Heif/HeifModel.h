// The HEIF file model (ISO/IEC 23008-12 over ISO/IEC 14496-12) as the reader builds it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "App/Heif/Av1ConfigurationRecord.h"
#include "App/Image/ColourDescription.h"
#include "App/Image/DisplayTransform.h"

namespace Tessellix::Heif {

using ItemId = uint32_t;

// A file that is not a readable HEIF file, or that asks for more than the reader's limits allow.
class HeifError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The display transforms ('clap', 'irot', 'imir') and colour ('colr': nclx code points and/or an ICC
// profile, 'rICC' or 'prof') of an item are the picture model's own: the reader fills them in the
// order of the item's property associations. An 'imir' axis of 0 exchanges the top and bottom
// parts, 1 the left and right, as current HEIF readers and writers (libheif, phones) take it.
using HeifClap = Image::CleanAperture;
using HeifTransform = Image::DisplayTransform;
using HeifColour = Image::ColourDescription;

// Image spatial extents ('ispe').
struct HeifImageSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// The descriptor of a 'grid' derived image item (ISO/IEC 23008-12 6.6.2.3).
struct HeifImageGrid {
    uint8_t version = 0;
    uint8_t flags = 0;
    uint32_t rows = 0;     // rows_minus_one + 1
    uint32_t columns = 0;  // columns_minus_one + 1
    uint32_t outputWidth = 0;
    uint32_t outputHeight = 0;
};

// The descriptor of an 'iovl' derived image item (ISO/IEC 23008-12 6.6.2.2): a canvas of the output
// size filled with one colour, on which the referenced images are placed at their offsets, in
// reference order.
struct HeifImageOverlay {
    uint8_t version = 0;
    uint8_t flags = 0;
    uint16_t fill[4] = {0, 0, 0, 0};  // canvas_fill_value: R, G, B, A, each 0 to 65535
    uint32_t outputWidth = 0;
    uint32_t outputHeight = 0;
    struct Offset {
        int32_t x = 0;
        int32_t y = 0;
    };
    std::vector<Offset> offsets;  // one per 'dimg' reference
};

// Auxiliary image type ('auxC', ISO/IEC 23008-12 6.5.8): a URN naming what the auxiliary image is.
struct HeifAuxiliaryType {
    std::string urn;
    std::vector<uint8_t> subtype;
    // Why the property could not be read; the image is then not used as what it claims to be.
    std::string error;
};

// One extent of an item's data ('iloc'); for construction method 1 the offset is into 'idat'.
struct HeifExtent {
    uint64_t offset = 0;
    uint64_t length = 0;
};

struct HeifItemLocation {
    uint8_t constructionMethod = 0;  // 0: file offset, 1: 'idat' offset
    std::vector<HeifExtent> extents;
};

// The properties of one item that this reader understands, resolved from 'ipma'/'ipco'.
struct HeifItemProperties {
    std::optional<std::vector<uint8_t>> hvcC;  // the HEVCDecoderConfigurationRecord as stored
    std::optional<std::vector<uint8_t>> av1C;  // the AV1CodecConfigurationRecord as stored
    std::optional<std::vector<uint8_t>> jpgC;  // 'jpgC': JPEG marker segments (tables) as stored
    std::optional<uint8_t> a1op;               // 'a1op' op_index: the operating point to decode
    std::optional<uint16_t> lsel;              // 'lsel' layer_id: the layer to show
    std::optional<Av1LayeredImageIndexing> a1lx;
    std::optional<HeifImageSize> ispe;
    std::optional<std::vector<uint8_t>> pixiBitsPerChannel;
    HeifColour colour;
    std::vector<HeifTransform> transforms;
    std::optional<HeifAuxiliaryType> auxC;
};

// One association of 'ipma' as stored: a 1-based index into 'ipco' (0: no property) and whether a
// reader must understand the property to use the item.
struct HeifPropertyAssociation {
    uint16_t index = 0;
    bool essential = false;
};

struct HeifItem {
    ItemId id = 0;
    std::string type;  // four characters: "hvc1", "grid", "Exif", "mime", ...
    std::string name;
    std::string contentType;  // for "mime" items (XMP is "application/rdf+xml")
    bool hidden = false;
    std::optional<HeifItemLocation> location;
    HeifItemProperties properties;
    uint64_t dataSize = 0;  // the sum of the extents' lengths
    // As stored, for writers that carry the item over unchanged: its whole 'infe' box, and its
    // 'ipma' entry (absent when 'ipma' does not list the item).
    std::vector<uint8_t> infeBox;
    std::optional<std::vector<HeifPropertyAssociation>> associations;
};

// One reference of 'iref': from one item to others, of a type ("dimg", "thmb", "auxl", "cdsc", ...).
struct HeifReference {
    std::string type;
    ItemId from = 0;
    std::vector<ItemId> to;
};

struct HeifBrands {
    std::string major;
    uint32_t minorVersion = 0;
    std::vector<std::string> compatible;
};

// Everything the reader learnt from a file's boxes; item data stays in the file.
struct HeifFileModel {
    HeifBrands brands;
    std::string handler;  // 'hdlr' handler_type, "pict" for images
    ItemId primaryId = 0;
    std::map<ItemId, HeifItem> items;  // ordered by id; 'iinf' order is kept in itemOrder
    std::vector<ItemId> itemOrder;
    std::vector<HeifReference> references;
    std::vector<uint8_t> idat;
};

}  // namespace Tessellix::Heif
