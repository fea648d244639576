/*
 * Codes 8-bit YCbCr 4:2:0 or grey planes straight into a JPEG, without a detour through RGB.
 * IsJpegYcbcr tells whether a picture qualifies, and WriteYuvJpegFile builds its bands on that
 * layout. Each strip waits for its samples, sets up its own bands and passes them to
 * CompressJpegStrip with WriteRawBands as the callback, which refills the bands from the planes
 * one MCU row at a time.
 */
#include "App/Decode/YuvJpeg.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "App/Files/AtomicFile.h"
#include "App/Formats/JpegError.h"
#include "App/Formats/JpegStrips.h"
#include "App/Image/H273.h"
#include "App/Image/ImageError.h"

namespace Tessellix::Decode {
namespace {

// One band of MCU rows of a component, padded to whole blocks by repeating the last column and row.
struct ComponentBand {
    const Image::PlaneView* plane = nullptr;
    uint32_t paddedWidth = 0;
    uint32_t rows = 0;  // rows of the component in one band of MCU rows
    std::vector<JSAMPLE> samples;
    // These point into samples, so samples must keep its size once they are set.
    std::vector<JSAMPROW> rowPointers;

    // The plane needs at least one row and one column, as the padding copies its last ones. A luma
    // plane 100 wide is padded to 112: columns 100 to 111 repeat column 99.
    void Fill(uint32_t firstRow) {
        for (uint32_t r = 0; r < rows; ++r) {
            const uint32_t sourceRow = std::min(firstRow + r, plane->height - 1);
            JSAMPLE* out = samples.data() + static_cast<std::size_t>(r) * paddedWidth;
            std::memcpy(out, plane->Row(sourceRow), plane->width);
            std::fill(out + plane->width, out + paddedWidth, out[plane->width - 1]);
        }
    }
};

struct YuvStrip {
    uint32_t first = 0;  // a whole number of bands
    int components = 0;
    ComponentBand* bands = nullptr;
};

void WriteRawBands(jpeg_compress_struct& cinfo, void* context) {
    const YuvStrip& strip = *static_cast<const YuvStrip*>(context);
    JSAMPARRAY planes[3];
    for (int c = 0; c < strip.components; ++c) {
        planes[c] = strip.bands[c].rowPointers.data();
    }
    const uint32_t lumaRowsPerBand = strip.bands[0].rows;
    while (cinfo.next_scanline < cinfo.image_height) {
        // next_scanline counts from the strip's top, so the strip's first row is added to find the
        // band in the picture. With first 160, next_scanline 32 and 16 luma rows a band, band 12
        // starts at luma row 192 and chroma row 96.
        const uint32_t band = (strip.first + cinfo.next_scanline) / lumaRowsPerBand;
        for (int c = 0; c < strip.components; ++c) {
            strip.bands[c].Fill(band * strip.bands[c].rows);
        }
        // Takes a whole band and moves next_scanline on by its luma rows, even past the end: a
        // strip of 20 rows takes two calls, at 0 and 16.
        jpeg_write_raw_data(&cinfo, planes, lumaRowsPerBand);
    }
}

}  // namespace

bool IsJpegYcbcr(const Image::YuvView& picture, const Pixels::YuvToRgbConversion& conversion) {
    const Image::YuvLayout& layout = picture.layout;
    if (layout.bitDepth != 8 || !conversion.fullRange) {
        return false;
    }
    if (layout.components == 1) {
        return true;
    }
    // Both matrices have the BT.601 coefficients that JFIF readers assume; another matrix would
    // shift the colours.
    return layout.components == 3 && layout.chromaShiftX == 1 && layout.chromaShiftY == 1 &&
           (conversion.matrix == Image::H273::kMatrixBt470bg ||
            conversion.matrix == Image::H273::kMatrixSmpte170m);
}

void WriteYuvJpegFile(const Image::YuvView& picture, const std::string& path,
                      const Formats::JpegOptions& options, const Pixels::SampleWait& wait) {
    Formats::CheckJpegOutput(picture.width, picture.height, options, path);
    const int components = picture.layout.components;
    // A band is one row of MCUs: 16 luma rows and 8 chroma rows for 4:2:0, 8 rows for gray.
    const uint32_t lumaFactor = components == 3 ? 2 : 1;
    const uint32_t mcuColumns = (picture.width + 8 * lumaFactor - 1) / (8 * lumaFactor);
    // Each strip gets bands of its own, as strips are coded side by side.
    const auto encodeStrip = [&](uint32_t first, uint32_t rows, bool header) {
        // Must come before the planes are read, as their samples may still be decoding. The rows
        // are luma rows.
        if (wait) {
            wait(0, first, picture.width, first + rows);
        }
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
        YuvStrip strip{first, components, bands};
        Formats::JpegRowSource source;
        source.components = components;
        source.colourSpace = components == 1 ? JCS_GRAYSCALE : JCS_YCbCr;
        source.rawData = true;
        source.writeRows = WriteRawBands;
        source.context = &strip;
        return Formats::CompressJpegStrip(picture.width, rows, source, options, header, path);
    };
    Files::WriteFileAtomically(path, [&](Files::AtomicFile& file) {
        Formats::WriteJpegStrips(file, picture.height, 8 * lumaFactor, mcuColumns,
                                 std::size_t(picture.width) * components, options.threads, encodeStrip);
        // Runs after the last strip but inside the atomic write, so what it adds belongs to the
        // same file.
        if (options.finish) {
            options.finish(file);
        }
    });
}

}  // namespace Tessellix::Decode
