/*
 * Changes the orientation, crop and metadata of a HEIF file and leaves its coded pictures alone.
 * Run has RequestOf turn the options into an EditRequest, opens the input, passes the bytes it
 * holds to Edit::EditHeif and writes the result atomically. The new file is complete in memory
 * before writing starts, which lets OUTPUT be INPUT. Option values and metadata files are checked
 * before the input is opened, so a wrong line fails without reading it.
 */
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <set>
#include <stdexcept>

#include "App/Edit/EditHeif.h"
#include "App/Edit/ExifEdit.h"
#include "App/Files/AtomicFile.h"
#include "App/Heif/HeifFile.h"
#include "App/Image/ImageError.h"
#include "App/Tool/CommandRunner.h"
#include "App/Tool/Commands.h"
#include "App/Tool/LimitOptions.h"

namespace Tessellix::Tool {
namespace {

const char* const kEditHelp =
    "Usage: tessellix edit INPUT.heic OUTPUT.heic [edits]\n"
    "\n"
    "Changes a HEIF file without decoding or re-encoding a single picture: the coded tiles and every\n"
    "item and property that is not edited are carried over byte for byte. OUTPUT may be INPUT: the\n"
    "file is then replaced once the new one is complete.\n"
    "\n"
    "Orientation and crop (of the primary image, or of --item ID, with its thumbnails and auxiliary\n"
    "images), applied in this order:\n"
    "  --reset-orientation       drop the rotation and mirroring the file holds\n"
    "  --rotate 90|180|270       turn clockwise as the picture is shown\n"
    "  --mirror horizontal|vertical  horizontal exchanges left and right, vertical top and bottom\n"
    "  --crop WxH+X+Y            keep W x H pixels from X,Y of the picture as shown after the above\n"
    "  --round                   move a crop that starts between chroma samples to the one before\n"
    "  --item ID                 edit this image instead of the primary one\n"
    "Metadata:\n"
    "  --strip-gps               remove the GPS position from EXIF, keeping every other tag\n"
    "  --strip-exif, --strip-xmp remove the EXIF or XMP items\n"
    "  --strip-thumbnail         remove the thumbnail images\n"
    "  --set-exif FILE           EXIF for the image: TIFF-structured, optionally after 'Exif\\0\\0'\n"
    "  --set-xmp FILE            an XMP packet for the image\n"
    "  --help                    show this help\n";

// 16 * 1,048,576 = 16,777,216 bytes. The message in ReadMetadataFile spells out 16 MiB by hand and
// has to change with it.
constexpr std::size_t kMaxMetadataFile = 16u << 20;

std::vector<uint8_t> ReadMetadataFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error(path + ": cannot be opened");
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // Tested before the vector is allocated, so an oversized file is refused without being loaded.
    // tellg answers -1 when it fails, and that is turned away here too.
    if (size < 0 || std::size_t(size) > kMaxMetadataFile) {
        throw std::runtime_error(path + ": larger than the 16 MiB a metadata item may take here");
    }
    in.seekg(0);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        throw std::runtime_error(path + ": cannot be read");
    }
    // Reading 0 bytes succeeds, so an empty file gets past the read above and needs a check of its
    // own.
    if (bytes.empty()) {
        throw std::runtime_error(path + ": is empty");
    }
    return bytes;
}

Edit::Rect ParseCrop(const std::string& text) {
    // Nine digits reach 999999999 at most, which fits in 32 bits, so stoul cannot throw and the
    // casts lose nothing. regex_match needs the whole text to fit the form, which rules out signs,
    // spaces and trailing characters.
    static const std::regex form("([0-9]{1,9})x([0-9]{1,9})\\+([0-9]{1,9})\\+([0-9]{1,9})");
    std::smatch match;
    if (!std::regex_match(text, match, form)) {
        throw UsageError("--crop takes WxH+X+Y, for example 1920x1080+0+120, not '" + text + "'");
    }
    // The text has the size first, the rectangle takes the position first: 1920x1080+0+120 gives
    // the groups 1920, 1080, 0, 120 and the rectangle {0, 120, 1920, 1080}.
    const Edit::Rect rect{uint32_t(std::stoul(match[3])), uint32_t(std::stoul(match[4])),
                          uint32_t(std::stoul(match[1])), uint32_t(std::stoul(match[2]))};
    if (rect.width == 0 || rect.height == 0) {
        throw UsageError("--crop needs a width and height above 0");
    }
    return rect;
}

