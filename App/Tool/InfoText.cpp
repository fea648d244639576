// The text form of `tessellix info`.
#include <map>
#include <set>
#include <sstream>

#include "App/Heif/HeifImageItems.h"
#include "App/Metadata/ExifReport.h"
#include "App/System/QuotedName.h"
#include "App/Tool/InfoReport.h"

namespace Tessellix::Tool {
namespace {

// WriteItems also gathers these strings in a set, so two tiles share one size there exactly when
// both their width and height match.
std::string SizeText(uint32_t width, uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// Kinds other than Turn and Mirror are printed as a crop. Its fractions stay undivided, as stored,
// so nothing is rounded and a zero denominator simply shows: a 4000 by 3000 crop without offset
// can read "clap 4000/1 x 3000/1 offset 0/1, 0/1".
std::string TransformText(const Heif::HeifTransform& transform) {
    switch (transform.kind) {
        case Heif::HeifTransform::Turn:
            return "irot " + std::to_string(transform.rotation) + " degrees anticlockwise";
        case Heif::HeifTransform::Mirror:
            return "imir axis " + std::to_string(transform.mirrorAxis) +
                   (transform.mirrorAxis == 0 ? ", top and bottom exchanged" : ", left and right exchanged");
        default: {
            const Heif::HeifClap& c = transform.crop;
            return "clap " + std::to_string(c.widthN) + "/" + std::to_string(c.widthD) + " x " +
                   std::to_string(c.heightN) + "/" + std::to_string(c.heightD) + " offset " +
                   std::to_string(c.horizOffN) + "/" + std::to_string(c.horizOffD) + ", " +
                   std::to_string(c.vertOffN) + "/" + std::to_string(c.vertOffD);
        }
    }
}

// A file may carry both forms of colour, and both are then told, nclx first: "nclx primaries 12,
// transfer 13, matrix 6, full range; ICC profile 548 bytes". "not given" appears only when neither
// is there.
std::string ColourText(const Heif::HeifColour& colour) {
    std::string text;
    if (colour.hasNclx) {
        text = "nclx primaries " + std::to_string(colour.primaries) + ", transfer " +
               std::to_string(colour.transfer) + ", matrix " + std::to_string(colour.matrix) +
               (colour.fullRange ? ", full range" : ", limited range");
    }
    if (!colour.icc.empty()) {
        // The separator depends on whether nclx text came before. The explicit std::string is
        // needed because two character pointers cannot be added.
        text += (text.empty() ? "" : "; ") + std::string("ICC profile ") + std::to_string(colour.icc.size()) +
                " bytes";
    }
    return text.empty() ? "not given" : text;
}

// "grid of 6 rows x 8 columns of 512x512 tiles", "coded image", "overlay of 4 images", or the
// item's coding for images that are not decoded.
std::string KindText(const ImageSummary& image) {
    // No CodedImage means the image could not be described, so its item type is all there is to
    // name it by. This check must precede the dereference below.
    if (!image.image) {
        return "'" + image.itemType + "' image";
    }
    const Heif::CodedImage& coded = *image.image;
    switch (coded.kind) {
        case Heif::CodedImage::Grid:
            return "grid of " + std::to_string(coded.grid.rows) + " rows x " +
                   std::to_string(coded.grid.columns) + " columns of " +
                   SizeText(coded.tileSize.width, coded.tileSize.height) + " tiles" +
                   (coded.EdgeTilesCut() ? ", edge tiles cut" : "");
        case Heif::CodedImage::Overlay:
            return "overlay of " + std::to_string(coded.layers.size()) + " images";
        default:
            return "coded image (" + image.itemType + ")";
    }
}

// ", HEVC", ", AV1", ", JPEG", or nothing for an item of another coding.
std::string CodecText(const ImageSummary& image) {
    return image.codec == "hevc"   ? ", HEVC"
           : image.codec == "av1"  ? ", AV1"
           : image.codec == "jpeg" ? ", JPEG"
                                   : "";
}

std::string DecodableText(const ImageSummary& image) {
    return image.error.empty() ? "yes" : "no (" + image.error + ")";
}

// One line: "item 11: 1616x1080 coded image (hvc1), decodable: yes".
std::string RelatedLine(const ImageSummary& image) {
    std::string line = "item " + std::to_string(image.id) + ": ";
    // A known auxiliary type is shown by its name and another by its raw URN. Thumbnails, which
    // have neither, start straight with their size.
    if (!image.auxiliaryUrn.empty() || !image.auxiliaryName.empty()) {
        line += (image.auxiliaryName.empty() ? image.auxiliaryUrn : image.auxiliaryName) + ", ";
    }
    return line + SizeText(image.width, image.height) + " " + KindText(image) + CodecText(image) +
           ", decodable: " + DecodableText(image);
}

// The record and the SPS each get a line of their own, although both give chroma and bit depth, so
// a file whose two sources disagree shows it. An SPS error replaces only the SPS line; the
// record's line is printed regardless, with default values if the record itself was unreadable.
void WriteConfiguration(std::ostringstream& out, const DecoderConfiguration& configuration) {
    const Heif::HevcDecoderConfigurationRecord& c = configuration.record;
    // The unsigned conversion keeps a byte-sized field from being streamed as a character. The
    // level is stored as thirty times its number, so 93 prints as 3.1; dividing by 30.0 rather
    // than 30 keeps the fraction.
    out << "  HEVC: profile " << unsigned(c.general_profile_idc) << ", tier "
        << (c.general_tier_flag != 0 ? "high" : "main") << ", level " << c.general_level_idc / 30.0
        << ", chroma " << ChromaName(c.chromaFormat) << ", bit depth " << c.BitDepthLuma() << "/"
        << c.BitDepthChroma() << ", NAL length size " << c.LengthSize() << "\n";
    const Heif::HevcSpsSummary& sps = configuration.sps;
    if (sps.error.empty()) {
        out << "  SPS: coded " << SizeText(sps.codedWidth, sps.codedHeight) << ", chroma "
            << ChromaName(sps.chromaFormat) << ", bit depth " << sps.bitDepthLuma << "/" << sps.bitDepthChroma
            << "\n";
    } else {
        out << "  SPS: unreadable (" << sps.error << ")\n";
    }
    out << "  parameter sets:";
    if (configuration.parameterSets.empty()) {
        out << " none";
    }
    for (std::size_t i = 0; i < configuration.parameterSets.size(); ++i) {
        const ParameterSet& set = configuration.parameterSets[i];
        out << (i ? ", " : " ") << ParameterSetName(set.nalUnitType) << " " << set.bytes.size() << " bytes";
    }
    out << "\n";
    if (configuration.frameRate) {
        // Converted to double before dividing, since integer division would drop the fraction:
        // 30000 over 1001 prints as 29.97 at the stream's default precision, not 29. The two
        // stored numbers follow because the quotient is rounded.
        out << "  frame rate: "
            << double(configuration.frameRate->timeScale) / configuration.frameRate->numUnitsInTick
            << " a second (VUI time_scale " << configuration.frameRate->timeScale << ", num_units_in_tick "
            << configuration.frameRate->numUnitsInTick << ")\n";
    }
}

// Writes one top-level image as a block of indented lines. Sections that may be absent (pixi,
// HEVC, AV1, overlay, exif) print nothing then, while transforms, thumbnails, auxiliary images,
// gain map, alpha and metadata say "none". Thumbnails and auxiliary images get a single
// RelatedLine each, so whatever hangs on them in turn is not printed.
void WriteImage(std::ostringstream& out, const ImageSummary& image) {
    out << "image " << image.id << (image.primary ? " [primary]" : "") << ": "
        << SizeText(image.width, image.height) << " " << KindText(image) << CodecText(image) << "\n";
    out << "  display size: " << SizeText(image.displayWidth, image.displayHeight) << "\n";
    out << "  transforms:";
    if (image.transforms.empty()) {
        out << " none";
    }
    for (const Heif::HeifTransform& transform : image.transforms) {
        out << " [" << TransformText(transform) << "]";
    }
    out << "\n  colour: " << ColourText(image.colour) << "\n";
    if (!image.pixi.empty()) {
        out << "  pixi: bits per channel";
        for (const uint8_t bits : image.pixi) {
            // Without the conversion a uint8_t would be written as the character of that code, so
            // 8 would come out as a backspace.
            out << " " << unsigned{bits};
        }
        out << "\n";
    }
    if (image.configuration) {
        WriteConfiguration(out, *image.configuration);
    }
    if (image.av1Configuration) {
        const Heif::Av1CodecConfigurationRecord& c = *image.av1Configuration;
        out << "  AV1: profile " << unsigned(c.seq_profile) << ", level index " << unsigned(c.seq_level_idx_0)
            << ", tier " << (c.seq_tier_0 != 0 ? "high" : "main") << ", chroma " << c.ChromaText()
            << ", bit depth " << c.BitDepth() << ", config OBUs " << c.configOBUs.size() << " bytes\n";
    }
    // The presence test comes first because an image that could not be described has no kind to
    // look at.
    if (image.image && image.image->kind == Heif::CodedImage::Overlay) {
        const Heif::HeifImageOverlay& overlay = image.image->overlay;
        out << "  overlay: fill " << overlay.fill[0] << " " << overlay.fill[1] << " " << overlay.fill[2]
            << " " << overlay.fill[3] << ";";
        // Layers and offsets run in parallel: offset i places layer i, so offsets must hold at
        // least as many entries as layers.
        for (std::size_t i = 0; i < image.image->layers.size(); ++i) {
            out << " item " << image.image->layers[i].id << " at " << overlay.offsets[i].x << ","
                << overlay.offsets[i].y << ";";
        }
        out << "\n";
    }
    // From here to the metadata line, each section leaves its last line open and the next one
    // begins with the line break. That lets "none" stay on the heading's line while list entries
    // go on lines below it. A section added in between must follow the same pattern or lines will
    // run together.
    out << "  thumbnails:";
    if (image.thumbnails.empty()) {
        out << " none";
    }
    for (const ImageSummary& thumbnail : image.thumbnails) {
        out << "\n    " << RelatedLine(thumbnail);
    }
    out << "\n  auxiliary images:";
    if (image.auxiliary.empty()) {
        out << " none";
    }
    for (const ImageSummary& auxiliary : image.auxiliary) {
        out << "\n    " << RelatedLine(auxiliary);
    }
    out << "\n  HDR gain map: ";
    if (image.gainMap) {
        out << GainMap::GainMapSummary(*image.gainMap) << ", picture item " << image.gainMap->picture;
    } else {
        out << "none";
    }
    // Independent of the result above: warnings can accompany a gain map that was found as well as
    // "none", since they tell of other candidates.
    for (const std::string& warning : image.gainMapWarnings) {
        out << "\n    passed over: " << warning;
    }
    out << "\n  alpha: ";
    if (image.alpha) {
        out << "item " << *image.alpha << (image.alphaPremultiplied ? " (premultiplied)" : "");
    } else {
        out << "none";
    }
    out << "\n  metadata:";
    if (image.metadata.empty()) {
        out << " none";
    }
    for (const MetadataItem& item : image.metadata) {
        // "mime" says little by itself, so such an item is named by its content type, with XMP's
        // shortened to "XMP". Other items go by their item type, so an Exif block reads "Exif
        // (item 50, 2048 bytes);".
        const std::string kind = item.type == "mime"
                                     ? (item.contentType == "application/rdf+xml" ? "XMP" : item.contentType)
                                     : item.type;
        out << " " << kind << " (item " << item.id << ", " << item.bytes << " bytes);";
    }
    out << "\n";
    if (image.exif) {
        out << "  exif: " << Metadata::ExifSummaryText(*image.exif) << "\n";
    }
    for (const std::string& warning : image.metadataWarnings) {
        out << "  metadata warning: " << warning << "\n";
    }
    out << "  decodable: " << DecodableText(image) << "\n";
}

// The tiles of each grid: item -> grid, for every item that a grid derives from.
std::map<Heif::ItemId, Heif::ItemId> GridTiles(const InfoReport& report) {
    // References carry only item ids, so the types are indexed first to tell which 'dimg'
    // references start at a grid. Overlays and other derived items use 'dimg' too, and their
    // sources must keep their own lines in the listing.
    std::map<Heif::ItemId, std::string> types;
    for (const Heif::HeifItem& item : report.items) {
        types[item.id] = item.type;
    }
    std::map<Heif::ItemId, Heif::ItemId> tiles;
    for (const Heif::HeifReference& reference : report.references) {
        // An id that no item has yields an empty type here, which is not "grid", so such a
        // reference is passed over.
        if (reference.type == "dimg" && types[reference.from] == "grid") {
            for (const Heif::ItemId to : reference.to) {
                // emplace keeps the first entry: a tile used by two grids belongs to the one whose
                // reference comes first, and is counted once, under that grid.
                tiles.emplace(to, reference.from);
            }
        }
    }
    return tiles;
}

void WriteItemLine(std::ostringstream& out, const InfoReport& report, const Heif::HeifItem& item) {
    out << "  " << item.id << " " << item.type << (item.hidden ? " (hidden)" : "") << " name '" << item.name
        << "' " << item.dataSize << " bytes" << (item.id == report.primaryId ? " [primary]" : "") << "\n";
}

// With `allItems` the tile map is left empty, so no lookup succeeds and every item takes the plain
// WriteItemLine path. Otherwise a grid with 48 tiles takes one line instead of 48. The count in
// the heading is of all items either way.
void WriteItems(std::ostringstream& out, const InfoReport& report, bool allItems) {
    const std::map<Heif::ItemId, Heif::ItemId> tiles =
        allItems ? std::map<Heif::ItemId, Heif::ItemId>{} : GridTiles(report);
    out << "items: " << report.items.size() << "\n";
    // Grids whose line has already been written. insert() reports false for a grid seen before,
    // which is how its later tiles are skipped.
    std::set<Heif::ItemId> summarised;
    for (const Heif::HeifItem& item : report.items) {
        const auto tile = tiles.find(item.id);
        if (tile == tiles.end()) {
            WriteItemLine(out, report, item);
            continue;
        }
        if (!summarised.insert(tile->second).second) {
            continue;
        }
        // One line for all of this grid's tiles, where its first tile is listed.
        std::size_t count = 0;
        uint64_t bytes = 0;
        // A set, so equal sizes collapse: 48 tiles of 512x512 print that size once, and a grid of
        // mixed tiles lists each distinct size joined by " and ", in text order rather than by
        // magnitude.
        std::set<std::string> sizes;
        // The whole list is scanned again because a grid's tiles need not stand next to each
        // other. This happens once per grid, not once per tile.
        for (const Heif::HeifItem& other : report.items) {
            const auto found = tiles.find(other.id);
            if (found != tiles.end() && found->second == tile->second) {
                ++count;
                bytes += other.dataSize;
                const auto& ispe = other.properties.ispe;
                sizes.insert(ispe ? SizeText(ispe->width, ispe->height) : "no size");
            }
        }
        // The coding shown is that of the first listed tile; the count, sizes and bytes cover all
        // of them.
        out << "  " << count << " tiles of grid " << tile->second << " (" << item.type << ", ";
        for (auto size = sizes.begin(); size != sizes.end(); ++size) {
            out << (size == sizes.begin() ? "" : " and ") << *size;
        }
        out << ", " << bytes << " bytes in all; --items lists them)\n";
    }
}

}  // namespace

// Builds the whole text in memory and returns it, ending in a line break. File-wide facts come
// first (name, brands, items, references), then one WriteImage block per top-level image in the
// report's order. Nothing is read from the file here; everything comes from `report`.
std::string ReportText(const InfoReport& report, bool allItems) {
    std::ostringstream out;
    out << "file: " << System::QuotedName(report.path) << "\n";
    out << "brands: major " << report.brands.major << ", compatible";
    for (const std::string& brand : report.brands.compatible) {
        out << " " << brand;
    }
    out << "\n";
    if (Heif::IsImageSequence(report.brands)) {
        out << "sequence: an image sequence (its tracks are not read; the primary image is its first "
               "frame)\n";
    }
    WriteItems(out, report, allItems);
    out << "references:";
    if (report.references.empty()) {
        out << " none";
    }
    // Each reference opens its own line, as in "49 dimg -> 1 2 3", and the break after the loop
    // closes the last one, or the "none".
    for (const Heif::HeifReference& reference : report.references) {
        out << "\n  " << reference.from << " " << reference.type << " ->";
        for (const Heif::ItemId to : reference.to) {
            out << " " << to;
        }
    }
    out << "\n";
    for (const ImageSummary& image : report.images) {
        WriteImage(out, image);
    }
    return out.str();
}

}  // namespace Tessellix::Tool
