// The tessellix command-line tool: decodes and describes HEIF grid images, encodes them, and
// looks into H.264/HEVC bitstreams. This program only picks the command; each command runs in a
// module of its own (App/Tool/SubcommandModule.h), so that it loads just the libraries it uses.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "App/Tool/ExitStatusHelp.h"
#include "App/Tool/SubcommandModule.h"

namespace {

const char* const kHelp =
    "Usage: tessellix COMMAND [options]\n"
    "\n"
    "Commands:\n"
    "  decode     decode HEIF images to PNG, JPEG or Y4M\n"
    "  info       describe a HEIF file\n"
    "  edit       turn, crop or strip metadata of a HEIF file without re-encoding\n"
    "  thumbnail  make a desktop preview (PNG) of a HEIF file\n"
    "  encode     encode a PNG, JPEG or Y4M picture as a HEIF grid image\n"
    "  nal        dump, inspect and convert H.264/HEVC bitstreams\n"
    "\n"
    "tessellix COMMAND --help (-h) describes a command; tessellix --version prints the version.\n"
    "Every command takes --verbose (-v): call stacks and library log lines with a failure\n"
    "(TESSELLIX_VERBOSE=1 does the same).\n"
    "\n";

int RunCommandLine(int argc, char** argv);

// What is still buffered for standard output is written here, where a failure (a full disk, a closed
// pipe) can still turn the exit status; at exit it would be lost without a word.
int WithStandardOutputWritten(int status) {
    std::cout.flush();
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (status != 0 || (flushed && std::ferror(stdout) == 0 && std::cout)) {
        return status;
    }
    std::fprintf(stderr, "tessellix: standard output: cannot write%s%s\n", flushed ? "" : ": ",
                 flushed ? "" : std::strerror(error));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    return WithStandardOutputWritten(RunCommandLine(argc, argv));
}

namespace {

int RunCommandLine(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kHelp, stderr);
        std::fputs(Tessellix::Tool::kExitStatusHelp, stderr);
        return 2;
    }
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kHelp, stdout);
        std::fputs(Tessellix::Tool::kExitStatusHelp, stdout);
        return 0;
    }
    if (command == "--version") {
        std::printf("tessellix %s\n", TESSELLIX_VERSION);
        return 0;
    }
    if (command == "decode" || command == "info" || command == "edit" || command == "thumbnail") {
        std::vector<std::string> words(argv + 1, argv + argc);
        return Tessellix::Tool::RunSubcommandModule("heif", command, words);
    }
    if (command == "encode" || command == "nal") {
        return Tessellix::Tool::RunSubcommandModule(command, command, args);
    }
    std::fprintf(stderr, "tessellix: unknown command '%s' (see tessellix --help)\n", command.c_str());
    return 2;
}

}  // namespace
