#include "App/Encode/EncodeCommand.h"

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "App/Encode/EncodeImage.h"
#include "App/Image/AtomicFile.h"
#include "App/Image/SameFile.h"
#include "App/Tool/CommandRunner.h"
#include "App/Tool/StandardInput.h"

namespace Tessellix::Encode {
namespace {

const char* const kEncodeHelp =
    "Usage: tessellix encode INPUT.{png,jpg,y4m} OUTPUT.heic [options]\n"
    "\n"
    "Encodes a picture as a HEIF grid image: HEVC tiles (libx265, intra) in a grid that covers the\n"
    "picture. PNG and JPEG pictures are stored as BT.601 full-range YUV 4:2:0; Y4M pictures must be\n"
    "8-bit 4:2:0 and are stored as they are. INPUT - reads standard input (the format from its\n"
    "first bytes), OUTPUT - writes standard output. OUTPUT appears complete or not at all.\n"
    "\n"
    "Options:\n"
    "  --tile N       tile width and height in pixels, even, 16 to 8192 (default 512)\n"
    "  --quality N    0 (smallest) to 100 (best), default 50\n"
    "  -n, --no-clobber  keep an OUTPUT that exists already (and say so)\n"
    "  -v, --verbose  call stacks and library log lines with a failure\n"
    "  -h, --help     show this help\n";

}  // namespace

int RunEncodeCommand(const std::vector<std::string>& args) {
    const Tool::CommandSpec spec{"encode", kEncodeHelp, {"--tile", "--quality"}, {"--no-clobber"}};
    return Tool::RunCommand(spec, args, std::cout, std::cerr, [](const Tool::CommandLine& line) {
        EncodeOptions options;
        options.tileSize = static_cast<uint32_t>(line.Number("--tile", options.tileSize, 16, 8192));
        options.quality = static_cast<int>(line.Number("--quality", options.quality, 0, 100));
        const std::vector<std::string>& positional = line.Positional();
        if (positional.size() != 2) {
            throw Tool::UsageError("encode takes INPUT and OUTPUT");
        }
        const std::string& output = positional[1];
        if (positional[0] != "-" && output != "-") {
            Tool::ForFile(positional[0], [&] { Image::RefuseOutputOverInput(positional[0], output); });
        }
        Image::AtomicFile::KeepExistingFiles(line.Has("--no-clobber"));
        if (output != "-" && line.Has("--no-clobber") && std::filesystem::exists(output)) {
            std::fprintf(stderr, "tessellix: %s exists; kept it as it is (--no-clobber)\n", output.c_str());
            return Tool::kExitSuccess;
        }
        const Tool::InputPath input(positional[0]);
        EncodeSummary summary;
        Tool::ForFile(
            input.Name(), [&] { summary = EncodeImageFile(input.Path(), output, options); }, input.Path());
        // Standard output carries the file itself.
        std::fprintf(output == "-" ? stderr : stdout,
                     "%s: %ux%u as a grid of %ux%u tiles of %u, %llu bytes\n",
                     output == "-" ? "standard output" : output.c_str(), summary.width, summary.height,
                     summary.columns, summary.rows, options.tileSize,
                     static_cast<unsigned long long>(summary.fileSize));
        return Tool::kExitSuccess;
    });
}

}  // namespace Tessellix::Encode
