// The scaled-output options of `decode`: --size WxH, --width N, --height N.
#pragma once

#include <set>
#include <string>

#include "App/Pixels/ScalePlan.h"
#include "App/Tool/CommandLine.h"

namespace Tessellix::Tool {

std::set<std::string> ScaleOptionNames();
// Throws UsageError for a malformed size, a side out of range, or --size with --width/--height.
Pixels::ScaleRequest ReadScaleOptions(const CommandLine& line);
extern const char* const kScaleOptionsHelp;
// WIDTHxHEIGHT as --size takes it, the fit-inside box it names; throws UsageError naming --size.
Pixels::ScaleRequest ParseSizeBox(const std::string& size);

}  // namespace Tessellix::Tool
