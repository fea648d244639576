#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <set>
#include <stdexcept>

#include "App/Decode/DecodeHeifFile.h"
#include "App/Decode/PeakMemory.h"
#include "App/Decode/WriteDecodedImage.h"
#include "App/Heif/HeifFile.h"
#include "App/Heif/HeifImage.h"
#include "App/Heif/HeifImageItems.h"
#include "App/Image/SameFile.h"
#include "App/Image/ScaleSource.h"
#include "App/System/Resources.h"
#include "App/Tool/BatchRunner.h"
#include "App/Tool/CommandRunner.h"
#include "App/Tool/Commands.h"
#include "App/Tool/LimitOptions.h"
#include "App/Tool/ScaleOptions.h"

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
    "  --png-level N     PNG compression, zlib level 0 to 9 (default 1: fast; 9: smallest)\n"
    "  --no-transform    write the picture as coded, without clap, irot and imir\n"
    "                    (the EXIF orientation is then kept; otherwise it is set to 1)\n"
    "  --strip           write no EXIF and no XMP metadata\n"
    "  --strip-icc       write no ICC profile\n"
    "  --item ID         decode the image item ID instead of the primary image\n"
    "  --all             decode every top-level image, as OUTPUT-1.png, OUTPUT-2.png, ... in file order\n"
    "  --thumbnail       decode the image's thumbnail\n"
    "  --aux KIND        decode the image's auxiliary image as a grey picture: alpha, depth,\n"
    "                    gainmap, or the auxiliary type's URN\n"
    "  --output-dir DIR  decode every INPUT into DIR, named after the input\n"
    "  --format F        output format of a batch: png, jpg or y4m\n"
    "  --jobs N          images decoded at once in a batch (default: the CPUs this process may\n"
    "                    use, fewer when the largest pictures would not fit in free memory)\n"
    "  -v, --verbose     call stacks and library log lines with a failure\n"
    "  -h, --help        show this help\n";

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

void WriteOne(const DecodedImage& image, const std::string& input, const std::string& output,
              OutputFormat format, const WriteOptions& writeOptions) {
    for (const std::string& warning : image.metadata.warnings) {
        std::fprintf(stderr, "tessellix: %s: %s\n", input.c_str(), warning.c_str());
    }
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

// A scaled output decodes the image's thumbnail instead when that is large enough.
void WriteScaledOne(const Heif::HeifFile& file, Heif::ItemId image, const std::string& input,
                    const std::string& output, OutputFormat format, const DecodeOptions& decodeOptions,
                    const WriteOptions& writeOptions) {
    const Image::ScaleSource source =
        Image::ImageForScaledOutput(file, image, writeOptions.scale, writeOptions.applyTransforms);
    DecodeOptions options = decodeOptions;
    options.item = source.item;
    WriteOptions scaled = writeOptions;
    scaled.scale = source.request;
    WriteOne(DecodeHeifImage(file, options), input, output, format, scaled);
}

// `all`: every top-level image, to OUTPUT-1, OUTPUT-2, ...
void DecodeOne(const std::string& input, const std::string& output, OutputFormat format,
               const DecodeOptions& decodeOptions, const WriteOptions& writeOptions, bool all) {
    if (!all) {
        Image::RefuseOutputOverInput(input, output);
        if (!writeOptions.scale.Given() || decodeOptions.thumbnail || !decodeOptions.auxiliary.empty()) {
            WriteOne(DecodeHeifFile(input, decodeOptions), input, output, format, writeOptions);
            return;
        }
        const Heif::HeifFile file(input, decodeOptions.limits);
        const Heif::ItemId image = decodeOptions.item.value_or(file.Model().primaryId);
        WriteScaledOne(file, image, input, output, format, decodeOptions, writeOptions);
        return;
    }
    const Heif::HeifFile file(input, decodeOptions.limits);
    const std::vector<Heif::ItemId> images = Heif::TopLevelImages(file);
    for (std::size_t i = 0; i < images.size(); ++i) {
        Image::RefuseOutputOverInput(input, NumberedPath(output, i + 1));
    }
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (writeOptions.scale.Given()) {
            WriteScaledOne(file, images[i], input, NumberedPath(output, i + 1), format, decodeOptions,
                           writeOptions);
            continue;
        }
        DecodeOptions options = decodeOptions;
        options.item = images[i];
        WriteOne(DecodeHeifImage(file, options), input, NumberedPath(output, i + 1), format, writeOptions);
    }
}

