// The tool's own commands. Each takes the words after its name and returns the exit status: 0 on
// success only. Errors go to standard error, results to standard output.
#pragma once

#include <string>
#include <vector>

namespace Tessellix::Tool {

int RunDecodeCommand(const std::vector<std::string>& args);
int RunInfoCommand(const std::vector<std::string>& args);
int RunEditCommand(const std::vector<std::string>& args);
int RunThumbnailCommand(const std::vector<std::string>& args);

}  // namespace Tessellix::Tool
