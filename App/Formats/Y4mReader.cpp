/*
 * Reads the first frame of a Y4M file into a planar YUV image. The header line yields the size and
 * sample layout, the FRAME line must follow, and the planes are then read in order straight into
 * the image. The stream position carries the progress, so the lines have to be consumed before the
 * remaining bytes are measured. Where the file size is known, the frame's size is compared with it
 * before memory is allocated; each plane read is checked for length as well.
 */
#include "App/Formats/Y4mReader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "App/Files/InputFile.h"
#include "App/Image/ImageError.h"
#include "App/Image/RgbImage.h"

namespace Tessellix::Formats {
namespace {

// Bounds the memory a line can take when the input has no line feed.
constexpr std::size_t kMaxHeaderLine = 4096;

// One line without its line feed; false when the line is longer than the limit or the file ends.
bool ReadLine(FILE* file, std::string& line) {
    line.clear();
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        if (c == '\n') {
            return true;
        }
        // Tested after the line feed, so a line of exactly 4096 characters still passes and one
        // more fails.
        if (line.size() == kMaxHeaderLine) {
            return false;
        }
        line.push_back(static_cast<char>(c));
    }
    // Text that the file's end cuts off before a line feed counts as failure too, though `line`
    // holds it.
    return false;
}

// Nine digits give at most 999,999,999, which fits 32 bits, so strtoul cannot overflow. The digit
// test refuses signs and spaces, which strtoul would accept. Zero is refused, but is still stored
// in `value`.
bool ParseDimension(const std::string& text, uint32_t& value) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
    return value > 0;
}

