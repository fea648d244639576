/*
 * Compresses a picture to JPEG with libjpeg, one row at a time, into the stream of an AtomicFile.
 * WriteJpegFile wraps WriteJpeg, which checks the options and the size, holds the row buffer and
 * the error state, and leaves to CompressWithLibjpeg the part that libjpeg may abandon by longjmp.
 * That failure comes back as false and becomes an ImageError only once the compressor has been
 * destroyed.
 */
#include "App/Image/JpegWriter.h"

#include <vector>

#include "App/Image/ImageError.h"
#include "App/Image/JpegError.h"

namespace Tessellix::Image {
namespace {

// 16-bit rows are narrowed into `scratch`, which the caller sizes to one row.
const JSAMPLE* EightBitRow(const RgbImage& image, uint32_t y, JSAMPLE* scratch) {
    // An 8-bit row goes to libjpeg straight from the picture; `scratch` is then empty and must not
    // be touched.
    if (image.BitDepth() == 8) {
        return image.Row(y);
    }
    const uint16_t* row = image.Row16(y);
    const std::size_t samples = static_cast<std::size_t>(image.Width()) * image.Channels();
    for (std::size_t i = 0; i < samples; ++i) {
        // Adding half the divisor rounds to nearest: 128 gives 0, 129 gives 1 and 65535 gives 255.
        // The largest sum, 16744192, fits in 32 bits.
        scratch[i] = static_cast<JSAMPLE>((row[i] * 255u + 32767u) / 65535u);
    }
    return scratch;
}

// Holds no object with a destructor across setjmp, as longjmp would skip it.
bool CompressWithLibjpeg(jpeg_compress_struct& cinfo, const RgbImage& image, FILE* stream,
                         const JpegOptions& options, JSAMPLE* scratch) {
    JpegErrorManager& errors = *reinterpret_cast<JpegErrorManager*>(cinfo.err);
    // Set before jpeg_create_compress, which can already report an error and needs a place to jump
    // to.
    if (setjmp(errors.jump) != 0) {
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, stream);
    cinfo.image_width = image.Width();
    cinfo.image_height = image.Height();
    cinfo.input_components = image.Channels();
    cinfo.in_color_space = image.Channels() == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space and include a quality, so they come after the first
    // and before jpeg_set_quality.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // libjpeg takes extra markers only between jpeg_start_compress and the first scanline.
    WriteJpegMarkers(cinfo, options.markers);
    if (!options.icc.empty()) {
        jpeg_write_icc_profile(&cinfo, options.icc.data(), static_cast<unsigned int>(options.icc.size()));
    }
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPLE*>(EightBitRow(image, cinfo.next_scanline, scratch));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

}  // namespace

void WriteJpegMarkers(jpeg_compress_struct& cinfo, const std::vector<Metadata::JpegMarker>& markers) {
    for (const Metadata::JpegMarker& marker : markers) {
        jpeg_write_marker(&cinfo, marker.code, marker.data.data(),
                          static_cast<unsigned int>(marker.data.size()));
    }
}

void WriteJpeg(const RgbImage& image, AtomicFile& file, const JpegOptions& options) {
    if (options.quality < 1 || options.quality > 100) {
        throw ImageError("JPEG quality must be 1 to 100");
    }
    if (image.Width() > JPEG_MAX_DIMENSION || image.Height() > JPEG_MAX_DIMENSION) {
        throw ImageError("cannot write JPEG " + file.TargetPath() + ": JPEG pictures are at most " +
                         std::to_string(JPEG_MAX_DIMENSION) + " pixels wide and high");
    }
    if (options.icc.size() > 0xffffffffu) {
        throw ImageError("ICC profile too large for JPEG");
    }
    // Half the bytes of a 16-bit row is its sample count: 100 RGB pixels take 600 bytes and need
    // 300 entries.
    std::vector<JSAMPLE> scratch(image.BitDepth() == 8 ? 0 : image.RowBytes() / 2);
    JpegErrorManager errors;
    // Zeroed so that jpeg_destroy_compress finds no memory manager to free if creation itself
    // fails.
    jpeg_compress_struct cinfo = {};
    cinfo.err = InitJpegErrors(errors);
    const bool written = CompressWithLibjpeg(cinfo, image, file.Stream(), options, scratch.data());
    jpeg_destroy_compress(&cinfo);
    if (!written) {
        throw ImageError("cannot write JPEG " + file.TargetPath() + ": " + errors.message);
    }
}

void WriteJpegFile(const RgbImage& image, const std::string& path, const JpegOptions& options) {
    WriteFileAtomically(path, [&](AtomicFile& file) { WriteJpeg(image, file, options); });
}

}  // namespace Tessellix::Image
