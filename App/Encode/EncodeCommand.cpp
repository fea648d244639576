/*
 * Runs the `encode` command from its arguments to a one-line report. RunEncodeCommand describes
 * the options to Tool::RunCommand, whose callback turns the parsed line into EncodeOptions,
 * settles the codec, makes the checks that can end the command early, and only then takes up the
 * input and calls EncodeImageFile. Warnings go to standard error, as does the report when the
 * picture itself goes to standard output. Usage errors and failed checks leave the callback as
 * exceptions, while an output that is kept counts as success.
 */
#include "App/Encode/EncodeCommand.h"

#include <cstdio>
#include <iostream>
#include <optional>

#include "App/Encode/EncodeImage.h"
#include "App/Encode/EncodeOptionValues.h"
#include "App/Files/AtomicFile.h"
#include "App/Files/KeptOutput.h"
#include "App/Files/SameFile.h"
#include "App/Image/ImageError.h"
#include "App/System/QuotedName.h"
#include "App/Tool/CommandRunner.h"
#include "App/Tool/StandardInput.h"

namespace Tessellix::Encode {
namespace {

// The help is held in two pieces because the --max-input-bytes line between them contains a number
// known only at run time; EncodeHelp joins them.
const char* const kEncodeHelp =
    "Usage: tessellix encode INPUT.{png,jpg,y4m} OUTPUT.{heic,heif,avif} [options]\n"
    "\n"
    "Encodes a picture as a HEIF image: HEIC (HEVC, libx265) or AVIF (AV1, libaom, all intra), one\n"
    "coded image when it fits one tile, else a grid of tiles coded in parallel. Keeps the ICC profile,\n"
    "the colour space the input names, EXIF, XMP, orientation (as irot/imir, EXIF Orientation set to 1)\n"
    "and alpha (an auxiliary image); the HDR gain map of an Ultra HDR JPEG becomes an ISO 21496-1 'tmap'\n"
    "item over the SDR picture, which stays the primary image (a damaged gain map is left out with a\n"
    "warning).\n"
    "PNG and JPEG pictures are stored as BT.601 full-range YUV; gray ones as monochrome; 16-bit ones\n"
    "at 10 bits. Y4M pictures are stored as they are. INPUT - reads standard input (the format\n"
    "from its first bytes), OUTPUT - writes standard output. OUTPUT appears complete or not at all.\n"
    "\n"
    "Options:\n"
    "  --tile N|auto      tile width and height in pixels, even, 16 to 8192, 64 at least for AV1 (default\n"
    "                     auto: one picture up to HEVC level 6.2 or AV1 level 6.0, some 35 megapixels;\n"
    "                     beyond that tiles of about 2048)\n"
    "  --quality N        0 (smallest) to 100 (best), default 50; for AV1 libaom's quantizer as avifenc -q\n"
    "                     maps it\n"
    "  --lossless         code the samples without loss: RGB as its G, B, R planes (4:4:4, matrix 0),\n"
    "                     gray as 4:0:0; 16-bit pictures at 12 bits unless --depth says otherwise\n"
    "  --codec hevc|av1   the codec (default: av1 for .avif outputs, else hevc); AV1 goes in .avif or .heif\n"
    "  --preset NAME      x265 preset, ultrafast to placebo (default slow; HEVC)\n"
    "  --speed N          libaom speed, 0 (slowest, smallest) to 9 (default 6, as avifenc's; AV1)\n"
    "  --depth 8|10|12    bits per sample (default 8, 10 for 16-bit pictures, 12 for them lossless)\n"
    "  --chroma 420|422|444  chroma subsampling (default 420; gray pictures are 4:0:0)\n"
    "  --thumbnail N      add a thumbnail whose longer side is N pixels (16 to 4096), with alpha\n"
    "                     when the picture has alpha\n"
    "  --keep-orientation keep the EXIF orientation as it is instead of irot/imir\n"
    "  --apple-gainmap    with an Ultra HDR JPEG, add Apple's form of its gain map (an auxiliary image)\n"
    "                     beside the ISO 21496-1 'tmap' item, for systems that read only Apple's\n"
    "  --format heic|heif|avif  write that kind of file whatever the output's suffix\n"
    "  --jobs N           tiles coded at once (default one per available core)\n"
    "  -n, --no-clobber   keep an OUTPUT that exists already (and say so)\n";
const char* const kEncodeHelpEnd =
    "  -v, --verbose      call stacks and library log lines with a failure\n"
    "  -h, --help         show this help\n";

// The input limit's default comes from the reader's limit table, as the decoding commands' help's.
std::string EncodeHelp() {
    return std::string(kEncodeHelp) + "  --max-input-bytes N  refuse standard input above N bytes (default " +
           std::to_string(Tool::DefaultMaxInputBytes()) + ")\n" + kEncodeHelpEnd;
}

// For a single image the grid fields are left unread. Otherwise columns come before rows and width
// before height, as in "4x3 tiles of 2048x2048".
std::string LayoutText(const EncodeSummary& summary) {
    if (summary.single) {
        return "as one coded image";
    }
    return "as a grid of " + std::to_string(summary.columns) + "x" + std::to_string(summary.rows) +
           " tiles of " + std::to_string(summary.tileWidth) + "x" + std::to_string(summary.tileHeight);
}

}  // namespace

int RunEncodeCommand(const std::vector<std::string>& args) {
    Tool::CommandSpec spec{"encode", EncodeHelp(), EncodeValuedOptions(), EncodeFlags()};
    // These two options are added for this command alone: they are read directly from the parsed
    // line below and do not pass through SetEncodeOption.
    spec.flags.insert("--no-clobber");
    spec.valued.insert("--max-input-bytes");
    return Tool::RunCommand(spec, args, std::cout, std::cerr, [](const Tool::CommandLine& line) {
        EncodeOptions options;
        std::string format;
        // Options are applied in the order of the lists, valued ones before flags, and not in the
        // order typed, so the user's ordering has no effect on the result. `format` is filled
        // along the way and used when the codec is chosen.
        for (const std::string& option : EncodeValuedOptions()) {
            if (line.Has(option)) {
                SetEncodeOption(options, format, option, line.Value(option, ""));
            }
        }
        for (const std::string& flag : EncodeFlags()) {
            if (line.Has(flag)) {
                SetEncodeOption(options, format, flag, "");
            }
        }
        options.warn = [](const std::string& warning) {
            std::fprintf(stderr, "tessellix: warning: %s\n", warning.c_str());
        };
        const std::vector<std::string>& positional = line.Positional();
        if (positional.size() != 2) {
            throw Tool::UsageError("encode takes INPUT and OUTPUT");
        }
        const std::string& output = positional[1];
        // A "-" stands for a standard stream and not for a file, so there is nothing to compare.
        // For two real paths the check runs before any output is written, as replacing the input
        // would destroy the source picture.
        if (positional[0] != "-" && output != "-") {
            Tool::ForFile(positional[0], [&] { Files::RefuseOutputOverInput(positional[0], output); });
        }
        // options.codec holds a value even when --codec was not given, so the optional tells
        // OutputCodec whether the user really chose it. Without a choice, the codec follows from
        // the output name and the format.
        options.codec = OutputCodec(output, format,
                                    line.Has("--codec") ? std::optional<Codec>(options.codec) : std::nullopt);
        // This has to wait until the codec is settled: --preset belongs to HEVC and --speed to
        // AV1, and either codec may have come from the output's suffix alone.
        CheckCodecOptions(options.codec, line.Has("--preset"), line.Has("--speed"));
        // A static setting and not a property of one file, so it is assigned on each run, false
        // included, before the existence check and the write that follow.
        Files::AtomicFile::KeepExistingFiles(line.Has("--no-clobber"));
        // Tested before the input is taken up, so an output that is kept costs no reading or
        // coding.
        if (Files::KeptAsItIs(output,
                              [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); })) {
            return Tool::kExitSuccess;
        }
        // For standard input this object supplies both a path to read and a name for messages. It
        // has to outlive the encoding, which uses the two separately below.
        const Tool::InputPath input(positional[0], {".png", ".jpg", ".y4m"}, "a PNG, JPEG or Y4M picture",
                                    Tool::MaxInputBytes(line));
        EncodeSummary summary;
        // The inner lambda cannot return from the command, so this flag carries the outcome out of
        // it.
        bool kept = false;
        Tool::ForFile(
            input.Name(),
            [&] {
                // Caught inside ForFile's callback, so that keeping the existing file is not
                // treated as a failure of the input. Other exceptions pass through to ForFile.
                try {
                    summary = EncodeImageFile(input.Path(), output, options, input.Name());
                } catch (const Image::KeptExistingFile& existing) {
                    // Another writer put a file there since the check above: kept, as asked.
                    std::fprintf(stderr, "tessellix: %s\n", existing.what());
                    kept = true;
                }
            },
            input.Path());
        // No picture was written, so the summary still holds its initial values and must not be
        // printed.
        if (kept) {
            return Tool::kExitSuccess;
        }
        // Standard output carries the file itself.
        std::fprintf(output == "-" ? stderr : stdout, "%s: %ux%u %s, %d-bit %s%s, %llu bytes\n",
                     output == "-" ? "standard output" : System::QuotedName(output).c_str(), summary.width,
                     summary.height, LayoutText(summary).c_str(), summary.bitDepth, summary.chroma.c_str(),
                     (std::string(summary.alpha ? " with alpha" : "") +
                      (summary.gainMap ? " with an HDR gain map" : ""))
                         .c_str(),
                     static_cast<unsigned long long>(summary.fileSize));
        return Tool::kExitSuccess;
    });
}

}  // namespace Tessellix::Encode
