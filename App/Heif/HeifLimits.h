// Security limits of the HEIF reader: every count and size read from a file is checked against
// these before anything is allocated or looped over.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tessellix::Heif {

// The box nesting depth needs no limit of its own: the reader descends only into the boxes it knows
// (at most four levels: meta, iprp, ipco, property), never into arbitrary containers.
struct HeifLimits {
    uint32_t maxItems = 100000;
    uint32_t maxExtentsPerItem = 32768;
    uint32_t maxProperties = 10000;
    uint32_t maxAssociationsPerItem = 256;
    uint32_t maxReferencesPerItem = 65536;
    std::size_t maxStringLength = 4096;
    // The largest picture (grid output or single image) that is decoded, in pixels.
    uint64_t maxPixels = 1024ull * 1024ull * 1024ull;
};

}  // namespace Tessellix::Heif
