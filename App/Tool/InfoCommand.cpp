/*
 * Carries out the info command by passing a spec and a callback to RunCommand. The callback takes
 * one input, builds a HeifFile from the path or from the bytes of standard input, has DescribeFile
 * turn it into an InfoReport and prints that as JSON or text. An image that cannot be decoded
 * shows up in the report and leaves the exit status at success.
 */
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "App/Heif/HeifFile.h"
#include "App/Tool/CommandRunner.h"
#include "App/Tool/Commands.h"
#include "App/Tool/InfoReport.h"
#include "App/Tool/LimitOptions.h"

namespace Tessellix::Tool {
namespace {

const char* const kInfoHelp =
    "Usage: tessellix info [--json] [--items] [limits] INPUT.heic  (INPUT - reads standard input)\n"
    "\n"
    "Describes a HEIF file: brands, items and references, then every top-level image: its kind\n"
    "(grid, coded image, overlay), coded and display size, display transforms, colour, HEVC\n"
    "configuration, thumbnails, auxiliary images (alpha, depth, gain map), metadata, and whether\n"
    "it can be decoded or why not. Exits 0 whenever the file could be described, decodable or not.\n"
    "\n"
    "Options:\n"
    "  --json            print one JSON object instead of text (schema in README.md)\n"
    "  --items           list every item, a grid's tiles included (the text lists them in one line)\n"
    "  -v, --verbose     call stacks and library log lines with a failure\n"
    "  -h, --help        show this help\n";

}  // namespace

int RunInfoCommand(const std::vector<std::string>& args) {
    const CommandSpec spec{"info", kInfoHelp + LimitOptionsHelp(), LimitOptionNames(), {"--json", "--items"}};
    return RunCommand(spec, args, std::cout, std::cerr, [](const CommandLine& line) {
        if (line.Positional().size() != 1) {
            throw UsageError("info takes one INPUT");
        }
        const Heif::HeifLimits limits = ReadLimitOptions(line);
        const std::string& input = line.Positional()[0];
        // Declared outside the ForFile callback, which fills it by reference, because it is
        // printed after that callback ends.
        InfoReport report;
        ForFile(input, [&] {
            report =
                DescribeFile(input == "-" ? Heif::HeifFile(Heif::ReadHeifBytes(STDIN_FILENO, "standard input",
                                                                               limits.maxInputBytes),
                                                           "standard input", limits)
                                          : Heif::HeifFile(input, limits));
            // Replaces the path DescribeFile took from the file, so that the report shows the
            // argument as typed, "-" included.
            report.path = input;
        });
        // --items matters to the text form alone, as ReportJson lists every item anyway.
        const std::string text =
            line.Has("--json") ? ReportJson(report) : ReportText(report, line.Has("--items"));
        std::fputs(text.c_str(), stdout);
        // Images that cannot be decoded are part of the description, not a failure to describe.
        return kExitSuccess;
    });
}

}  // namespace Tessellix::Tool
