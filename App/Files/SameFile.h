// Whether two paths name one file: writing an output over the input it is made from would replace
// the input with its own conversion (or, for an encoder, with a file of another format).
#pragma once

#include <string>

namespace Tessellix::Files {

// True when both paths exist and are the same file (through links and different spellings too).
bool IsSameFile(const std::string& first, const std::string& second);

// Throws ImageError when `output` is the file `input` itself.
void RefuseOutputOverInput(const std::string& input, const std::string& output);

}  // namespace Tessellix::Files
