// The tessellix command-line tool: decodes and describes HEIF grid images, encodes them, and
// looks into H.264/HEVC bitstreams.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "App/Tool/Commands.h"
#include "App/Tool/SubcommandModule.h"

namespace {

const char* const kHelp =
    "Usage: tessellix COMMAND [options]\n"
    "\n"
    "Commands:\n"
    "  decode   decode HEIF images to PNG, JPEG or Y4M\n"
    "  info     describe a HEIF file\n"
    "  edit     turn, crop or strip metadata of a HEIF file without re-encoding\n"
    "  encode   encode a PNG, JPEG or Y4M picture as a HEIF grid image\n"
    "  nal      dump, inspect and convert H.264/HEVC bitstreams\n"
    "\n"
    "tessellix COMMAND --help describes a command; tessellix --version prints the version.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kHelp, stderr);
        return 2;
    }
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (command == "--version") {
        std::printf("tessellix %s\n", TESSELLIX_VERSION);
        return 0;
    }
    if (command == "decode") {
        return Tessellix::Tool::RunDecodeCommand(args);
    }
    if (command == "info") {
        return Tessellix::Tool::RunInfoCommand(args);
    }
    if (command == "edit") {
        return Tessellix::Tool::RunEditCommand(args);
    }
    if (command == "encode") {
        return Tessellix::Tool::RunSubcommandModule("encode", args);
    }
    if (command == "nal") {
        return Tessellix::Tool::RunSubcommandModule("nal", args);
    }
    std::fprintf(stderr, "tessellix: unknown command '%s' (see tessellix --help)\n", command.c_str());
    return 2;
}
