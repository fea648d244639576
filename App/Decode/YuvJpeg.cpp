#include "App/Decode/YuvJpeg.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "App/Image/AtomicFile.h"
#include "App/Image/H273.h"
#include "App/Image/ImageError.h"
#include "App/Image/JpegError.h"
#include "App/Image/JpegStrips.h"

namespace Tessellix {
namespace {

// One band of MCU rows of a component, padded to whole blocks by repeating the last column and row.
struct ComponentBand {
    const Image::PlaneView* plane = nullptr;
    uint32_t paddedWidth = 0;
    uint32_t rows = 0;  // rows of the component in one band of MCU rows
    std::vector<JSAMPLE> samples;
    std::vector<JSAMPROW> rowPointers;

    void Fill(uint32_t firstRow) {
        for (uint32_t r = 0; r < rows; ++r) {
            const uint32_t sourceRow = std::min(firstRow + r, plane->height - 1);
            JSAMPLE* out = samples.data() + static_cast<std::size_t>(r) * paddedWidth;
            std::memcpy(out, plane->Row(sourceRow), plane->width);
            std::fill(out + plane->width, out + paddedWidth, out[plane->width - 1]);
        }
    }
};

// Codes luma rows [first, first + rows) as a JPEG of its own into libjpeg's memory buffer; `first` is
// a whole number of bands. Holds no object with a destructor across setjmp, as longjmp would skip it.
bool CompressRaw(jpeg_compress_struct& cinfo, const Image::YuvView& picture, uint32_t first, uint32_t rows,
                 bool header, unsigned char** buffer, unsigned long* size, const Image::JpegOptions& options,
                 ComponentBand* bands) {
    Image::JpegErrorManager& errors = *reinterpret_cast<Image::JpegErrorManager*>(cinfo.err);
    if (setjmp(errors.jump) != 0) {
        return false;
    }
    const int components = picture.layout.components;
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, buffer, size);
    cinfo.image_width = picture.width;
    cinfo.image_height = rows;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_YCbCr;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    cinfo.raw_data_in = TRUE;
    if (components == 3) {
        cinfo.comp_info[0].h_samp_factor = 2;
        cinfo.comp_info[0].v_samp_factor = 2;
        for (int c = 1; c < 3; ++c) {
            cinfo.comp_info[c].h_samp_factor = 1;
            cinfo.comp_info[c].v_samp_factor = 1;
        }
    }
    jpeg_start_compress(&cinfo, TRUE);
    if (header) {
        Image::WriteJpegMarkers(cinfo, options.markers);
        if (!options.icc.empty()) {
            jpeg_write_icc_profile(&cinfo, options.icc.data(), static_cast<unsigned int>(options.icc.size()));
        }
    }
    JSAMPARRAY planes[3];
    for (int c = 0; c < components; ++c) {
        planes[c] = bands[c].rowPointers.data();
    }
    const uint32_t lumaRowsPerBand = bands[0].rows;
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint32_t band = (first + cinfo.next_scanline) / lumaRowsPerBand;
        for (int c = 0; c < components; ++c) {
            bands[c].Fill(band * bands[c].rows);
        }
        jpeg_write_raw_data(&cinfo, planes, lumaRowsPerBand);
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

}  // namespace

bool IsJpegYcbcr(const Image::YuvView& picture, const Image::YuvToRgbConversion& conversion) {
    const Image::YuvLayout& layout = picture.layout;
    if (layout.bitDepth != 8 || !conversion.fullRange) {
        return false;
    }
    if (layout.components == 1) {
        return true;
    }
    return layout.components == 3 && layout.chromaShiftX == 1 && layout.chromaShiftY == 1 &&
           (conversion.matrix == H273::kMatrixBt470bg || conversion.matrix == H273::kMatrixSmpte170m);
}

void WriteYuvJpegFile(const Image::YuvView& picture, const std::string& path,
                      const Image::JpegOptions& options) {
    Image::CheckJpegOutput(picture.width, picture.height, options, path);
    const int components = picture.layout.components;
    // A band is one row of MCUs: 16 luma rows and 8 chroma rows for 4:2:0, 8 rows for gray.
    const uint32_t lumaFactor = components == 3 ? 2 : 1;
    const uint32_t mcuColumns = (picture.width + 8 * lumaFactor - 1) / (8 * lumaFactor);
    // Each strip gets bands of its own, as strips are coded side by side.
    const auto encodeStrip = [&](uint32_t first, uint32_t rows, bool header) {
        ComponentBand bands[3];
        for (int c = 0; c < components; ++c) {
            const uint32_t factor = c == 0 ? lumaFactor : 1;
            ComponentBand& band = bands[c];
            band.plane = &picture.planes[c];
            // Whole MCUs wide, in this component's samples.
            band.paddedWidth = mcuColumns * 8 * factor;
            band.rows = 8 * factor;
            band.samples.resize(static_cast<std::size_t>(band.paddedWidth) * band.rows);
            for (uint32_t r = 0; r < band.rows; ++r) {
                band.rowPointers.push_back(band.samples.data() +
                                           static_cast<std::size_t>(r) * band.paddedWidth);
            }
        }
        Image::JpegErrorManager errors;
        jpeg_compress_struct cinfo = {};
        cinfo.err = Image::InitJpegErrors(errors);
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        const bool written = CompressRaw(cinfo, picture, first, rows, header, &buffer, &size, options, bands);
        jpeg_destroy_compress(&cinfo);
        Image::StripBytes bytes;
        if (written) {
            bytes.assign(buffer, buffer + size);
        }
        std::free(buffer);
        if (!written) {
            throw Image::ImageError("cannot write JPEG " + path + ": " + errors.message);
        }
        return bytes;
    };
    Image::WriteFileAtomically(path, [&](Image::AtomicFile& file) {
        Image::WriteJpegStrips(file, picture.height, 8 * lumaFactor, mcuColumns,
                               std::size_t(picture.width) * components, options.threads, encodeStrip);
    });
}

}  // namespace Tessellix
