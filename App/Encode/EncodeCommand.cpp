#include "App/Encode/EncodeCommand.h"

#include <cstdio>
#include <stdexcept>

#include "App/Encode/EncodeImage.h"
#include "App/Image/SameFile.h"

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
    "  --help         show this help\n";

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

long ParseNumber(const std::string& option, const std::string& text, long low, long high) {
    std::size_t used = 0;
    long value = 0;
    try {
        value = std::stol(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || value < low || value > high) {
        throw UsageError(option + " takes a number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not '" + text + "'");
    }
    return value;
}

}  // namespace

int RunEncodeCommand(const std::vector<std::string>& args) {
    try {
        EncodeOptions options;
        std::vector<std::string> positional;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& word = args[i];
            if (word == "--help" || word == "-h") {
                std::fputs(kEncodeHelp, stdout);
                return 0;
            }
            if (word == "--tile" || word == "--quality") {
                if (i + 1 == args.size()) {
                    throw UsageError(word + " needs a value");
                }
                const std::string& value = args[++i];
                if (word == "--tile") {
                    options.tileSize = static_cast<uint32_t>(ParseNumber(word, value, 16, 8192));
                } else {
                    options.quality = static_cast<int>(ParseNumber(word, value, 0, 100));
                }
            } else if (word.size() > 1 && word[0] == '-') {
                throw UsageError("unknown option " + word);
            } else {
                positional.push_back(word);
            }
        }
        if (positional.size() != 2) {
            throw UsageError("encode takes INPUT and OUTPUT");
        }
        Image::RefuseOutputOverInput(positional[0], positional[1]);
        const EncodeSummary summary = EncodeImageFile(positional[0], positional[1], options);
        std::printf("%s: %ux%u as a grid of %ux%u tiles of %u, %llu bytes\n", positional[1].c_str(),
                    summary.width, summary.height, summary.columns, summary.rows, options.tileSize,
                    static_cast<unsigned long long>(summary.fileSize));
        return 0;
    } catch (const UsageError& error) {
        std::fprintf(stderr, "tessellix encode: %s (see tessellix encode --help)\n", error.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tessellix: %s\n", error.what());
        return 1;
    }
}

}  // namespace Tessellix::Encode
