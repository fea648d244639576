// Security limits of the HEIF reader: every count and size read from a file is checked against
// these before anything is allocated or looped over. The defaults take every real photo and camera
// file and refuse a crafted file before it costs more than a few hundred megabytes; the settable
// ones are listed in HeifLimitOptions() so that the tool offers each as an option and every refusal
// names the option that raises it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Tessellix::Heif {

struct HeifLimits {
    // The largest picture (grid output, the tiles it decodes, or a single image), in pixels.
    uint64_t maxPixels = 1024ull * 1024ull * 1024ull;
    // Tiles of one grid (rows times columns; a grid can declare up to 256 x 256).
    uint64_t maxTilesPerGrid = 16384;
    // Items of the file; also bounds the entries of 'iloc' and 'ipma' and the targets of one
    // reference, which name items.
    uint64_t maxItems = 20000;
    // Property associations of one item in 'ipma' (the count is stored in 8 bits).
    uint64_t maxAssociationsPerItem = 32;
    // Boxes inside boxes, counted from the file's top level (a property in 'ipco' is at depth 4).
    uint64_t maxBoxDepth = 16;
    // Bytes the reader copies out of the file for item properties and metadata: every item's
    // copy of its 'hvcC' and ICC profile, 'idat', and whole items read into memory (Exif, XMP,
    // a grid's descriptor). Shared properties are copied per item, so this is what bounds a small
    // file that associates one large property with thousands of items.
    uint64_t maxMetadataBytes = 128ull * 1024ull * 1024ull;
    // Bytes of one input file, all of which is held in memory: this bounds what a pipe or an
    // endless device (standard input from /dev/zero) can take before it is refused.
    uint64_t maxInputBytes = 4ull * 1024ull * 1024ull * 1024ull;

    // Fixed bounds; the file's own fields are wider than these, so each can trigger.
    uint32_t maxExtentsPerItem = 32768;  // a 16-bit count
    uint32_t maxProperties = 10000;      // 'ipco' children, unbounded by any count field
    std::size_t maxStringLength = 4096;  // item names and content types
};

// One settable limit: its option, the field it sets, the unit its value counts, the range the
// option takes, a line of help, and whether only describing the image for decoding checks it
// (reading the boxes does not), so that commands which never decode do not offer it.
struct HeifLimitOption {
    const char* option;
    uint64_t HeifLimits::*field;
    const char* unit;
    uint64_t low;
    uint64_t high;
    const char* help;
    bool decodingOnly;
};

const std::vector<HeifLimitOption>& HeifLimitOptions();

// "the limit of 20000 items (--max-items raises it)", for the limit `field` set to `value`.
std::string LimitText(uint64_t HeifLimits::*field, uint64_t value);
inline std::string LimitText(const HeifLimits& limits, uint64_t HeifLimits::*field) {
    return LimitText(field, limits.*field);
}

}  // namespace Tessellix::Heif
