#include "App/Encode/EncodeCommand.h"

#include <cstdio>
#include <iostream>

#include "App/Encode/EncodeImage.h"
#include "App/Image/SameFile.h"
#include "App/Tool/CommandRunner.h"

namespace Tessellix::Encode {
namespace {

const char* const kEncodeHelp =
    "Usage: tessellix encode INPUT.{png,jpg,y4m} OUTPUT.heic [options]\n"
    "\n"
    "Encodes a picture as a HEIF grid image: HEVC tiles (libx265, intra) in a grid that covers the\n"
    "picture. PNG and JPEG pictures are stored as BT.601 full-range YUV 4:2:0; Y4M pictures must be\n"
    "8-bit 4:2:0 and are stored as they are.\n"
    "\n"
    "Options:\n"
    "  --tile N       tile width and height in pixels, even, 16 to 8192 (default 512)\n"
    "  --quality N    0 (smallest) to 100 (best), default 50\n"
    "  -v, --verbose  call stacks and library log lines with a failure\n"
    "  -h, --help     show this help\n";

}  // namespace

int RunEncodeCommand(const std::vector<std::string>& args) {
    const Tool::CommandSpec spec{"encode", kEncodeHelp, {"--tile", "--quality"}, {}};
    return Tool::RunCommand(spec, args, std::cout, std::cerr, [](const Tool::CommandLine& line) {
        EncodeOptions options;
        options.tileSize = static_cast<uint32_t>(line.Number("--tile", options.tileSize, 16, 8192));
        options.quality = static_cast<int>(line.Number("--quality", options.quality, 0, 100));
        const std::vector<std::string>& positional = line.Positional();
        if (positional.size() != 2) {
            throw Tool::UsageError("encode takes INPUT and OUTPUT");
        }
        Image::RefuseOutputOverInput(positional[0], positional[1]);
        EncodeSummary summary;
        Tool::ForFile(positional[0],
                      [&] { summary = EncodeImageFile(positional[0], positional[1], options); });
        std::printf("%s: %ux%u as a grid of %ux%u tiles of %u, %llu bytes\n", positional[1].c_str(),
                    summary.width, summary.height, summary.columns, summary.rows, options.tileSize,
                    static_cast<unsigned long long>(summary.fileSize));
        return Tool::kExitSuccess;
    });
}

}  // namespace Tessellix::Encode
