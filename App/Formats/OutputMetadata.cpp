/*
 * Chooses which metadata goes with a written picture and packs it as PNG chunks or JPEG APP1
 * segments. MetadataForOutput comes first: its result is what PngMetadataChunks or
 * JpegMetadataMarkers then lays out, leaving out empty blocks. Data that cannot be carried over is
 * dropped with a warning, so the picture can still be written, whereas an unusable PNG text
 * keyword makes PngTextChunk throw.
 */
#include "App/Formats/OutputMetadata.h"

#include <cstring>
#include <stdexcept>

#include "App/Image/H273.h"
#include "App/Metadata/Exif.h"

namespace Tessellix::Formats {
namespace {

// A segment's 16-bit length counts its own two bytes, which leaves 65535 - 2 for the payload.
constexpr std::size_t kMaxJpegSegmentPayload = 65533;
const char kJpegExifPrefix[] = "Exif\0";                      // with the terminating NUL: "Exif" and two NULs
const char kXmpNamespace[] = "http://ns.adobe.com/xap/1.0/";  // written with its NUL
const char kXmpKeyword[] = "XML:com.adobe.xmp";

PngChunk Chunk(const char* type, std::vector<uint8_t> data) {
    PngChunk chunk;
    // `type` must have four characters. The fifth byte of chunk.type stays zero from its
    // initialiser and ends the string.
    std::memcpy(chunk.type, type, 4);
    chunk.data = std::move(data);
    return chunk;
}

// The size is passed separately because the prefixes contain NULs that belong to the output, so
// strlen would stop too early.
std::vector<uint8_t> Prefixed(const char* prefix, std::size_t prefixSize, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out(prefix, prefix + prefixSize);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

}  // namespace

Metadata::ImageMetadata MetadataForOutput(const Metadata::ImageMetadata& source,
                                          bool displayTransformsApplied, bool strip) {
    Metadata::ImageMetadata out;
    if (strip) {
        return out;
    }
    out.xmp = source.xmp;
    if (source.exif.empty()) {
        return out;
    }
    if (!displayTransformsApplied) {
        out.exif = source.exif;
        return out;
    }
    try {
        // If this throws, out.exif stays empty but the XMP copied above is kept. Writing the old
        // block instead would have viewers turn pixels that are already upright.
        out.exif = Metadata::WithExifOrientation(source.exif, 1);
    } catch (const Metadata::ExifError& error) {
        out.warnings.push_back(std::string("EXIF left out: ") + error.what());
    }
    return out;
}

std::optional<Cicp> CicpForPng(const Image::ColourDescription& colour) {
    // The chunk stores each code in one byte, so a larger one would be truncated into a different
    // code.
    if (!colour.hasNclx || colour.primaries > 255 || colour.transfer > 255) {
        return std::nullopt;
    }
    const bool srgbPrimaries = colour.primaries == Image::H273::kPrimariesBt709 ||
                               colour.primaries == Image::H273::kPrimariesUnspecified;
    // Unspecified, sRGB, and the BT.709/601/2020 SDR curves, which display as sRGB does.
    const uint16_t transfer = colour.transfer;
    const bool srgbTransfer =
        transfer == Image::H273::kTransferBt709 || transfer == Image::H273::kTransferUnspecified ||
        transfer == Image::H273::kTransferBt601 || transfer == Image::H273::kTransferSrgb ||
        transfer == Image::H273::kTransferBt2020TenBit || transfer == Image::H273::kTransferBt2020TwelveBit;
    // Both must be sRGB-like to do without the chunk: BT.709 primaries with a PQ transfer still
    // get one, and so do Display P3 primaries with the sRGB transfer.
    if (srgbPrimaries && srgbTransfer) {
        return std::nullopt;
    }
    // Matrix and range keep the defaults of Cicp rather than the source's values, because the
    // PNG's samples are RGB.
    Cicp cicp;
    cicp.primaries = static_cast<uint8_t>(colour.primaries);
    cicp.transfer = static_cast<uint8_t>(colour.transfer);
    return cicp;
}

std::vector<PngChunk> PngMetadataChunks(const Metadata::ImageMetadata& metadata,
                                        const std::optional<Cicp>& cicp) {
    std::vector<PngChunk> chunks;
    if (cicp) {
        chunks.push_back(Chunk("cICP", {cicp->primaries, cicp->transfer, cicp->matrix, cicp->fullRange}));
    }
    if (!metadata.exif.empty()) {
        chunks.push_back(Chunk("eXIf", metadata.exif));
    }
    if (!metadata.xmp.empty()) {
        // Keyword, NUL, compression flag 0, method 0, empty language tag and translated keyword.
        std::vector<uint8_t> text(kXmpKeyword, kXmpKeyword + sizeof kXmpKeyword);
        // The keyword's NUL is already in, as sizeof counts it. The last two zeros each end an
        // empty string.
        text.insert(text.end(), {0, 0, 0, 0});
        text.insert(text.end(), metadata.xmp.begin(), metadata.xmp.end());
        chunks.push_back(Chunk("iTXt", std::move(text)));
    }
    return chunks;
}

std::string PngTextProblem(const std::string& keyword, const std::string& text) {
    if (keyword.empty() || keyword.size() > 79) {
        return "a PNG text keyword has 1 to 79 characters, not " + std::to_string(keyword.size());
    }
    for (std::size_t i = 0; i < keyword.size(); ++i) {
        // Where char is signed, Latin-1 letters from 161 up would be negative and fail the range
        // test without this cast.
        const auto c = static_cast<unsigned char>(keyword[i]);
        const bool printable = (c >= 32 && c <= 126) || c >= 161;
        // Of two spaces in a row the first is the one caught: "a  b" fails at i = 1. The end of
        // the keyword is tested before keyword[i + 1] is read.
        const bool spaceOutOfPlace = c == ' ' && (i == 0 || i + 1 == keyword.size() || keyword[i + 1] == ' ');
        if (!printable || spaceOutOfPlace) {
            return "the PNG text keyword '" + keyword + "' holds a character a keyword cannot";
        }
    }
    // The chunk separates keyword and text by a NUL, so the text may not hold another.
    if (text.find('\0') != std::string::npos) {
        return "the PNG text of '" + keyword + "' holds a NUL";
    }
    return "";
}

PngChunk PngTextChunk(const std::string& keyword, const std::string& text) {
    const std::string problem = PngTextProblem(keyword, text);
    if (!problem.empty()) {
        throw std::invalid_argument(problem);
    }
    std::vector<uint8_t> data(keyword.begin(), keyword.end());
    data.push_back(0);
    data.insert(data.end(), text.begin(), text.end());
    return Chunk("tEXt", std::move(data));
}

std::vector<JpegMarker> JpegMetadataMarkers(const Metadata::ImageMetadata& metadata,
                                            std::vector<std::string>& warnings) {
    std::vector<JpegMarker> markers;
    auto add = [&](const char* kind, const char* prefix, std::size_t prefixSize,
                   const std::vector<uint8_t>& data) {
        if (data.empty()) {
            return;
        }
        if (prefixSize + data.size() > kMaxJpegSegmentPayload) {
            warnings.push_back(std::string(kind) + " data of " + std::to_string(data.size()) +
                               " bytes does not fit a JPEG APP1 segment; left out");
            return;
        }
        markers.push_back({0xE1, Prefixed(prefix, prefixSize, data)});
    };
    const std::vector<uint8_t>* exif = &metadata.exif;
    // Declared outside the block below because `exif` may point to it until the markers are made.
    std::vector<uint8_t> rebuilt;
    // The prefix takes 6 bytes, so 65527 bytes of EXIF still fit and 65528 lead to a rebuild. If
    // the rebuild throws or is still too large, `exif` keeps pointing to the original, which `add`
    // then refuses with a warning giving the original size.
    if (sizeof kJpegExifPrefix + exif->size() > kMaxJpegSegmentPayload) {
        // Phones leave unused space in the block (xiaomi.heic: 192 KB of which a few are tags).
        try {
            rebuilt = Metadata::RebuiltExif(metadata.exif);
            if (sizeof kJpegExifPrefix + rebuilt.size() <= kMaxJpegSegmentPayload) {
                exif = &rebuilt;
            }
        } catch (const Metadata::ExifError&) {
        }
    }
    add("EXIF", kJpegExifPrefix, sizeof kJpegExifPrefix, *exif);
    add("XMP", kXmpNamespace, sizeof kXmpNamespace, metadata.xmp);
    return markers;
}

}  // namespace Tessellix::Formats
