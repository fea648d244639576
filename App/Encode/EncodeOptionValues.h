// The values of `tessellix encode`'s options, checked and stored into EncodeOptions: kept apart
// from the command's word loop so that any option reader can use them.
#pragma once

#include <optional>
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

// The codec of the output: AV1 for .avif (any case) or --format avif, HEVC for .heic or --format
// heic, for .heif (and standard output, "-") the one asked for, else HEVC. Throws OptionValueError
// for another suffix, or a codec asked for that the output's kind does not hold.
Codec OutputCodec(const std::string& output, const std::string& format, std::optional<Codec> asked);

// Throws OptionValueError for an option of the other codec's encoder (--preset for AV1, --speed
// for HEVC).
void CheckCodecOptions(Codec codec, bool presetGiven, bool speedGiven);

}  // namespace Tessellix::Encode
