// The reader's settable limits as options of the commands that open HEIF files (decode, info):
// one table in the reader, so each limit has the same option and help everywhere.
#pragma once

#include <set>
#include <string>

#include "App/Heif/HeifLimits.h"
#include "App/Tool/CommandLine.h"

namespace Tessellix::Tool {

// The options' names, to add to a command's valued options. A command that never decodes a
// picture (`decoding` false) offers only the limits that reading the boxes checks.
std::set<std::string> LimitOptionNames(bool decoding = true);
// The limits with every option given on `line` applied; throws UsageError for a value out of range.
// Options the command did not offer are not on `line`, so their defaults stay.
Heif::HeifLimits ReadLimitOptions(const CommandLine& line);
// Help lines, one per option, with its default, in the layout of the commands' option lists.
std::string LimitOptionsHelp(bool decoding = true);

}  // namespace Tessellix::Tool
