// The `encode` command as a module the tool loads on demand (it alone uses libx265).
#include "App/Encode/EncodeCommand.h"
#include "App/Tool/SubcommandEntry.h"

extern "C" __attribute__((visibility("default"))) int TESSELLIX_SUBCOMMAND_ENTRY(int argc,
                                                                                 const char* const* argv) {
    return Tessellix::Tool::RunSubcommandEntry("encode", argc, argv, Tessellix::Encode::RunEncodeCommand);
}
