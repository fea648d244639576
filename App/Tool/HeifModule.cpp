// The commands on HEIF files (`decode`, `info`, `edit`, `thumbnail`) as the module the tool loads
// for them; the command's name comes first among the words.
#include <cstdio>
#include <string>
#include <vector>

#include "App/Tool/Commands.h"
#include "App/Tool/SubcommandEntry.h"

namespace {

int RunHeifCommand(const std::vector<std::string>& words) {
    const std::string& command = words.empty() ? std::string() : words.front();
    const std::vector<std::string> args(words.begin() + (words.empty() ? 0 : 1), words.end());
    if (command == "decode") {
        return Tessellix::Tool::RunDecodeCommand(args);
    }
    if (command == "info") {
        return Tessellix::Tool::RunInfoCommand(args);
    }
    if (command == "edit") {
        return Tessellix::Tool::RunEditCommand(args);
    }
    if (command == "thumbnail") {
        return Tessellix::Tool::RunThumbnailCommand(args);
    }
    std::fprintf(stderr, "tessellix: unknown command '%s' (see tessellix --help)\n", command.c_str());
    return 2;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int TESSELLIX_SUBCOMMAND_ENTRY(int argc,
                                                                                 const char* const* argv) {
    return Tessellix::Tool::RunSubcommandEntry(argc > 0 ? argv[0] : "heif", argc, argv, RunHeifCommand);
}
