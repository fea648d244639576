/*
 * Turns one picture into a YUV4MPEG2 stream: a text header, one frame marker, then the planes'
 * samples with no padding between rows. WriteY4mFile hands WriteY4m to the atomic file writer;
 * WriteY4m builds the header first, so a layout without a chroma tag throws before a byte is
 * written.
 */
#include "App/Formats/Y4mWriter.h"

#include <vector>

#include "App/Image/ImageError.h"

namespace Tessellix::Formats {
namespace {

std::string ChromaTag(const Image::YuvLayout& layout) {
    if (layout.components == 1) {
        return "mono";
    }
    // Both shifts are packed into one decimal number for the switch: 4:2:0 has shifts 1 and 1 and
    // gives 11, 4:2:2 gives 10, 4:1:1 gives 20. 4:4:0 gives 1 and falls through to the error.
    const int shifts = layout.chromaShiftX * 10 + layout.chromaShiftY;
    switch (shifts) {
        case 11:
            return layout.bitDepth > 8 ? "420" : "420jpeg";
        case 10:
            return "422";
        case 0:
            return "444";
        case 20:
            if (layout.bitDepth == 8) {
                return "411";
            }
            break;
        default:
            break;
    }
    throw Image::ImageError(
        "Y4M cannot hold " + std::to_string(layout.bitDepth) + "-bit pictures with chroma subsampled by " +
        std::to_string(1 << layout.chromaShiftX) + "x" + std::to_string(1 << layout.chromaShiftY));
}

// Y4M stores deep samples little-endian; the planes hold them in host order.
void WriteRow(const uint8_t* row, uint32_t samples, int bytesPerSample, Files::AtomicFile& file,
              std::vector<uint8_t>& scratch) {
    // Counts the row's samples alone, so stride padding in the plane stays out of the stream.
    const std::size_t bytes = static_cast<std::size_t>(samples) * static_cast<std::size_t>(bytesPerSample);
    if (bytesPerSample == 1 || __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
        file.Write(row, bytes);
        return;
    }
    scratch.resize(bytes);
    for (std::size_t i = 0; i < bytes; i += 2) {
        scratch[i] = row[i + 1];
        scratch[i + 1] = row[i];
    }
    file.Write(scratch.data(), bytes);
}

}  // namespace

std::string Y4mHeader(const Image::YuvView& picture) {
    std::string header = "YUV4MPEG2 W" + std::to_string(picture.width) + " H" +
                         std::to_string(picture.height) + " F25:1 Ip A1:1 C" + ChromaTag(picture.layout);
    // Completes the tag from ChromaTag: 10-bit 4:2:0 becomes C420p10, while 10-bit grey becomes
    // Cmono10 without the "p".
    if (picture.layout.bitDepth > 8) {
        header += (picture.layout.components == 1 ? "" : "p") + std::to_string(picture.layout.bitDepth);
    }
    if (picture.layout.fullRange) {
        header += " XCOLORRANGE=FULL";
    }
    return header;
}

void WriteY4m(const Image::YuvView& picture, Files::AtomicFile& file) {
    const std::string header = Y4mHeader(picture) + "\nFRAME\n";
    Image::CheckPlanes(picture);
    file.Write(header.data(), header.size());
    // Shared by all rows so that a big-endian host allocates the swap buffer once per size;
    // elsewhere it stays empty.
    std::vector<uint8_t> scratch;
    for (int plane = 0; plane < picture.layout.components; ++plane) {
        const Image::PlaneView& view = picture.planes[plane];
        for (uint32_t y = 0; y < view.height; ++y) {
            WriteRow(view.Row(y), view.width, picture.layout.BytesPerSample(), file, scratch);
        }
    }
}

void WriteY4mFile(const Image::YuvView& picture, const std::string& path) {
    Files::WriteFileAtomically(path, [&](Files::AtomicFile& file) { WriteY4m(picture, file); });
}

}  // namespace Tessellix::Formats
