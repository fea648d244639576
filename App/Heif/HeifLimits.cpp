/*
 * Holds the table of settable reader limits and builds the phrase that names a limit in a refusal.
 * A member pointer ties each option to its field, so the table can find a row by field and give
 * the phrase its unit and option name.
 */
#include "App/Heif/HeifLimits.h"

namespace Tessellix::Heif {

const std::vector<HeifLimitOption>& HeifLimitOptions() {
    static const std::vector<HeifLimitOption> options = {
        {"--max-pixels", &HeifLimits::maxPixels, "pixels", 1, UINT64_MAX / 2,
         "refuse pictures above N pixels", true},
        {"--max-tiles", &HeifLimits::maxTilesPerGrid, "tiles", 1, 65536, "refuse grids of more than N tiles",
         true},
        {"--max-items", &HeifLimits::maxItems, "items", 1, UINT32_MAX, "refuse files of more than N items",
         false},
        {"--max-associations", &HeifLimits::maxAssociationsPerItem, "property associations", 1, 255,
         "refuse items with more than N properties", false},
        {"--max-box-depth", &HeifLimits::maxBoxDepth, "levels", 1, 1000,
         "refuse boxes nested more than N deep", false},
        {"--max-metadata-bytes", &HeifLimits::maxMetadataBytes, "bytes", 1, UINT64_MAX / 2,
         "refuse properties and metadata above N bytes", false},
        {"--max-input-bytes", &HeifLimits::maxInputBytes, "bytes", 1, UINT64_MAX / 2,
         "refuse input files (and standard input) above N bytes", false},
    };
    return options;
}

// Finds the row by comparing member pointers and prints `value` as given, without a range check.
// For maxTilesPerGrid and 100 the result is "the limit of 100 tiles (--max-tiles raises it)".
std::string LimitText(uint64_t HeifLimits::*field, uint64_t value) {
    for (const HeifLimitOption& option : HeifLimitOptions()) {
        if (option.field == field) {
            return "the limit of " + std::to_string(value) + " " + option.unit + " (" + option.option +
                   " raises it)";
        }
    }
    // A field without a row in the table gets the bare number.
    return "the limit of " + std::to_string(value);
}

}  // namespace Tessellix::Heif
