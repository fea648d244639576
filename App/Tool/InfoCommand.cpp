#include <cstdio>
#include <iostream>

#include "App/Heif/HeifFile.h"
#include "App/Heif/HeifImage.h"
#include "App/Heif/HeifStream.h"
#include "App/Tool/CommandRunner.h"
#include "App/Tool/Commands.h"
#include "App/Tool/InfoReport.h"
#include "App/Tool/LimitOptions.h"
#include "App/Tool/StandardInput.h"
#include "Proc/Codecs/Tessellix/TessellixVideo.h"

namespace Tessellix::Tool {
namespace {

const char* const kInfoHelp =
    "Usage: tessellix info [--json] [limits] INPUT.heic  (INPUT - reads standard input)\n"
    "\n"
    "Describes a HEIF file: brands, items, the primary image and its grid, the HEVC configuration,\n"
    "display transforms, colour, metadata, and whether the grid decoder takes the image.\n"
    "\n"
    "Options:\n"
    "  --json            print one JSON object instead of text\n"
    "  -v, --verbose     call stacks and library log lines with a failure\n"
    "  -h, --help        show this help\n";

}  // namespace

int RunInfoCommand(const std::vector<std::string>& args) {
    const CommandSpec spec{"info", kInfoHelp + LimitOptionsHelp(), LimitOptionNames(), {"--json"}};
    return RunCommand(spec, args, std::cout, std::cerr, [](const CommandLine& line) {
        if (line.Positional().size() != 1) {
            throw UsageError("info takes one INPUT");
        }
        const Heif::HeifLimits limits = ReadLimitOptions(line);
        const InputPath input(line.Positional()[0]);
        InfoReport report;
        ForFile(
            input.Name(),
            [&] {
                const Heif::HeifFile file(input.Path(), limits);
                report = DescribeFile(file);
                report.path = line.Positional()[0];
                if (report.primaryError.empty()) {
                    const Heif::CodedImage image = Heif::DescribePrimaryImage(file);
                    report.acceptedByGridDecoder = Quillo::Proc::Codec::TessellixVideo::IsGrid(
                        Heif::CreateHeifImageStream(Heif::ReadHeifImageInput(file, image)));
                }
            },
            input.Path());
        const std::string text = line.Has("--json") ? ReportJson(report) : ReportText(report);
        std::fputs(text.c_str(), stdout);
        return report.primaryError.empty() ? kExitSuccess : kExitFailure;
    });
}

}  // namespace Tessellix::Tool
