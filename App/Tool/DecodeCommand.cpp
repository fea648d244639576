#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "App/Decode/DecodeHeifFile.h"
#include "App/Decode/PeakMemory.h"
#include "App/Decode/WriteDecodedImage.h"
#include "App/Heif/HeifFile.h"
#include "App/Heif/HeifImage.h"
#include "App/Image/SameFile.h"
#include "App/System/Resources.h"
#include "App/Tool/BatchRunner.h"
#include "App/Tool/CommandLine.h"
#include "App/Tool/Commands.h"
#include "App/Tool/LimitOptions.h"
#include "App/Tool/ScaleOptions.h"

namespace Tessellix::Tool {
namespace {

const char* const kDecodeHelp =
    "Usage: tessellix decode INPUT.heic OUTPUT.{png,jpg,jpeg,y4m} [options]\n"
    "       tessellix decode --output-dir DIR --format png|jpg|y4m [--jobs N] [options] INPUT...\n"
    "\n"
    "Decodes the primary image of HEIF files. The output format follows the output's suffix\n"
    "(or --format in a batch): PNG (8-bit RGB, 16-bit for deeper pictures), JPEG, or Y4M (the\n"
    "decoded planes as coded). Outputs appear complete or not at all.\n"
    "\n"
    "Options:\n"
    "  --quality N       JPEG quality, 1 to 100 (default 90)\n"
    "  --no-transform    write the picture as coded, without clap, irot and imir\n"
    "                    (the EXIF orientation is then kept; otherwise it is set to 1)\n"
    "  --strip           write no EXIF and no XMP metadata\n"
    "  --strip-icc       write no ICC profile\n"
    "  --output-dir DIR  decode every INPUT into DIR, named after the input\n"
    "  --format F        output format of a batch: png, jpg or y4m\n"
    "  --jobs N          images decoded at once in a batch (default: the CPUs this process may\n"
    "                    use, fewer when the largest pictures would not fit in free memory)\n"
    "  --help            show this help\n";

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

void DecodeOne(const std::string& input, const std::string& output, OutputFormat format,
               const DecodeOptions& decodeOptions, const WriteOptions& writeOptions) {
    Image::RefuseOutputOverInput(input, output);
    const DecodedImage image = DecodeHeifFile(input, decodeOptions);
    for (const std::string& warning : image.metadata.warnings) {
        std::fprintf(stderr, "tessellix: %s: %s\n", input.c_str(), warning.c_str());
    }
    WriteDecodedImage(image, output, format, writeOptions);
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
    WriteOptions writeOptions;
    writeOptions.quality = static_cast<int>(line.Number("--quality", 90, 1, 100));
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
        DecodeOne(line.Positional()[0], output, *format, decodeOptions, writeOptions);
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
                  pictureWrite);
    });
    if (failed != 0) {
        std::fprintf(stderr, "tessellix: %zu of %zu images failed\n", failed, line.Positional().size());
    }
    return failed == 0 ? 0 : 1;
}

}  // namespace

int RunDecodeCommand(const std::vector<std::string>& args) {
    try {
        std::set<std::string> valued = LimitOptionNames();
        valued.insert({"--quality", "--output-dir", "--format", "--jobs"});
        const std::set<std::string> scale = ScaleOptionNames();
        valued.insert(scale.begin(), scale.end());
        const CommandLine line(args, valued, {"--no-transform", "--strip", "--strip-icc", "--help"});
        if (line.Has("--help")) {
            std::fputs(kDecodeHelp, stdout);
            std::fputs("\nScaled output:\n", stdout);
            std::fputs(kScaleOptionsHelp, stdout);
            std::fputs(LimitOptionsHelp().c_str(), stdout);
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
