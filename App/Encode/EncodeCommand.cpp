#include "App/Encode/EncodeCommand.h"

#include <cstdio>
#include <stdexcept>

#include "App/Encode/EncodeImage.h"
#include "App/Encode/EncodeOptionValues.h"
#include "App/Image/SameFile.h"

namespace Tessellix::Encode {
namespace {

const char* const kEncodeHelp =
    "Usage: tessellix encode INPUT.{png,jpg,y4m} OUTPUT.{heic,heif} [options]\n"
    "\n"
    "Encodes a picture as a HEIF image (HEVC, libx265, intra): one coded image when it fits one tile,\n"
    "else a grid of tiles coded in parallel. Keeps the ICC profile, the colour space the input names,\n"
    "EXIF, XMP, orientation (as irot/imir, EXIF Orientation set to 1) and alpha (an auxiliary image).\n"
    "PNG and JPEG pictures are stored as BT.601 full-range YUV; gray ones as monochrome; 16-bit ones\n"
    "at 10 bits. Y4M pictures are stored as they are.\n"
    "\n"
    "Options:\n"
    "  --tile N|auto      tile width and height in pixels, even, 16 to 8192 (default auto: about 1024)\n"
    "  --quality N        0 (smallest) to 100 (best), default 50\n"
    "  --lossless         code the samples without loss (4:4:4 unless --chroma says otherwise)\n"
    "  --preset NAME      x265 preset, ultrafast to placebo (default slow)\n"
    "  --depth 8|10|12    bits per sample (default 8, 10 for 16-bit pictures)\n"
    "  --chroma 420|422|444  chroma subsampling (default 420; gray pictures are 4:0:0)\n"
    "  --thumbnail N      add a thumbnail whose longer side is N pixels (16 to 4096)\n"
    "  --keep-orientation keep the EXIF orientation as it is instead of irot/imir\n"
    "  --format heic|heif write HEIF whatever the output's suffix\n"
    "  --jobs N           tiles coded at once (default one per available core)\n"
    "  --help             show this help\n";

}  // namespace

int RunEncodeCommand(const std::vector<std::string>& args) {
    try {
        EncodeOptions options;
        std::string format;
        std::vector<std::string> positional;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& word = args[i];
            if (word == "--help" || word == "-h") {
                std::fputs(kEncodeHelp, stdout);
                return 0;
            }
            if (EncodeValuedOptions().count(word) != 0) {
                if (i + 1 == args.size()) {
                    throw OptionValueError(word + " needs a value");
                }
                SetEncodeOption(options, format, word, args[++i]);
            } else if (EncodeFlags().count(word) != 0) {
                SetEncodeOption(options, format, word, "");
            } else if (word.size() > 1 && word[0] == '-') {
                throw OptionValueError("unknown option " + word);
            } else {
                positional.push_back(word);
            }
        }
        if (positional.size() != 2) {
            throw OptionValueError("encode takes INPUT and OUTPUT");
        }
        Image::RefuseOutputOverInput(positional[0], positional[1]);
        CheckOutputFormat(positional[1], format);
        const EncodeSummary summary = EncodeImageFile(positional[0], positional[1], options);
        std::string layout = summary.single ? "as one coded image"
                                            : "as a grid of " + std::to_string(summary.columns) + "x" +
                                                  std::to_string(summary.rows) + " tiles of " +
                                                  std::to_string(summary.tileWidth) + "x" +
                                                  std::to_string(summary.tileHeight);
        std::printf("%s: %ux%u %s, %d-bit %s%s, %llu bytes\n", positional[1].c_str(), summary.width,
                    summary.height, layout.c_str(), summary.bitDepth, summary.chroma.c_str(),
                    summary.alpha ? " with alpha" : "", static_cast<unsigned long long>(summary.fileSize));
        return 0;
    } catch (const OptionValueError& error) {
        std::fprintf(stderr, "tessellix encode: %s (see tessellix encode --help)\n", error.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tessellix: %s\n", error.what());
        return 1;
    }
}

}  // namespace Tessellix::Encode
