// The `nal` command as a module the tool loads on demand (it alone needs libavformat).
#include "App/Nal/NalCommand.h"
#include "App/Tool/SubcommandEntry.h"

extern "C" __attribute__((visibility("default"))) int TESSELLIX_SUBCOMMAND_ENTRY(int argc,
                                                                                 const char* const* argv) {
    return Tessellix::Tool::RunSubcommandEntry("nal", argc, argv, [](const std::vector<std::string>& args) {
        return Tessellix::Nal::RunNalCommand(args);
    });
}
