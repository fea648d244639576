// The values of `tessellix encode`'s options, checked and stored into EncodeOptions: kept apart
// from the command's word loop so that any option reader can use them.
#pragma once

#include <set>
#include <string>

#include "App/Encode/EncodeImage.h"
#include "App/Tool/CommandLine.h"

namespace Tessellix::Encode {

// A value the user got wrong; the message names the option and what it takes.
using OptionValueError = Tool::UsageError;

// Options that take a value, and flags.
const std::set<std::string>& EncodeValuedOptions();
const std::set<std::string>& EncodeFlags();

// Stores one option ("--quality", "--preset", ...) with its value (ignored for flags). `format`
// receives --format's value. Throws OptionValueError for a value out of range.
void SetEncodeOption(EncodeOptions& options, std::string& format, const std::string& option,
                     const std::string& value);

// Throws OptionValueError unless `output` ends in .heic or .heif (any case), or `format` names
// one of the two.
void CheckOutputFormat(const std::string& output, const std::string& format);

}  // namespace Tessellix::Encode
