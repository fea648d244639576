// Commands whose libraries the decode path never needs (`nal` with libavformat, `encode` with
// libavcodec's encoders) are built as modules of their own and loaded only when they run, which
// keeps the tool's start-up to what decoding uses.
#pragma once

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

// Each module exports this one C function: the command's words after its name, as argc/argv;
// the result is the process exit status.
#define TESSELLIX_SUBCOMMAND_ENTRY tessellix_subcommand
extern "C" {
using TessellixSubcommandEntry = int(int argc, const char* const* argv);
}

namespace Tessellix::Tool {

// Loads module `tessellix_NAME` from the library folder beside the tool and runs its command.
// A module that cannot be loaded is reported on standard error and gives exit status 1.
int RunSubcommandModule(const std::string& name, const std::vector<std::string>& args);

// A module's entry: turns argc/argv back into words and runs `command`; no exception crosses the
// C boundary.
inline int RunSubcommandEntry(const char* name, int argc, const char* const* argv,
                              int (*command)(const std::vector<std::string>&)) {
    try {
        return command(std::vector<std::string>(argv, argv + argc));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tessellix: %s: %s\n", name, error.what());
    } catch (...) {
        std::fprintf(stderr, "tessellix: %s: failed\n", name);
    }
    return 1;
}

}  // namespace Tessellix::Tool