// One picture per CPU, as many as fit in free memory at the largest picture's estimated peak.
// Inputs that cannot be described are left to the batch to report.
unsigned DefaultJobs(const std::vector<std::string>& inputs, OutputFormat format,
                     const DecodeOptions& options, unsigned cpus) {
    if (inputs.size() <= 1) {
        return 1;
    }
    uint64_t largest = 0;
    for (const std::string& input : inputs) {
        if (input == "-") {
            continue;  // standard input can be read once only, by the decode itself
        }
        try {
            const Heif::HeifFile file(input, options.limits);
            largest = std::max(largest, EstimatePeakMemory(Heif::DescribePrimaryImage(file), format));
        } catch (const std::exception&) {
        }
    }
    const std::size_t wanted = std::min<std::size_t>(cpus, inputs.size());
    return static_cast<unsigned>(
        std::min<std::size_t>(wanted, System::PicturesThatFit(System::AvailableMemory(), largest)));
}

int Run(const CommandLine& line) {
    const unsigned cpus = System::AvailableCpus();
    DecodeOptions decodeOptions;
    decodeOptions.limits = ReadLimitOptions(line);
    if (line.Has("--item")) {
        decodeOptions.item = static_cast<Heif::ItemId>(line.Number("--item", 0, 0, UINT32_MAX));
    }
    decodeOptions.thumbnail = line.Has("--thumbnail");
    decodeOptions.auxiliary = line.Value("--aux", "");
    if (line.Has("--aux") && decodeOptions.auxiliary.empty()) {
        throw UsageError("--aux needs a kind: alpha, depth, gainmap or a URN");
    }
    const bool all = line.Has("--all");
    if (all && decodeOptions.item) {
        throw UsageError("--all and --item exclude each other");
    }
    WriteOptions writeOptions;
    writeOptions.quality = static_cast<int>(line.Number("--quality", 90, 1, 100));
    writeOptions.pngLevel = static_cast<int>(line.Number("--png-level", 1, 0, 9));
    writeOptions.applyTransforms = !line.Has("--no-transform");
    writeOptions.stripMetadata = line.Has("--strip");
    writeOptions.stripIcc = line.Has("--strip-icc");
    writeOptions.scale = ReadScaleOptions(line);

    if (!line.Has("--output-dir")) {
        if (line.Positional().size() != 2) {
            throw UsageError("decode takes INPUT and OUTPUT (or --output-dir for a batch)");
        }
        const std::string& output = line.Positional()[1];
        const std::optional<OutputFormat> format = OutputFormatOfPath(output);
        if (!format) {
            throw UsageError("the output " + output + " has no known suffix (.png, .jpg, .jpeg, .y4m)");
        }
        DecodeOne(line.Positional()[0], output, *format, decodeOptions, writeOptions, all);
        return 0;
    }

    const std::optional<OutputFormat> format = OutputFormatNamed(line.Value("--format", ""));
    if (!format) {
        throw UsageError("a batch needs --format png, jpg or y4m");
    }
    if (line.Positional().empty()) {
        throw UsageError("a batch needs at least one INPUT");
    }
    const unsigned jobs = line.Has("--jobs") ? static_cast<unsigned>(line.Number("--jobs", cpus, 1, 4096))
                                             : DefaultJobs(line.Positional(), *format, decodeOptions, cpus);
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
    std::atomic<std::size_t> started{0};
    const std::size_t failed = RunBatch(line.Positional(), jobs, [&](const std::string& input) {
        // The CPUs are shared between the pictures decoded at once.
        DecodeOptions pictureDecode = decodeOptions;
        WriteOptions pictureWrite = writeOptions;
        pictureDecode.threads = System::ThreadsPerPicture(cpus, jobs, line.Positional().size() - started++);
        pictureWrite.threads = pictureDecode.threads;
        DecodeOne(input, directory + "/" + BaseName(input) + SuffixOf(*format), *format, pictureDecode,
                  pictureWrite, all);
    });
    if (failed != 0) {
        std::fprintf(stderr, "tessellix: %zu of %zu images failed\n", failed, line.Positional().size());
    }
    return failed == 0 ? 0 : 1;
}

}  // namespace

int RunDecodeCommand(const std::vector<std::string>& args) {
    CommandSpec spec{"decode",
                     kDecodeHelp + std::string("\nScaled output:\n") + kScaleOptionsHelp + LimitOptionsHelp(),
                     LimitOptionNames(),
                     {"--no-transform", "--strip", "--strip-icc", "--all", "--thumbnail"}};
    spec.valued.insert({"--quality", "--png-level", "--output-dir", "--format", "--jobs", "--item", "--aux"});
    const std::set<std::string> scale = ScaleOptionNames();
    spec.valued.insert(scale.begin(), scale.end());
    return RunCommand(spec, args, std::cout, std::cerr, Run);
}

}  // namespace Tessellix::Tool
