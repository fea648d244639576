/*
 * Decodes HEIF pictures to PNG, JPEG or Y4M, one file or a batch. RunDecodeCommand builds the
 * option sets and RunCommand calls Run, which calls RunDecodes with an empty preset. RunDecodes
 * turns the line into a decode request and a write request, then either calls DecodeOne once or
 * plans a batch whose jobs call it, possibly at the same time. The jobs copy both requests before
 * changing them; what they change in common is the count of started pictures and the flag that
 * lets the alpha note through once.
 */
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <set>
#include <stdexcept>

#include "App/Api/Decoder.h"
#include "App/Files/AtomicFile.h"
#include "App/Files/KeptOutput.h"
#include "App/Files/SameFile.h"
#include "App/System/Failure.h"
#include "App/System/QuotedName.h"
#include "App/System/Resources.h"
#include "App/Tool/BatchInputs.h"
#include "App/Tool/BatchRunner.h"
#include "App/Tool/CommandRunner.h"
#include "App/Tool/Commands.h"
#include "App/Tool/DecodeRuns.h"
#include "App/Tool/LimitOptions.h"
#include "App/Tool/ScaleOptions.h"

namespace Tessellix::Tool {
namespace {

// RunDecodeCommand appends the scaling and limit sections to this text. The defaults of 90 for
// quality and 1 for the PNG level are repeated as fallbacks in RunDecodes and have to change
// together with it.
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
    "  --sdr             write the SDR picture alone: no gain map in a JPEG\n"
    "  --hdr             render the HDR gain map into the picture, in BT.2100 PQ with SDR white at\n"
    "                    203 cd/m2: PNG 16-bit with cICP; Y4M narrow-range Y'CbCr (BT.2020 matrix,\n"
    "                    the photo's chroma; Y4M has no colour tags: the primaries are the PNG's\n"
    "                    cICP ones, Display P3 for iPhones); by default a JPEG of a photo with a gain\n"
    "                    map is an Ultra HDR JPEG and a PNG or Y4M is SDR\n"
    "  --depth 10|12     with --hdr and Y4M: bits per sample (default 10)\n"
    "  --headroom X      with --hdr: the display's headroom, the ratio of its peak white to SDR\n"
    "                    white, above 1 (default: the photo's own)\n"
    "  -o, --output-dir DIR  decode every INPUT into DIR (created when missing)\n"
    "  -f, --format F    output format: png, jpg or y4m (a batch and standard output need it)\n"
    "  -n, --no-clobber  keep outputs that exist already (and say so)\n"
    "  -r, --recursive   walk folders given as INPUT for .heic, .heif, .hif and .avif files\n"
    "  -q, --quiet       print only errors: no progress, no notes, no summary\n"
    "  -j, --jobs N      images decoded at once in a batch (default: the CPUs this process may\n"
    "                    use, fewer when the largest pictures would not fit in free memory)\n"
    "  -v, --verbose     call stacks and library log lines with a failure\n"
    "  -h, --help        show this help\n";

// Where a line for the user goes: the batch's reporter, or standard error.
using Note = std::function<void(const std::string&)>;

// Notes stay off standard output because that may be carrying the picture itself (OUTPUT -).
void SayOnStandardError(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
}

// OUTPUT.png -> OUTPUT-N.png
std::string NumberedPath(const std::string& path, std::size_t number) {
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of('/');
    // A dot in a folder's name is no suffix: "a.b/pic" becomes "a.b/pic-1". After a slash, neither
    // is a dot that starts the file name: in "out/.png" the slash is at 3 and the dot at 4, 4 > 4
    // is false, and the result is "out/.png-1".
    const bool hasSuffix = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::string stem = hasSuffix ? path.substr(0, dot) : path;
    return stem + "-" + std::to_string(number) + (hasSuffix ? path.substr(dot) : "");
}

// The decode API's failure as the tool's own: its one line, and its details for --verbose.
void ThroughApi(const std::function<void()>& work) {
    try {
        work();
    } catch (const Api::Error& error) {
        throw System::FileFailure::Told(error.what(), error.Details());
    }
}

// The option reader fills Heif's struct while the decode API takes its own. A limit added to both
// has to be copied here too, or its option has no effect on decoding.
Api::Limits ApiLimits(const Heif::HeifLimits& limits) {
    Api::Limits api;
    api.maxPixels = limits.maxPixels;
    api.maxTilesPerGrid = limits.maxTilesPerGrid;
    api.maxItems = limits.maxItems;
    api.maxMetadataBytes = limits.maxMetadataBytes;
    api.maxAssociationsPerItem = limits.maxAssociationsPerItem;
    api.maxBoxDepth = limits.maxBoxDepth;
    api.maxInputBytes = limits.maxInputBytes;
    return api;
}

// A path, or "-": standard input, held in memory.
Api::File OpenInput(const std::string& given, const Api::Limits& limits) {
    if (given != "-") {
        return Api::File::Open(given, limits);
    }
    return Api::File::OpenDescriptor(STDIN_FILENO, "standard input", limits);
}

// Decodes `given` into `output` (with `all`, every top-level image into OUTPUT-1, OUTPUT-2, ...).
// False when --no-clobber kept every output as it was.
bool DecodeOne(const std::string& given, const std::string& output, const Api::Limits& limits,
               const Api::DecodeRequest& request, const Api::WriteRequest& write, bool all) {
    // Asked before the input is opened, so a kept output costs no reading. With `all`, OUTPUT
    // itself is not written, only its numbered names, so the question is left to file.Write, which
    // receives keepExisting for each of them.
    if (!all && Files::KeptAsItIs(output, write.keepExisting, write.warn)) {
        return false;
    }
    // Standard input and output have no path to compare. Under --all the check has to wait until
    // the file is open, because the number of output names depends on its images.
    if (!all && given != "-" && output != "-") {
        ForFile(given, [&] { Files::RefuseOutputOverInput(given, output); });
    }
    bool wrote = false;
    ThroughApi([&] {
        const Api::File file = OpenInput(given, limits);
        if (!all) {
            wrote = file.Write(request, output, write);
            return;
        }
        const std::vector<uint32_t> images = file.ImageIds();
        // A pass of its own ahead of the writing: if the third numbered name were the input, a
        // check inside the writing loop would come after two files had been written.
        for (std::size_t i = 0; i < images.size() && given != "-"; ++i) {
            ForFile(given, [&] { Files::RefuseOutputOverInput(given, NumberedPath(output, i + 1)); });
        }
        for (std::size_t i = 0; i < images.size(); ++i) {
            Api::DecodeRequest image = request;
            image.item = images[i];
            // The call stands to the left of || so that it runs for each image; with `wrote`
            // first, the images after the first one written would be skipped. The result is true
            // when at least one image was written.
            wrote = file.Write(image, NumberedPath(output, i + 1), write) || wrote;
        }
    });
    return wrote;
}

// One picture per CPU, as many as fit in free memory at the largest picture's estimated peak.
// Inputs that cannot be described are left to the batch to report.
unsigned DefaultJobs(const std::vector<std::string>& inputs, Api::OutputFormat format,
                     const Api::Limits& limits, unsigned cpus) {
    if (inputs.size() <= 1) {
        return 1;
    }
    uint64_t largest = 0;
    for (const std::string& input : inputs) {
        // A pipe (a FIFO among the inputs) can be read once only, by the decode itself, and opening
        // one waits for its writer: only regular files are looked at.
        std::error_code error;
        // The overload with an error_code answers false for a missing path instead of throwing, so
        // the batch gets to report it.
        if (input == "-" || !std::filesystem::is_regular_file(input, error)) {
            continue;
        }
        try {
            // Its boxes alone: the batch reads each file whole once, to decode it.
            largest = std::max(largest, Api::File::OpenHead(input, limits).PeakMemory(format));
        } catch (const std::exception&) {
        }
    }
    // With 8 CPUs and 3 inputs, `wanted` is 3; if PicturesThatFit answers 2, two jobs run.
    // `largest` is still 0 when no input could be examined, so PicturesThatFit has to cope with
    // that value.
    const std::size_t wanted = std::min<std::size_t>(cpus, inputs.size());
    return static_cast<unsigned>(
        std::min<std::size_t>(wanted, System::PicturesThatFit(System::AvailableMemory(), largest)));
}

// --headroom X: a ratio above 1 and at most 10000 / 203 (PQ's peak over SDR white).
double ReadHeadroom(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so comparing `end` refuses "4x". The test
    // is !(value > 1.0) because strtod also reads "nan", and a NaN would slip past value <= 1.0.
    // The upper bound is about 49.26: 49.2 passes, 49.3 does not.
    if (text.empty() || end != text.c_str() + text.size() || !(value > 1.0) || value > 10000.0 / 203) {
        throw UsageError("--headroom takes a ratio above 1 and at most 49 (4 is two stops), not '" + text +
                         "'");
    }
    return value;
}

// Apart from the other option checks because it needs the final format, which for a lone output
// may come from its suffix. RunDecodes has already refused --depth without --hdr, so only the
// format is left to test.
void CheckHdrFormat(const CommandLine& line, Api::OutputFormat format) {
    if (line.Has("--hdr") && format == Api::OutputFormat::Jpeg) {
        throw UsageError(
            "--hdr writes PNG or Y4M (a JPEG keeps the gain map as an Ultra HDR JPEG without it)");
    }
    if (line.Has("--depth") && format != Api::OutputFormat::Y4m) {
        throw UsageError("--depth goes with --hdr and Y4M output");
    }
}

// What a run writes, said through `note`; JPEG and Y4M losing alpha is said once for the whole run,
// as a batch of photos with alpha would repeat it for each.
Api::WriteRequest WriteRequestFor(const Api::WriteRequest& options, Api::OutputFormat format,
                                  const Note& note, const DecodePreset& preset, const std::string& input) {
    Api::WriteRequest write = options;
    if (preset.pngText) {
        write.pngText = preset.pngText(input);
    }
    write.format = format;
    write.warn = note;
    write.alphaLeftOut = [note](const std::string& line) {
        // Static, so the one flag serves the lambdas of all requests made here, and call_once lets
        // a single caller through even when jobs run on several threads. The line goes to the note
        // of whichever picture came first. `note` is captured by value because the lambda outlives
        // this function inside the returned request.
        static std::once_flag said;
        std::call_once(said, [&] { note(line); });
    };
    return write;
}

}  // namespace

// Options are checked before the output folder is created, so a wrong line leaves no folder
// behind. Where the preset fixes the scale or the format, the matching options are not consulted,
// and a command built on this need not list them in its spec.
int RunDecodes(const CommandLine& line, const DecodePreset& preset) {
    Api::ShowLibraryLog(line.Verbose());
    const unsigned cpus = System::AvailableCpus();
    const Api::Limits limits = ApiLimits(ReadLimitOptions(line));
    Api::DecodeRequest request;
    // Tested with Has because 0 is within the accepted range: Number's fallback alone could not
    // tell "--item 0" from no --item.
    if (line.Has("--item")) {
        request.item = static_cast<uint32_t>(line.Number("--item", 0, 0, UINT32_MAX));
    }
    request.thumbnail = line.Has("--thumbnail");
    request.auxiliary = line.Value("--aux", "");
    if (line.Has("--aux") && request.auxiliary.empty()) {
        throw UsageError("--aux needs a kind: alpha, depth, gainmap or a URN");
    }
    const bool all = line.Has("--all");
    if (all && request.item) {
        throw UsageError("--all and --item exclude each other");
    }
    Api::WriteRequest writeOptions;
    writeOptions.quality = static_cast<int>(line.Number("--quality", 90, 1, 100));
    writeOptions.pngLevel = static_cast<int>(line.Number("--png-level", 1, 0, 9));
    request.applyTransforms = !line.Has("--no-transform");
    writeOptions.strip = line.Has("--strip");
    writeOptions.stripIcc = line.Has("--strip-icc");
    if (line.Has("--sdr") && line.Has("--hdr")) {
        throw UsageError("--sdr and --hdr exclude each other");
    }
    writeOptions.gainMap = line.Has("--hdr")   ? Api::GainMapOutput::Hdr
                           : line.Has("--sdr") ? Api::GainMapOutput::Sdr
                                               : Api::GainMapOutput::Keep;
    if (line.Has("--hdr") && line.Has("--aux")) {
        // Else the grey auxiliary picture would be written as asked for HDR, without a word.
        throw UsageError("--hdr renders an image's gain map; --aux decodes an auxiliary image alone");
    }
    if (line.Has("--headroom")) {
        if (!line.Has("--hdr")) {
            throw UsageError("--headroom goes with --hdr");
        }
        writeOptions.headroom = ReadHeadroom(line.Value("--headroom", ""));
    }
    if (line.Has("--depth")) {
        if (!line.Has("--hdr")) {
            throw UsageError("--depth goes with --hdr and Y4M output");
        }
        const std::string depth = line.Value("--depth", "");
        // Compared as text, so "010" and "+10" are refused and the stoi below cannot fail.
        if (depth != "10" && depth != "12") {
            throw UsageError("option --depth takes 10 or 12, not '" + depth + "'");
        }
        writeOptions.hdrBits = std::stoi(depth);
    }
    const Pixels::ScaleRequest scale = preset.scale ? *preset.scale : ReadScaleOptions(line);
    request.width = scale.width;
    request.height = scale.height;
    request.exactSize = scale.exact;
    request.shrinkOnly = preset.shrinkOnly;
    request.preview = preset.preview;

    // The switch is the process's too: a file that appears while the picture is decoded is kept as well.
    writeOptions.keepExisting = line.Has("--no-clobber");
    Files::AtomicFile::KeepExistingFiles(writeOptions.keepExisting);
    // The format chosen outright, by preset or option. A lone output may still fall back to its
    // suffix when this is empty; a batch may not, having no output name to go by.
    const std::optional<Api::OutputFormat> named =
        preset.format ? preset.format : Api::OutputFormatNamed(line.Value("--format", ""));
    if (!preset.format && line.Has("--format") && !named) {
        throw UsageError("--format takes png, jpg or y4m, not '" + line.Value("--format", "") + "'");
    }

    // A lone file's failure leaves DecodeOne as an exception and gets its exit status from
    // RunCommand, whereas the batch below gathers failures in its summary and derives the status
    // from that.
    if (!line.Has("--output-dir")) {
        if (line.Positional().size() != 2) {
            throw UsageError("decode takes INPUT and OUTPUT (or --output-dir for a batch)");
        }
        const std::string& output = line.Positional()[1];
        const std::optional<Api::OutputFormat> format = named ? named : Api::OutputFormatOfPath(output);
        if (!format) {
            throw UsageError(output == "-" ? "writing to standard output needs --format png, jpg or y4m"
                                           : "the output " + output +
                                                 " has no known suffix (.png, .jpg, .jpeg, .y4m); "
                                                 "give --format");
        }
        CheckHdrFormat(line, *format);
        const Note note = line.Has("--quiet") ? Note([](const std::string&) {}) : Note(SayOnStandardError);
        if (all && output == "-") {
            throw UsageError("--all writes several files; it cannot write to standard output");
        }
        // The result is ignored on purpose: an output kept by --no-clobber is a success.
        DecodeOne(line.Positional()[0], output, limits, request,
                  WriteRequestFor(writeOptions, *format, note, preset, line.Positional()[0]), all);
        return kExitSuccess;
    }

    if (!named) {
        throw UsageError("a batch needs --format png, jpg or y4m");
    }
    const Api::OutputFormat format = *named;
    CheckHdrFormat(line, format);
    if (line.Positional().empty()) {
        throw UsageError("a batch needs at least one INPUT");
    }
    for (const std::string& input : line.Positional()) {
        if (input == "-") {
            throw UsageError("standard input (-) cannot be part of a batch");
        }
    }
    const std::vector<BatchItem> items =
        PlanBatch(line.Positional(), line.Has("--recursive"), Api::SuffixOf(format));
    // Runs parallel to `items`: the job further down takes an input's index here and reads the
    // output name from `items` at that index. Sorting or filtering one without the other would
    // write pictures under the wrong names.
    std::vector<std::string> inputs;
    for (const BatchItem& item : items) {
        inputs.push_back(item.input);
    }
    if (inputs.empty()) {
        std::string folders;
        for (const std::string& input : line.Positional()) {
            folders += (folders.empty() ? "" : ", ") + System::QuotedName(input);
        }
        // A runtime_error, not a UsageError: the line itself was well formed, so the status is
        // kExitFailure and there is no pointer to --help.
        throw std::runtime_error(folders + ": no HEIF files (.heic, .heif, .hif, .avif) in " +
                                 (line.Positional().size() == 1 ? "it" : "them"));
    }
    // A number given by the user is taken without the memory estimate, and the inputs are then not
    // opened to make one.
    const unsigned jobs = line.Has("--jobs") ? static_cast<unsigned>(line.Number("--jobs", cpus, 1, 4096))
                                             : DefaultJobs(inputs, format, limits, cpus);
    const std::filesystem::path directory = line.Value("--output-dir", ".");
    // Said once, before anything is decoded, rather than once for every image.
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    // The folder's presence decides, not what create_directories returns, which is false for a
    // folder that was there already. `error` only supplies the reason for the message.
    if (!std::filesystem::is_directory(directory)) {
        throw std::runtime_error("the output folder " + directory.string() + " cannot be created" +
                                 (error ? ": " + error.message() : ": it is not a folder"));
    }
    // Atomic because jobs may begin on several threads: started++ gives each a different position,
    // counted from 0, for sharing out the CPUs.
    std::atomic<std::size_t> started{0};
    BatchOptions batch;
    batch.jobs = jobs;
    batch.quiet = line.Has("--quiet");
    batch.verb = preset.verb;
    const BatchSummary summary = RunBatch(inputs, batch, [&](BatchJob& job) {
        // The index comes from the address, so job.input has to refer to the element of `inputs`
        // itself, not to a copy, and `inputs` must not change while the batch runs. For the third
        // input the difference is 2, which selects items[2].
        const std::size_t index = static_cast<std::size_t>(&job.input - inputs.data());
        const std::filesystem::path output = directory / items[index].output;
        // The CPUs are shared between the pictures decoded at once.
        Api::DecodeRequest picture = request;
        picture.threads = System::ThreadsPerPicture(cpus, jobs, inputs.size(), started++);
        // An output name with a folder in it, such as sub/a.png, needs DIR/sub first. The error is
        // not examined here: if the folder is still missing, writing the picture fails and that
        // input is reported.
        if (output.has_parent_path() && output.parent_path() != directory) {
            std::error_code folderError;
            std::filesystem::create_directories(output.parent_path(), folderError);
        }
        // Under --all, one image written out of several is enough for the input not to count as
        // kept.
        job.kept = !DecodeOne(job.input, output.string(), limits, picture,
                              WriteRequestFor(writeOptions, format, job.note, preset, job.input), all);
    });
    return summary.failed == 0 ? kExitSuccess : kExitFailure;
}

namespace {

int Run(const CommandLine& line) {
    return RunDecodes(line, {});
}

}  // namespace

int RunDecodeCommand(const std::vector<std::string>& args) {
    CommandSpec spec{"decode",
                     kDecodeHelp + std::string("\nScaled output:\n") + kScaleOptionsHelp + LimitOptionsHelp(),
                     LimitOptionNames(),
                     {"--no-transform", "--strip", "--strip-icc", "--all", "--thumbnail", "--sdr", "--hdr"}};
    // An option in neither set is refused as unknown before RunDecodes can read it, so a new one
    // needs an entry here as well as its text in kDecodeHelp. Short forms such as -o and -j depend
    // on their long names being listed.
    spec.valued.insert({"--quality", "--png-level", "--output-dir", "--format", "--jobs", "--item", "--aux",
                        "--headroom", "--depth"});
    spec.flags.insert({"--no-clobber", "--recursive", "--quiet"});
    const std::set<std::string> scale = ScaleOptionNames();
    spec.valued.insert(scale.begin(), scale.end());
    return RunCommand(spec, args, std::cout, std::cerr, Run);
}

}  // namespace Tessellix::Tool
