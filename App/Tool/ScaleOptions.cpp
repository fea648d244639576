/*
 * Turns the scaling options of a command line into a Pixels::ScaleRequest. ReadScaleOptions takes
 * either --size, which it hands to ParseSizeBox, or --width and --height, which it reads itself;
 * mixing the two forms is a UsageError. Both forms fill the same two fields, so --width 800
 * --height 600 gives the same request as --size 800x600.
 */
#include "App/Tool/ScaleOptions.h"

#include <algorithm>
#include <cctype>

namespace Tessellix::Tool {
namespace {

constexpr uint64_t kMaxSide = 65535;

// A decimal side of 1 to kMaxSide; nothing else (no sign, no spaces).
uint32_t Side(const std::string& text, const std::string& size) {
    if (text.empty()) {
        throw UsageError("--size takes WIDTHxHEIGHT, e.g. 512x512, not '" + size + "'");
    }
    // For "70000" the value runs 7, 70, 700, 7000 and then stops at 65536, which the range check
    // below refuses however many digits follow.
    uint64_t value = 0;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            throw UsageError("--size takes WIDTHxHEIGHT, e.g. 512x512, not '" + size + "'");
        }
        // Past the largest side the value only needs to stay out of range, without overflowing.
        value = std::min<uint64_t>(value * 10 + uint64_t(c - '0'), kMaxSide + 1);
    }
    if (value < 1 || value > kMaxSide) {
        throw UsageError("--size sides must be 1 to " + std::to_string(kMaxSide) + ", not '" + size + "'");
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

const char* const kScaleOptionsHelp =
    "  -s, --size WxH    scale the picture to fit inside W x H, keeping its aspect ratio\n"
    "  --width N         scale the picture to N pixels wide, keeping its aspect ratio\n"
    "  --height N        scale the picture to N pixels high, keeping its aspect ratio\n"
    "                    (the file's thumbnail is decoded instead when it is large enough)\n";

std::set<std::string> ScaleOptionNames() {
    return {"--size", "--width", "--height"};
}

Pixels::ScaleRequest ParseSizeBox(const std::string& size) {
    // Only the first x splits. In "512x512x2" the second side is "512x2", which Side refuses for
    // its x; "x512" fails on its empty first side.
    const std::size_t x = size.find_first_of("xX");
    if (x == std::string::npos) {
        throw UsageError("--size takes WIDTHxHEIGHT, e.g. 512x512, not '" + size + "'");
    }
    Pixels::ScaleRequest request;
    request.width = Side(size.substr(0, x), size);
    request.height = Side(size.substr(x + 1), size);
    return request;
}

Pixels::ScaleRequest ReadScaleOptions(const CommandLine& line) {
    Pixels::ScaleRequest request;
    if (line.Has("--size")) {
        if (line.Has("--width") || line.Has("--height")) {
            throw UsageError("--size and --width/--height exclude each other");
        }
        return ParseSizeBox(line.Value("--size", ""));
    }
    // The default 0 lies outside the accepted 1 to 65535, so it can stand for a side that was not
    // asked for.
    request.width = static_cast<uint32_t>(line.Number("--width", 0, 1, kMaxSide));
    request.height = static_cast<uint32_t>(line.Number("--height", 0, 1, kMaxSide));
    return request;
}

}  // namespace Tessellix::Tool
