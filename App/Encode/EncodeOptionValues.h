// The values of `tessellix encode`'s options, checked and stored into EncodeOptions: kept apart
// from the command's word loop so that any option reader can use them.
#pragma once

#include <set>
#include <stdexcept>
#include <string>

#include "App/Encode/EncodeImage.h"

namespace Tessellix::Encode {

// A value the user got wrong; the message names the option and what it takes.
class OptionValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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
