/*
 * Turns a JPEG stream in memory into a planar picture by running libjpeg in guarded steps. A
 * Decompressor lives for one call and carries libjpeg's state, the jump target for errors and the
 * message that Fail throws. Open must run first, since the size checks and the row size depend on
 * the header and on the output format it picks. ReadRows then fills an interleaved buffer, which
 * DecodeJpegPicture splits into the planes of the picture it returns.
 */
#include "App/TileDecoder/JpegDecoder.h"

#include <cstring>
#include <string>
#include <vector>

#include "App/Formats/JpegError.h"

namespace Tessellix::TileDecoder {
namespace {

using Formats::JpegErrorManager;

// `cinfo` points at `errors` and `progress` in the same object, so a copy would point into the
// original; hence no copying.
struct Decompressor {
    JpegErrorManager errors;
    jpeg_progress_mgr progress = {};
    jpeg_decompress_struct cinfo = {};
    Decompressor() {
        cinfo.err = Formats::InitJpegErrors(errors);
        cinfo.err->emit_message = Formats::FailOnLostJpegData;
        progress.progress_monitor = Formats::LimitJpegScans;
    }
    // Also runs when ReadHeader failed early: `cinfo` starts zeroed, and libjpeg's destroy call
    // does nothing where no memory manager was set up.
    ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
};

// The steps below hold no object with a destructor across setjmp, as longjmp would skip it.
bool ReadHeader(Decompressor& d, const uint8_t* data, std::size_t size) {
    // setjmp returns 0 when armed and non-zero when a libjpeg error jumps back here, so one call
    // can leave by either path.
    if (setjmp(d.errors.jump) != 0) {
        return false;
    }
    jpeg_create_decompress(&d.cinfo);
    d.cinfo.progress = &d.progress;  // after the creation, which clears the struct
    // libjpeg keeps the pointer and copies nothing, so `data` must stay alive until the rows are
    // read.
    jpeg_mem_src(&d.cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&d.cinfo, TRUE);
    return true;
}

bool ReadRows(Decompressor& d, uint8_t* rows, std::size_t rowBytes) {
    // Armed again because the target set in ReadHeader died when that function returned. The row
    // buffer belongs to the caller, so a jump does not skip its destructor.
    if (setjmp(d.errors.jump) != 0) {
        return false;
    }
    jpeg_start_decompress(&d.cinfo);
    // jpeg_read_scanlines advances output_scanline itself. With rows of 300 bytes, scanline 2 is
    // written at offset 600.
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        JSAMPROW row = rows + std::size_t(d.cinfo.output_scanline) * rowBytes;
        jpeg_read_scanlines(&d.cinfo, &row, 1);
    }
    jpeg_finish_decompress(&d.cinfo);
    return true;
}

[[noreturn]] void Fail(const Decompressor& d) {
    throw JpegDecodeError(std::string("the JPEG data cannot be decoded: ") + d.errors.message);
}

// Reads the header and chooses the output: the format, and libjpeg's colour space for it.
JpegPictureFormat Open(Decompressor& d, const uint8_t* data, std::size_t size) {
    if (size == 0 || !ReadHeader(d, data, size)) {
        Fail(d);
    }
    jpeg_decompress_struct& cinfo = d.cinfo;
    JpegPictureFormat format;
    // libjpeg has set jpeg_color_space from the header. The output space must be chosen before
    // jpeg_start_decompress, and choosing the stream's own space avoids a colour conversion.
    switch (cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE:
            cinfo.out_color_space = JCS_GRAYSCALE;
            format.pixelFormat = AV_PIX_FMT_GRAY8;
            break;
        case JCS_YCbCr:
            cinfo.out_color_space = JCS_YCbCr;
            format.pixelFormat = AV_PIX_FMT_YUV444P;
            break;
        case JCS_RGB:
            cinfo.out_color_space = JCS_RGB;
            format.pixelFormat = AV_PIX_FMT_GBRP;
            break;
        default:
            throw JpegDecodeError("JPEG data in CMYK or another colour space than grey, YCbCr and RGB");
    }
    format.info.width = cinfo.image_width;
    format.info.height = cinfo.image_height;
    format.info.colorRange = AVCOL_RANGE_JPEG;
    format.info.colorSpace = format.pixelFormat == AV_PIX_FMT_GBRP ? AVCOL_SPC_RGB : AVCOL_SPC_BT470BG;
    format.info.chromaLocation = AVCHROMA_LOC_CENTER;
    return format;
}

}  // namespace

