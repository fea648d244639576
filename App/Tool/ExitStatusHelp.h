// The help text's paragraph on exit statuses, the same for every command. A header of its own, as
// the tool's launcher prints it too and links none of the tool's libraries.
#pragma once

namespace Tessellix::Tool {

inline constexpr const char* kExitStatusHelp =
    "Exit status: 0 success, 1 an input failed (in a batch: at least one), 2 a wrong command line,\n"
    "130/143 interrupted by SIGINT/SIGTERM (no partial output is left behind).\n";

}  // namespace Tessellix::Tool
