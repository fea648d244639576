#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "App/Decode/DecodeHeifFile.h"
#include "App/Decode/WriteDecodedImage.h"
#include "App/Heif/HeifFile.h"
#include "App/Heif/HeifImageItems.h"
#include "App/Image/SameFile.h"
#include "App/Tool/BatchRunner.h"
#include "App/Tool/CommandLine.h"
#include "App/Tool/Commands.h"

namespace Tessellix::Tool {
namespace {

const char* const kDecodeHelp =
    "Usage: tessellix decode INPUT.heic OUTPUT.{png,jpg,jpeg,y4m} [options]\n"
    "       tessellix decode --output-dir DIR --format png|jpg|y4m [--jobs N] [options] INPUT...\n"
    "\n"
    "Decodes the primary image of HEIF files (or the image chosen below). The output format\n"
    "follows the output's suffix (or --format in a batch): PNG (8-bit RGB, 16-bit for deeper\n"
    "pictures, with the alpha channel when the image has one), JPEG, or Y4M (the decoded planes\n"
    "as coded). JPEG and Y4M cannot hold alpha; it is left out. Outputs appear complete or not\n"
    "at all.\n"
    "\n"
    "Options:\n"
    "  --quality N       JPEG quality, 1 to 100 (default 90)\n"
    "  --no-transform    write the picture as coded, without clap, irot and imir\n"
    "  --max-pixels N    refuse pictures above N pixels (default 1073741824)\n"
    "  --output-dir DIR  decode every INPUT into DIR, named after the input\n"
    "  --format F        output format of a batch: png, jpg or y4m\n"
    "  --jobs N          images decoded at once in a batch (default: number of cores)\n"
    "  --item ID         decode the image item ID instead of the primary image\n"
    "  --all             decode every top-level image, as OUTPUT-1.png, OUTPUT-2.png, ... in file order\n"
    "  --thumbnail       decode the image's thumbnail\n"
    "  --aux KIND        decode the image's auxiliary image as a grey picture: alpha, depth,\n"
    "                    gainmap, or the auxiliary type's URN\n"
    "  --help            show this help\n";

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// OUTPUT.png -> OUTPUT-N.png
std::string NumberedPath(const std::string& path, std::size_t number) {
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of('/');
    const bool hasSuffix = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::string stem = hasSuffix ? path.substr(0, dot) : path;
    return stem + "-" + std::to_string(number) + (hasSuffix ? path.substr(dot) : "");
}

struct ImageChoice {
    DecodeOptions decode;
    bool all = false;
};

void WriteOne(const DecodedImage& image, const std::string& input, const std::string& output,
              OutputFormat format, const WriteOptions& writeOptions) {
    if (LosesAlpha(image, format)) {
        // Said once for the whole run: a batch of photos with alpha would repeat it for each.
        static std::once_flag said;
        std::call_once(said, [&] {
            std::fprintf(stderr, "tessellix: %s: %s cannot hold an alpha channel; it is left out\n",
                         input.c_str(), format == OutputFormat::Jpeg ? "JPEG" : "Y4M");
        });
    }
    WriteDecodedImage(image, output, format, writeOptions);
}

void DecodeOne(const std::string& input, const std::string& output, OutputFormat format,
               const ImageChoice& choice, const WriteOptions& writeOptions) {
    if (!choice.all) {
        Image::RefuseOutputOverInput(input, output);
        WriteOne(DecodeHeifFile(input, choice.decode), input, output, format, writeOptions);
        return;
    }
    Heif::HeifLimits limits;
    limits.maxPixels = choice.decode.maxPixels;
    const Heif::HeifFile file(input, limits);
    const std::vector<Heif::ItemId> images = Heif::TopLevelImages(file);
    for (std::size_t i = 0; i < images.size(); ++i) {
        Image::RefuseOutputOverInput(input, NumberedPath(output, i + 1));
    }
    for (std::size_t i = 0; i < images.size(); ++i) {
        DecodeOptions options = choice.decode;
        options.item = images[i];
        WriteOne(DecodeHeifImage(file, options), input, NumberedPath(output, i + 1), format, writeOptions);
    }
}

int Run(const CommandLine& line) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    ImageChoice choice;
    DecodeOptions& decodeOptions = choice.decode;
    decodeOptions.maxPixels = line.Number("--max-pixels", decodeOptions.maxPixels, 1, UINT64_MAX / 2);
    if (line.Has("--item")) {
        decodeOptions.item = static_cast<Heif::ItemId>(line.Number("--item", 0, 0, UINT32_MAX));
    }
    decodeOptions.thumbnail = line.Has("--thumbnail");
    decodeOptions.auxiliary = line.Value("--aux", "");
    if (line.Has("--aux") && decodeOptions.auxiliary.empty()) {
        throw UsageError("--aux needs a kind: alpha, depth, gainmap or a URN");
    }
    choice.all = line.Has("--all");
    if (choice.all && decodeOptions.item) {
        throw UsageError("--all and --item exclude each other");
    }
    WriteOptions writeOptions;
    writeOptions.quality = static_cast<int>(line.Number("--quality", 90, 1, 100));
    writeOptions.applyTransforms = !line.Has("--no-transform");

