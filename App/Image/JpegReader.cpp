/*
 * Decodes a JPEG file into an 8-bit picture of one channel for greyscale or three for colour.
 * ReadJpegFile runs ReadHeader, checks the size, allocates the image and then lets ReadRows fill
 * it. A libjpeg error jumps back into the step that was running, which returns false, and
 * ReadJpegFile turns the stored message into an exception.
 */
#include "App/Image/JpegReader.h"

#include <cstdio>
#include <cstring>

#include "App/Image/ImageError.h"
#include "App/Image/InputFile.h"
#include "App/Image/JpegError.h"

namespace Tessellix::Image {
namespace {

struct JpegHeader {
    JDIMENSION width = 0;
    JDIMENSION height = 0;
    int components = 0;
};

// The two steps hold no object with a destructor across setjmp, as longjmp would skip it.
bool ReadHeader(jpeg_decompress_struct& cinfo, FILE* stream, JpegHeader& header) {
    JpegErrorManager& errors = *reinterpret_cast<JpegErrorManager*>(cinfo.err);
    if (setjmp(errors.jump) != 0) {
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, stream);
    jpeg_read_header(&cinfo, TRUE);
    // libjpeg does not convert these to RGB, so they are refused here with a message set by hand.
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        std::strncpy(errors.message, "CMYK pictures are not supported", sizeof(errors.message) - 1);
        return false;
    }
    cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // This fills in the output size before decompression starts, so the caller can allocate the
    // image between the two steps.
    jpeg_calc_output_dimensions(&cinfo);
    header.width = cinfo.output_width;
    header.height = cinfo.output_height;
    header.components = cinfo.output_components;
    return true;
}

bool ReadRows(jpeg_decompress_struct& cinfo, RgbImage& image) {
    // The jump target set in ReadHeader died when that function returned, so this step has to set
    // its own.
    JpegErrorManager& errors = *reinterpret_cast<JpegErrorManager*>(cinfo.err);
    if (setjmp(errors.jump) != 0) {
        return false;
    }
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image.Row(cinfo.output_scanline);
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

// `cinfo` points at `errors` beside it, so the object must stay where it was built. The zeroed
// `cinfo` lets the destructor run even when creating the decompressor failed.
struct JpegDecompressor {
    JpegErrorManager errors;
    jpeg_decompress_struct cinfo = {};
    JpegDecompressor() { cinfo.err = InitJpegErrors(errors); }
    ~JpegDecompressor() { jpeg_destroy_decompress(&cinfo); }
};

}  // namespace

RgbImage ReadJpegFile(const std::string& path) {
    const InputFile file = OpenInputFile(path);
    JpegDecompressor decompressor;
    JpegHeader header;
    bool read = ReadHeader(decompressor.cinfo, file.get(), header);
    RgbImage image;
    if (read) {
        CheckReadSize(path, header.width, header.height);
        image = RgbImage(header.width, header.height, header.components == 1 ? 1 : 3, 8);
        // libjpeg writes its own number of samples per pixel straight into the image's rows, so
        // the channel counts must agree first.
        read = header.components == image.Channels() && ReadRows(decompressor.cinfo, image);
    }
    if (!read) {
        throw ImageError("cannot read JPEG " + path + ": " + decompressor.errors.message);
    }
    return image;
}

}  // namespace Tessellix::Image