JpegPictureFormat ReadJpegPictureFormat(const uint8_t* data, std::size_t size) {
    // Only the header is read, so neither the pixel limit nor the other checks of
    // DecodeJpegPicture apply here.
    Decompressor d;
    return Open(d, data, size);
}

boost::intrusive_ptr<Quillo::Proc::IDataVideo> DecodeJpegPicture(const uint8_t* data, std::size_t size,
                                                                 uint64_t maxPixels) {
    Decompressor d;
    const JpegPictureFormat format = Open(d, data, size);
    const uint64_t pixels = uint64_t(format.info.width) * format.info.height;
    // A picture of exactly the limit passes: 4000x3000 is accepted with a limit of 12000000.
    if (pixels == 0 || (maxPixels != 0 && pixels > maxPixels)) {
        throw JpegDecodeError("the JPEG picture of " + std::to_string(format.info.width) + "x" +
                              std::to_string(format.info.height) + " pixels is larger than the limit of " +
                              std::to_string(maxPixels) + " pixels");
    }
    // Runs before the row buffer is allocated, so that a short stream declaring a huge size does
    // not cost that memory.
    if (Formats::JpegTooShortForItsBlocks(d.cinfo, size)) {
        throw JpegDecodeError("its " + std::to_string(size) +
                              " bytes of JPEG data cannot hold a picture of " +
                              std::to_string(format.info.width) + "x" + std::to_string(format.info.height));
    }
    // With several scans libjpeg holds the coefficients of the whole picture, a cost the row
    // buffer's size does not show. A block is 64 coefficients of two bytes, so 1000 blocks count
    // as 128000 bytes.
    if (d.cinfo.arith_code && jpeg_has_multiple_scans(&d.cinfo) &&
        Formats::JpegBlocks(d.cinfo) * 128 > Formats::kMaxArithmeticCoefficientBytes) {
        throw JpegDecodeError(
            "a JPEG picture coded arithmetically in several scans, held whole while it is "
            "read, takes more memory than this decoder allows");
    }
    // Must agree with the out_color_space set in Open, as libjpeg writes that many bytes per
    // pixel. A colour picture of 100x50 gives rows of 300 bytes and a buffer of 15000.
    const int components = format.pixelFormat == AV_PIX_FMT_GRAY8 ? 1 : 3;
    const std::size_t rowBytes = std::size_t(format.info.width) * components;
    std::vector<uint8_t> rows(rowBytes * format.info.height);
    if (!ReadRows(d, rows.data(), rowBytes)) {
        Fail(d);
    }
    const boost::intrusive_ptr<Quillo::Proc::IDataVideo> picture =
        Quillo::Proc::DataVideoFF::Create(format.pixelFormat, format.info, nullptr);
    // libjpeg gives the components interleaved; planar GBR holds G, B, R on planes 0, 1, 2.
    static constexpr int kYuvPlaneOfComponent[3] = {0, 1, 2};
    // Indexed by libjpeg's component: red (0) goes to plane 2, green (1) to plane 0 and blue (2)
    // to plane 1.
    static constexpr int kGbrPlaneOfComponent[3] = {2, 0, 1};
    const int* planeOf = format.pixelFormat == AV_PIX_FMT_GBRP ? kGbrPlaneOfComponent : kYuvPlaneOfComponent;
    for (int component = 0; component < components; ++component) {
        const int plane = planeOf[component];
        uint8_t* target = picture->GetWritablePlaneData(plane);
        // The line size can exceed the width, so rows are placed by stride rather than packed.
        const int stride = picture->GetLineSize(plane);
        for (uint32_t y = 0; y < format.info.height; ++y) {
            const uint8_t* source = rows.data() + std::size_t(y) * rowBytes + component;
            uint8_t* out = target + std::ptrdiff_t(y) * stride;
            for (uint32_t x = 0; x < format.info.width; ++x) {
                out[x] = source[std::size_t(x) * components];
            }
        }
    }
    return picture;
}

}  // namespace Tessellix::TileDecoder