    if (!line.Has("--output-dir")) {
        if (line.Positional().size() != 2) {
            throw UsageError("decode takes INPUT and OUTPUT (or --output-dir for a batch)");
        }
        const std::string& output = line.Positional()[1];
        const std::optional<OutputFormat> format = OutputFormatOfPath(output);
        if (!format) {
            throw UsageError("the output " + output + " has no known suffix (.png, .jpg, .jpeg, .y4m)");
        }
        DecodeOne(line.Positional()[0], output, *format, choice, writeOptions);
        return 0;
    }

    const std::optional<OutputFormat> format = OutputFormatNamed(line.Value("--format", ""));
    if (!format) {
        throw UsageError("a batch needs --format png, jpg or y4m");
    }
    if (line.Positional().empty()) {
        throw UsageError("a batch needs at least one INPUT");
    }
    const unsigned jobs = static_cast<unsigned>(line.Number("--jobs", cores, 1, 4096));
    // The cores are shared between the images decoded at once.
    decodeOptions.threads = std::max(1u, cores / jobs);
    writeOptions.threads = decodeOptions.threads;
    const std::string directory = line.Value("--output-dir", ".");
    // Said once, before anything is decoded, rather than once for every image.
    std::error_code error;
    if (!std::filesystem::is_directory(directory, error)) {
        throw std::runtime_error("the output folder " + directory + " does not exist or is not a folder");
    }
    // Two inputs of the same name would race for one output file.
    std::set<std::string> outputs;
    for (const std::string& input : line.Positional()) {
        if (!outputs.insert(BaseName(input)).second) {
            throw UsageError("two inputs would both be written to " + directory + "/" + BaseName(input) +
                             SuffixOf(*format));
        }
    }
    const std::size_t failed = RunBatch(line.Positional(), jobs, [&](const std::string& input) {
        DecodeOne(input, directory + "/" + BaseName(input) + SuffixOf(*format), *format, choice,
                  writeOptions);
    });
    if (failed != 0) {
        std::fprintf(stderr, "tessellix: %zu of %zu images failed\n", failed, line.Positional().size());
    }
    return failed == 0 ? 0 : 1;
}

}  // namespace

int RunDecodeCommand(const std::vector<std::string>& args) {
    try {
        const CommandLine line(
            args, {"--quality", "--max-pixels", "--output-dir", "--format", "--jobs", "--item", "--aux"},
            {"--no-transform", "--help", "--all", "--thumbnail"});
        if (line.Has("--help")) {
            std::fputs(kDecodeHelp, stdout);
            return 0;
        }
        return Run(line);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "tessellix decode: %s (see tessellix decode --help)\n", error.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tessellix: %s\n", error.what());
        return 1;
    }
}

}  // namespace Tessellix::Tool
