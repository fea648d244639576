#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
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
#include "App/Image/AtomicFile.h"
#include "App/Image/SameFile.h"
#include "App/Image/ScaleSource.h"
#include "App/System/Resources.h"
#include "App/Tool/BatchInputs.h"
#include "App/Tool/BatchRunner.h"
#include "App/Tool/CommandRunner.h"
#include "App/Tool/Commands.h"
#include "App/Tool/LimitOptions.h"
#include "App/Tool/ScaleOptions.h"
#include "App/Tool/StandardInput.h"

namespace Tessellix::Tool {
namespace {

const char* const kDecodeHelp =
    "Usage: tessellix decode [options] INPUT.heic OUTPUT.{png,jpg,jpeg,y4m}\n"
    "       tessellix decode -o DIR -f png|jpg|y4m [options] INPUT...\n"
    "\n"
    "Decodes the primary image of HEIF files (or the image chosen below). The output format\n"
    "follows the output's suffix, or --format: PNG (8-bit RGB, 16-bit for deeper\n"
    "pictures, with the alpha channel when the image has one), JPEG, or Y4M (the decoded planes\n"
    "as coded). JPEG and Y4M cannot hold alpha; it is left out. Outputs appear complete or not\n"
    "at all, and an output that is the input is refused. INPUT - reads standard input, OUTPUT -\n"
    "writes standard output (with --format). A batch (-o) creates DIR, names each output after\n"
    "its input (NAME-2, NAME-3, ... where two inputs share a name), goes on past a failing input,\n"
    "shows its progress on a terminal and ends with a summary.\n"
    "\n"
    "Options:\n"
    "  --quality N       JPEG quality, 1 to 100 (default 90)\n"
    "  --png-level N     PNG compression, zlib level 0 to 9 (default 1: fast; 9: smallest)\n"
    "  --no-transform    write the picture as coded, without clap, irot and imir\n"
    "                    (the EXIF orientation is then kept; otherwise it is set to 1\n"
    "                    where irot/imir turned the picture)\n"
    "  --strip           write no EXIF and no XMP metadata\n"
    "  --strip-icc       write no ICC profile\n"
    "  --item ID         decode the image item ID instead of the primary image\n"
    "  --all             decode every top-level image, as OUTPUT-1.png, OUTPUT-2.png, ... in file order\n"
    "  --thumbnail       decode the image's thumbnail\n"
    "  --aux KIND        decode the image's auxiliary image as a grey picture: alpha, depth,\n"
    "                    gainmap, or the auxiliary type's URN\n"
    "  -o, --output-dir DIR  decode every INPUT into DIR (created when missing)\n"
    "  -f, --format F    output format: png, jpg or y4m (a batch and standard output need it)\n"
    "  -n, --no-clobber  keep outputs that exist already (and say so)\n"
    "  -r, --recursive   walk folders given as INPUT for .heic, .heif and .hif files\n"
    "  -q, --quiet       print only errors: no progress, no notes, no summary\n"
    "  -j, --jobs N      images decoded at once in a batch (default: the CPUs this process may\n"
    "                    use, fewer when the largest pictures would not fit in free memory)\n"
    "  -v, --verbose     call stacks and library log lines with a failure\n"
    "  -h, --help        show this help\n";

// Where a line for the user goes: the batch's reporter, or standard error.
using Note = std::function<void(const std::string&)>;

void SayOnStandardError(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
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
              OutputFormat format, const WriteOptions& writeOptions, const Note& note) {
    for (const std::string& warning : image.metadata.warnings) {
        note("tessellix: " + input + ": " + warning);
    }
    if (LosesAlpha(image, format)) {
        // Said once for the whole run: a batch of photos with alpha would repeat it for each.
        static std::once_flag said;
        std::call_once(said, [&] {
            note("tessellix: " + input + ": " + (format == OutputFormat::Jpeg ? "JPEG" : "Y4M") +
                 " cannot hold an alpha channel; it is left out");
        });
    }
    WriteOptions options = writeOptions;
    options.warn = note;
    WriteDecodedImage(image, output, format, options);
}

// Decodes with `decode` and writes the image; a PNG or JPEG of a grid is written while its tiles are
// still being decoded.
void DecodeAndWriteOne(const std::function<DecodedImage(const WriteWhileDecoding&)>& decode,
                       const std::string& input, const std::string& output, OutputFormat format,
                       const WriteOptions& writeOptions, const Note& note) {
    WriteWhileDecoding early;
    if (format != OutputFormat::Y4m && !writeOptions.scale.Given()) {
        early = [&](const DecodedImage& image, const Image::SampleWait& wait) {
            WriteOptions options = writeOptions;
            options.decoding = wait;
            WriteOne(image, input, output, format, options, note);
        };
    }
    const DecodedImage image = decode(early);
    if (!image.writtenWhileDecoding) {
        WriteOne(image, input, output, format, writeOptions, note);
    }
}

// A scaled output decodes the image's thumbnail instead when that is large enough.
void WriteScaledOne(const Heif::HeifFile& file, Heif::ItemId image, const std::string& input,
                    const std::string& output, OutputFormat format, const DecodeOptions& decodeOptions,
                    const WriteOptions& writeOptions, const Note& note) {
    const Image::ScaleSource source =
        Image::ImageForScaledOutput(file, image, writeOptions.scale, writeOptions.applyTransforms);
    DecodeOptions options = decodeOptions;
    options.item = source.item;
    WriteOptions scaled = writeOptions;
    scaled.scale = source.request;
    WriteOne(DecodeHeifImage(file, options), input, output, format, scaled, note);
}

// Decodes `given` into `output` (with `all`, every top-level image into OUTPUT-1, OUTPUT-2, ...).
// False when --no-clobber kept every output as it was.
bool DecodeOne(const std::string& given, const std::string& output, OutputFormat format,
               const DecodeOptions& decodeOptions, const WriteOptions& writeOptions, bool all,
               const Note& note) {
    if (!all && KeptAsItIs(output, note)) {
        return false;
    }
    if (!all && given != "-" && output != "-") {
        ForFile(given, [&] { Image::RefuseOutputOverInput(given, output); });
    }
    const InputPath input(given);
    bool wrote = false;
    ForFile(
        input.Name(),
        [&] {
            wrote = true;
            if (!all && (!writeOptions.scale.Given() || decodeOptions.thumbnail ||
                         !decodeOptions.auxiliary.empty())) {
                DecodeAndWriteOne(
                    [&](const WriteWhileDecoding& early) {
                        return DecodeHeifFile(input.Path(), decodeOptions, early);
                    },
                    input.Name(), output, format, writeOptions, note);
                return;
            }
            const Heif::HeifFile file(input.Path(), decodeOptions.limits);
            if (!all) {
                const Heif::ItemId image = decodeOptions.item.value_or(file.Model().primaryId);
                WriteScaledOne(file, image, input.Name(), output, format, decodeOptions, writeOptions, note);
                return;
            }
            wrote = false;
            const std::vector<Heif::ItemId> images = Heif::TopLevelImages(file);
            for (std::size_t i = 0; i < images.size() && given != "-"; ++i) {
                Image::RefuseOutputOverInput(given, NumberedPath(output, i + 1));
            }
            for (std::size_t i = 0; i < images.size(); ++i) {
                if (KeptAsItIs(NumberedPath(output, i + 1), note)) {
                    continue;
                }
                wrote = true;
                if (writeOptions.scale.Given()) {
                    WriteScaledOne(file, images[i], input.Name(), NumberedPath(output, i + 1), format,
                                   decodeOptions, writeOptions, note);
                    continue;
                }
                DecodeOptions options = decodeOptions;
                options.item = images[i];
                DecodeAndWriteOne(
                    [&](const WriteWhileDecoding& early) { return DecodeHeifImage(file, options, early); },
                    input.Name(), NumberedPath(output, i + 1), format, writeOptions, note);
            }
        },
        input.Path());
    return wrote;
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

    Image::AtomicFile::KeepExistingFiles(line.Has("--no-clobber"));
    const std::optional<OutputFormat> named = OutputFormatNamed(line.Value("--format", ""));
    if (line.Has("--format") && !named) {
        throw UsageError("--format takes png, jpg or y4m, not '" + line.Value("--format", "") + "'");
    }

    if (!line.Has("--output-dir")) {
        if (line.Positional().size() != 2) {
            throw UsageError("decode takes INPUT and OUTPUT (or --output-dir for a batch)");
        }
        const std::string& output = line.Positional()[1];
        const std::optional<OutputFormat> format = named ? named : OutputFormatOfPath(output);
        if (!format) {
            throw UsageError(output == "-" ? "writing to standard output needs --format png, jpg or y4m"
                                           : "the output " + output +
                                                 " has no known suffix (.png, .jpg, .jpeg, .y4m); "
                                                 "give --format");
        }
        const Note note = line.Has("--quiet") ? Note([](const std::string&) {}) : Note(SayOnStandardError);
        if (all && output == "-") {
            throw UsageError("--all writes several files; it cannot write to standard output");
        }
        DecodeOne(line.Positional()[0], output, *format, decodeOptions, writeOptions, all, note);
        return kExitSuccess;
    }

    if (!named) {
        throw UsageError("a batch needs --format png, jpg or y4m");
    }
    const OutputFormat format = *named;
    if (line.Positional().empty()) {
        throw UsageError("a batch needs at least one INPUT");
    }
    for (const std::string& input : line.Positional()) {
        if (input == "-") {
            throw UsageError("standard input (-) cannot be part of a batch");
        }
    }
    const std::vector<BatchItem> items =
        PlanBatch(line.Positional(), line.Has("--recursive"), SuffixOf(format));
    std::vector<std::string> inputs;
    for (const BatchItem& item : items) {
        inputs.push_back(item.input);
    }
    if (inputs.empty()) {
        std::string folders;
        for (const std::string& input : line.Positional()) {
            folders += (folders.empty() ? "" : ", ") + input;
        }
        throw std::runtime_error(folders + ": no HEIF files (.heic, .heif, .hif) in " +
                                 (line.Positional().size() == 1 ? "it" : "them"));
    }
    const unsigned jobs = line.Has("--jobs") ? static_cast<unsigned>(line.Number("--jobs", cpus, 1, 4096))
                                             : DefaultJobs(inputs, format, decodeOptions, cpus);
    const std::filesystem::path directory = line.Value("--output-dir", ".");
    // Said once, before anything is decoded, rather than once for every image.
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (!std::filesystem::is_directory(directory)) {
        throw std::runtime_error("the output folder " + directory.string() + " cannot be created" +
                                 (error ? ": " + error.message() : ": it is not a folder"));
    }
    std::atomic<std::size_t> started{0};
    BatchOptions batch;
    batch.jobs = jobs;
    batch.quiet = line.Has("--quiet");
    batch.verb = "decoded";
    const BatchSummary summary = RunBatch(inputs, batch, [&](BatchJob& job) {
        const std::size_t index = static_cast<std::size_t>(&job.input - inputs.data());
        const std::filesystem::path output = directory / items[index].output;
        // The CPUs are shared between the pictures decoded at once.
        DecodeOptions pictureDecode = decodeOptions;
        WriteOptions pictureWrite = writeOptions;
        pictureDecode.threads = System::ThreadsPerPicture(cpus, jobs, inputs.size() - started++);
        pictureWrite.threads = pictureDecode.threads;
        if (output.has_parent_path() && output.parent_path() != directory) {
            std::error_code folderError;
            std::filesystem::create_directories(output.parent_path(), folderError);
        }
        job.kept = !DecodeOne(job.input, output.string(), format, pictureDecode, pictureWrite, all, job.note);
    });
    return summary.failed == 0 ? kExitSuccess : kExitFailure;
}

}  // namespace

int RunDecodeCommand(const std::vector<std::string>& args) {
    CommandSpec spec{"decode",
                     kDecodeHelp + std::string("\nScaled output:\n") + kScaleOptionsHelp + LimitOptionsHelp(),
                     LimitOptionNames(),
                     {"--no-transform", "--strip", "--strip-icc", "--all", "--thumbnail"}};
    spec.valued.insert({"--quality", "--png-level", "--output-dir", "--format", "--jobs", "--item", "--aux"});
    spec.flags.insert({"--no-clobber", "--recursive", "--quiet"});
    const std::set<std::string> scale = ScaleOptionNames();
    spec.valued.insert(scale.begin(), scale.end());
    return RunCommand(spec, args, std::cout, std::cerr, Run);
}

}  // namespace Tessellix::Tool
