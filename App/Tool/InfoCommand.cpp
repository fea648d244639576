#include <cstdio>

#include "App/Heif/HeifFile.h"
#include "App/Heif/HeifImage.h"
#include "App/Heif/HeifStream.h"
#include "App/Tool/CommandLine.h"
#include "App/Tool/Commands.h"
#include "App/Tool/InfoReport.h"
#include "App/Tool/LimitOptions.h"
#include "Proc/Codecs/Tessellix/TessellixVideo.h"

namespace Tessellix::Tool {
namespace {

const char* const kInfoHelp =
    "Usage: tessellix info INPUT.heic [--json] [limits]\n"
    "\n"
    "Describes a HEIF file: brands, items, the primary image and its grid, the HEVC configuration,\n"
    "display transforms, colour, metadata, and whether the grid decoder takes the image.\n"
    "\n"
    "Options:\n"
    "  --json            print one JSON object instead of text\n"
    "  --help            show this help\n";

}  // namespace

int RunInfoCommand(const std::vector<std::string>& args) {
    try {
        const CommandLine line(args, LimitOptionNames(), {"--json", "--help"});
        if (line.Has("--help")) {
            std::fputs(kInfoHelp, stdout);
            std::fputs(LimitOptionsHelp().c_str(), stdout);
            return 0;
        }
        if (line.Positional().size() != 1) {
            throw UsageError("info takes one INPUT");
        }
        const Heif::HeifFile file(line.Positional()[0], ReadLimitOptions(line));
        InfoReport report = DescribeFile(file);
        if (report.primaryError.empty()) {
            const Heif::CodedImage image = Heif::DescribePrimaryImage(file);
            report.acceptedByGridDecoder = Quillo::Proc::Codec::TessellixVideo::IsGrid(
                Heif::CreateHeifImageStream(Heif::ReadHeifImageInput(file, image)));
        }
        const std::string text = line.Has("--json") ? ReportJson(report) : ReportText(report);
        std::fputs(text.c_str(), stdout);
        return report.primaryError.empty() ? 0 : 1;
    } catch (const UsageError& error) {
        std::fprintf(stderr, "tessellix info: %s (see tessellix info --help)\n", error.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tessellix: %s\n", error.what());
        return 1;
    }
}

}  // namespace Tessellix::Tool