// The order of the options on the line is not kept: reset, rotation, mirroring and crop go into
// separate fields, and the fixed order told in kEditHelp applies. Contradictions are looked for at
// the end, once the fields concerned are filled.
Edit::EditRequest RequestOf(const CommandLine& line) {
    Edit::EditRequest request;
    if (line.Has("--item")) {
        request.item = static_cast<Heif::ItemId>(line.Number("--item", 0, 1, UINT32_MAX));
    }
    request.resetOrientation = line.Has("--reset-orientation");
    if (line.Has("--rotate")) {
        const std::string degrees = line.Value("--rotate", "");
        // Only these three spellings get through, so the stoi below cannot fail.
        if (degrees != "90" && degrees != "180" && degrees != "270") {
            throw UsageError("--rotate takes 90, 180 or 270, not '" + degrees + "'");
        }
        request.rotateClockwise = std::stoi(degrees);
    }
    if (line.Has("--mirror")) {
        const std::string axis = line.Value("--mirror", "");
        if (axis != "horizontal" && axis != "vertical") {
            throw UsageError("--mirror takes horizontal or vertical, not '" + axis + "'");
        }
        request.mirror = axis == "horizontal" ? Edit::Mirror::LeftRight : Edit::Mirror::TopBottom;
    }
    if (line.Has("--crop")) {
        request.crop = ParseCrop(line.Value("--crop", ""));
    }
    request.roundCrop = line.Has("--round");
    request.stripGps = line.Has("--strip-gps");
    request.stripExif = line.Has("--strip-exif");
    request.stripXmp = line.Has("--strip-xmp");
    request.stripThumbnails = line.Has("--strip-thumbnail");
    if (line.Has("--set-exif")) {
        const std::string path = line.Value("--set-exif", "");
        request.setExif = ReadMetadataFile(path);
        // Checked here, where the file's name is known, and before the input is read.
        try {
            // Called for its exceptions alone; the result is dropped. The path is added below
            // because the function sees bytes, not a file name.
            Edit::ExifItemPayload(*request.setExif);
        } catch (const std::runtime_error& error) {
            throw std::runtime_error(path + ": " + error.what());
        }
    }
    if (line.Has("--set-xmp")) {
        request.setXmp = ReadMetadataFile(line.Value("--set-xmp", ""));
    }
    if (request.stripExif && request.setExif) {
        throw UsageError("--strip-exif and --set-exif contradict each other");
    }
    if (request.stripXmp && request.setXmp) {
        throw UsageError("--strip-xmp and --set-xmp contradict each other");
    }
    if (!request.ChangesAnything()) {
        throw UsageError("no edit given");
    }
    return request;
}

int Run(const CommandLine& line) {
    if (line.Positional().size() != 2) {
        throw UsageError("edit takes INPUT and OUTPUT");
    }
    const std::string& input = line.Positional()[0];
    const std::string& output = line.Positional()[1];
    const Edit::EditRequest request = RequestOf(line);
    // The reader checks the whole file first: a file it refuses is never rewritten.
    const Heif::HeifFile file(input, ReadLimitOptions(line));
    // The same bytes the reader checked, not the file read again.
    const Files::FileBytes& bytes = file.Bytes();
    // Declared outside the lambda because the list of changes is printed after the writing is
    // done.
    Edit::EditResult result;
    // The input named once; a failed output names itself.
    ForFile(input, [&] {
        // The bytes belong to `file`, which therefore has to stay alive through this call.
        result = Edit::EditHeif(file, bytes.Data(), bytes.Size(), request);
        Files::WriteFileAtomically(
            output, [&](Files::AtomicFile& out) { out.Write(result.file.data(), result.file.size()); });
    });
    // Reached only when writing threw nothing, so the changes are not announced for an output that
    // failed.
    for (const std::string& change : result.changes) {
        std::printf("%s: %s\n", output.c_str(), change.c_str());
    }
    // OUTPUT has been written in this case as well; only the list of changes is empty.
    if (result.changes.empty()) {
        std::printf("%s: nothing needed changing\n", output.c_str());
    }
    return 0;
}

}  // namespace

int RunEditCommand(const std::vector<std::string>& args) {
    // Both limit helpers get the same `false`, so that the help text and the accepted names stay
    // in step; change them together.
    CommandSpec spec{"edit",
                     kEditHelp + LimitOptionsHelp(false),
                     LimitOptionNames(false),
                     {"--reset-orientation", "--round", "--strip-gps", "--strip-exif", "--strip-xmp",
                      "--strip-thumbnail"}};
    spec.valued.insert({"--rotate", "--mirror", "--crop", "--item", "--set-exif", "--set-xmp"});
    return RunCommand(spec, args, std::cout, std::cerr, Run);
}

}  // namespace Tessellix::Tool
