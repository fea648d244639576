// The tool's commands live in modules that the tool loads when their command runs, so that each
// command loads only the libraries it uses: `decode`, `info` and `edit` (module `heif`) libavcodec's
// decoder, `nal` libavformat, and `encode` libx265 but no libavcodec, whose start-up in Debian's
// build (about a hundred libraries) takes longer than coding a small picture. The tool itself links
// none of them.
#pragma once

#include <string>
#include <vector>

// Each module exports this one C function: the command's words as argc/argv; the result is the
// process exit status.
#define TESSELLIX_SUBCOMMAND_ENTRY tessellix_subcommand
extern "C" {
using TessellixSubcommandEntry = int(int argc, const char* const* argv);
}

namespace Tessellix::Tool {

// Loads module `tessellix_MODULE` from the library folder beside the tool and runs it on `args`.
// A module that cannot be loaded is reported on standard error, naming `command`, with exit status 1.
int RunSubcommandModule(const std::string& module, const std::string& command,
                        const std::vector<std::string>& args);

}  // namespace Tessellix::Tool