// Matches the subsampling prefix, then reads the rest as a bit depth: "422p10" leaves "p10", then
// "10", for 10 bits, and "mono16" does so without the 'p'. No rest means 8 bits. `layout` may be
// changed even when the result is false, so a caller must drop it then.
bool ParseLayout(const std::string& tag, Image::YuvLayout& layout) {
    struct Named {
        const char* prefix;
        int components;
        int shiftX;
        int shiftY;
    };
    // The shifts are powers of two by which chroma is reduced: 411 has a horizontal shift of 2, a
    // quarter of the luma width, at full height.
    static const Named kLayouts[] = {
        {"420", 3, 1, 1}, {"422", 3, 1, 0}, {"444", 3, 0, 0}, {"411", 3, 2, 0}, {"mono", 1, 0, 0}};
    for (const Named& named : kLayouts) {
        const std::string prefix = named.prefix;
        if (tag.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        std::string rest = tag.substr(prefix.size());
        layout.components = named.components;
        layout.chromaShiftX = named.shiftX;
        layout.chromaShiftY = named.shiftY;
        layout.bitDepth = 8;
        if (rest.empty() || (prefix == "420" && (rest == "jpeg" || rest == "paldv" || rest == "mpeg2"))) {
            return true;
        }
        if (prefix != "mono" && !rest.empty() && rest[0] == 'p') {
            rest = rest.substr(1);
        }
        // 411 is taken at 8 bits only. Two digits at most keep atoi in range, and suffixes such as
        // "alpha" fail here.
        if (prefix == "411" || rest.empty() || rest.size() > 2 ||
            rest.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        layout.bitDepth = std::atoi(rest.c_str());
        // An explicit 8, as in "420p8", is refused; 8 bits are expressed by leaving the depth out.
        return layout.bitDepth >= 9 && layout.bitDepth <= 16;
    }
    return false;
}

// The bytes a regular file holds from the stream's position on; nothing is known of a pipe's.
std::optional<uint64_t> BytesLeft(FILE* file) {
    const std::optional<uint64_t> size = Files::RegularFileSize(file);
    const long at = std::ftell(file);
    if (!size || at < 0) {
        return std::nullopt;
    }
    // A position at or past the end gives 0 rather than a wrapped unsigned difference.
    return *size > static_cast<uint64_t>(at) ? *size - static_cast<uint64_t>(at) : 0;
}

// The first sample of a plane above the largest value of `bitDepth` bits, if any.
std::optional<uint16_t> SampleAboveDepth(const std::vector<uint8_t>& samples, int bitDepth) {
    // 10 bits allow up to 1023. The samples must already be in host byte order, as each pair of
    // bytes is copied into a uint16_t.
    const uint16_t largest = static_cast<uint16_t>((1u << bitDepth) - 1);
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        uint16_t value = 0;
        std::memcpy(&value, samples.data() + i, 2);
        if (value > largest) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace

Image::YuvImage ReadY4mFile(const std::string& path, const std::string& name) {
    const std::string& called = Files::NameOf(path, name);
    const Files::InputFile file = Files::OpenInputFile(path, name);
    const auto fail = [&](const std::string& why) {
        return Image::ImageError(called + ": cannot read Y4M: " + why);
    };

    std::string line;
    // The match includes the space after the magic word, so the substr(10) below starts at the
    // first parameter.
    if (!ReadLine(file.get(), line) || line.compare(0, 10, "YUV4MPEG2 ") != 0) {
        throw fail("no YUV4MPEG2 header");
    }
    uint32_t width = 0;
    uint32_t height = 0;
    Image::YuvLayout layout;  // C420jpeg unless the header says otherwise
    std::istringstream tokens(line.substr(10));
    for (std::string token; tokens >> token;) {
        // Extraction never yields an empty token, so token[0] exists. A lone letter leaves an
        // empty value, which the W, H and C parsers refuse. Tags not tested here are skipped, and
        // a repeated one overrides the earlier.
        const std::string value = token.substr(1);
        if (token[0] == 'W' && !ParseDimension(value, width)) {
            throw fail("bad width '" + value + "'");
        }
        if (token[0] == 'H' && !ParseDimension(value, height)) {
            throw fail("bad height '" + value + "'");
        }
        if (token[0] == 'C' && !ParseLayout(value, layout)) {
            throw fail("unsupported colour space 'C" + value + "'");
        }
        if (token == "XCOLORRANGE=FULL") {
            layout.fullRange = true;
        }
    }
    if (width == 0 || height == 0) {
        throw fail("the header gives no picture size");
    }
    Image::CheckReadSize(called, width, height);
    // FRAME may carry parameters after a space, which are ignored; a longer word such as "FRAMES"
    // is refused.
    if (!ReadLine(file.get(), line) || line.compare(0, 5, "FRAME") != 0 ||
        (line.size() > 5 && line[5] != ' ')) {
        throw fail("no FRAME after the header");
    }
    // A header may claim any size: a frame the file cannot hold is refused before its memory is taken.
    Image::YuvImage shape;
    // `shape` only serves to compute plane sizes and gets no sample memory. At 1920x1080 in 8-bit
    // 4:2:0 the sum is 2,073,600 + 2 * 518,400 = 3,110,400 bytes.
    shape.layout = layout;
    shape.width = width;
    shape.height = height;
    uint64_t frameBytes = 0;
    for (int plane = 0; plane < layout.components; ++plane) {
        frameBytes += uint64_t{shape.PlaneWidth(plane)} * shape.PlaneHeight(plane) *
                      static_cast<uint64_t>(layout.BytesPerSample());
    }
    const std::optional<uint64_t> left = BytesLeft(file.get());
    // Bytes beyond this frame are fine, as more frames may follow. With a pipe the size is
    // unknown, and the fread check below catches a short frame.
    if (left && *left < frameBytes) {
        throw fail("the frame is cut short (" + std::to_string(*left) + " of its " +
                   std::to_string(frameBytes) + " bytes)");
    }
    Image::YuvImage image = Image::YuvImage::Allocate(layout, width, height);
    for (int plane = 0; plane < layout.components; ++plane) {
        std::vector<uint8_t>& samples = image.planes[plane];
        if (std::fread(samples.data(), 1, samples.size(), file.get()) != samples.size()) {
            throw fail("the frame is cut short");
        }
        // Samples above 8 bits are read as little-endian pairs, so a big-endian host swaps them,
        // and must do so before the range check. At 16 bits that check is skipped, since no value
        // can exceed the depth.
        if (layout.bitDepth > 8 && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__) {
            for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
                std::swap(samples[i], samples[i + 1]);
            }
        }
        // Samples past the depth would reach the encoder as some other picture.
        if (layout.bitDepth > 8 && layout.bitDepth < 16) {
            if (const std::optional<uint16_t> bad = SampleAboveDepth(samples, layout.bitDepth)) {
                throw fail("a sample of " + std::to_string(*bad) + " is above the largest of " +
                           std::to_string(layout.bitDepth) + " bits");
            }
        }
    }
    return image;
}

}  // namespace Tessellix::Formats
