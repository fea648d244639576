// `tessellix thumbnail`: a preview as desktop thumbnailers make it (the freedesktop thumbnail
// conventions): PNG, the picture as shown, its longest side at most SIZE, labelled with the
// 'Thumb::URI' and 'Thumb::MTime' texts that a thumbnail cache checks its entries against.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "App/Tool/CommandRunner.h"
#include "App/Tool/Commands.h"
#include "App/Tool/DecodeRuns.h"
#include "App/Tool/LimitOptions.h"
#include "App/Tool/ScaleOptions.h"

namespace Tessellix::Tool {
namespace {

const char* const kThumbnailHelp =
    "Usage: tessellix thumbnail [options] INPUT OUTPUT\n"
    "       tessellix thumbnail -o DIR [options] INPUT...\n"
    "\n"
    "Makes the preview of a HEIF file that desktop file managers show: a PNG (whatever OUTPUT's\n"
    "suffix) of the primary image as it is shown (turned, mirrored and cropped), its longest side at\n"
    "most SIZE pixels; a smaller picture keeps its size. The file's own thumbnail is used where it\n"
    "is at least that large. A batch (-o) writes DIR/NAME.png for each INPUT, each labelled with its\n"
    "input's URI and modification time, with the conventions of decode -o.\n"
    "\n"
    "Options:\n"
    "  -s, --size N      the longest side at most N pixels, 1 to 65535 (default 256); WxH fits\n"
    "                    the preview inside W x H instead\n"
    "  --uri URI         write URI as the PNG's 'Thumb::URI' text (the input's URI, which a\n"
    "                    thumbnail cache keeps), and the input's modification time as its\n"
    "                    'Thumb::MTime' unless --mtime gives one\n"
    "  --mtime SECONDS   write SECONDS as the PNG's 'Thumb::MTime' text\n"
    "  -o, --output-dir DIR  make a preview of every INPUT in DIR (created when missing)\n"
    "  -n, --no-clobber  keep outputs that exist already (and say so)\n"
    "  -r, --recursive   walk folders given as INPUT for .heic, .heif and .hif files\n"
    "  -q, --quiet       print only errors: no progress, no notes, no summary\n"
    "  -j, --jobs N      files done at once in a batch (default: as decode -o)\n"
    "  -v, --verbose     call stacks and library log lines with a failure\n"
    "  -h, --help        show this help\n";

constexpr uint32_t kDefaultSize = 256;
constexpr uint64_t kMaxSide = 65535;

Pixels::ScaleRequest ThumbnailBox(const CommandLine& line) {
    if (!line.Has("--size")) {
        return {kDefaultSize, kDefaultSize, false};
    }
    const std::string size = line.Value("--size", "");
    if (size.find_first_of("xX") != std::string::npos) {
        return ParseSizeBox(size);
    }
    const auto side = static_cast<uint32_t>(ParseNumber("--size", size, 1, kMaxSide, "or WIDTHxHEIGHT"));
    return {side, side, false};
}

// Bytes a URI keeps as they are; everything else is written %XX, so that the text is the ASCII
// that a 'tEXt' chunk (Latin-1) holds without change.
bool KeptInUri(unsigned char c, bool pathOnly) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
        return true;
    }
    // A URI given whole keeps its own reserved characters and escapes; a path has none of them.
    return !pathOnly && c > 0x20 && c < 0x7f;
}

std::string Escaped(const std::string& text, bool pathOnly) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        if (KeptInUri(c, pathOnly)) {
            out += byte;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string FileUri(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return "file://" +
           Escaped((error ? std::filesystem::path(path) : absolute).lexically_normal().string(), true);
}

// The modification time of `path` in whole seconds, as the thumbnail cache compares it; empty when
// it cannot be read (standard input, a file gone).
std::string ModificationTime(const std::string& path) {
    struct stat status {};
    if (path == "-" || ::stat(path.c_str(), &status) != 0) {
        return "";
    }
    return std::to_string(static_cast<long long>(status.st_mtime));
}

using Texts = std::vector<std::pair<std::string, std::string>>;

Texts Labels(const std::string& uri, const std::string& mtime) {
    Texts texts;
    if (!uri.empty()) {
        texts.emplace_back("Thumb::URI", uri);
    }
    if (!mtime.empty()) {
        texts.emplace_back("Thumb::MTime", mtime);
    }
    return texts;
}

int Run(const CommandLine& line) {
    DecodePreset preset;
    preset.format = Api::OutputFormat::Png;
    preset.scale = ThumbnailBox(line);
    preset.shrinkOnly = true;
    preset.preview = true;
    preset.verb = "made";
    const bool batch = line.Has("--output-dir");
    if (batch && (line.Has("--uri") || line.Has("--mtime"))) {
        throw UsageError("--uri and --mtime label one output; a batch labels each with its own input");
    }
    const std::string mtime =
        line.Has("--mtime") ? std::to_string(line.Number("--mtime", 0, 0, INT64_MAX)) : std::string();
    const std::string uri = line.Has("--uri") ? Escaped(line.Value("--uri", ""), false) : std::string();
    if (line.Has("--uri") && uri.empty()) {
        throw UsageError("--uri needs a URI");
    }
    preset.pngText = [batch, uri, mtime](const std::string& input) {
        if (batch) {
            return Labels(FileUri(input), ModificationTime(input));
        }
        return Labels(uri, !mtime.empty() || uri.empty() ? mtime : ModificationTime(input));
    };
    return RunDecodes(line, preset);
}

}  // namespace

int RunThumbnailCommand(const std::vector<std::string>& args) {
    CommandSpec spec{"thumbnail", kThumbnailHelp + LimitOptionsHelp(), LimitOptionNames(), {}};
    spec.valued.insert({"--size", "--uri", "--mtime", "--output-dir", "--jobs"});
    spec.flags.insert({"--no-clobber", "--recursive", "--quiet"});
    return RunCommand(spec, args, std::cout, std::cerr, Run);
}

}  // namespace Tessellix::Tool
