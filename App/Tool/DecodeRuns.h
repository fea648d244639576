// The run of a command that writes decoded pictures, one file or a batch (-o DIR): `decode` itself,
// and commands made of it with some of its choices fixed (`thumbnail`).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "App/Api/Decoder.h"
#include "App/Pixels/ScalePlan.h"
#include "App/Tool/CommandLine.h"

namespace Tessellix::Tool {

// What such a command fixes instead of reading the decode command's options for it.
struct DecodePreset {
    // The one format written, whatever the output's suffix; --format is not read.
    std::optional<Api::OutputFormat> format;
    // The output's size instead of --size/--width/--height.
    std::optional<Pixels::ScaleRequest> scale;
    bool shrinkOnly = false;
    bool preview = false;
    // The PNG text chunks of the output of `input` (each input's own in a batch).
    std::function<std::vector<std::pair<std::string, std::string>>(const std::string& input)> pngText;
    // What a batch's summary calls a file done ("3 decoded, 1 failed").
    std::string verb = "decoded";
};

// Decodes as `line` asks, with `preset`'s choices; returns the exit status. Throws UsageError for a
// wrong line, FileFailure for the failure of a lone input.
int RunDecodes(const CommandLine& line, const DecodePreset& preset);

}  // namespace Tessellix::Tool
