// `tessellix encode INPUT OUTPUT.heic [--tile 512] [--quality N]`: encodes a PNG, JPEG or Y4M
// picture as a HEIF grid image of HEVC tiles.
#pragma once

#include <string>
#include <vector>

namespace Tessellix::Encode {

// Takes the words after "encode"; returns 0 on success, 1 when encoding fails, 2 for a command
// line that is wrong. Errors go to standard error, the summary to standard output.
int RunEncodeCommand(const std::vector<std::string>& args);

}  // namespace Tessellix::Encode
