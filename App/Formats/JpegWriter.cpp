/*
 * Codes RGB and grey pictures as JPEG with libjpeg, into an atomic file or into memory. The public
 * writers check the limits, work out the MCU grid and give WriteJpegStrips a callback that codes
 * one band of rows. Those callbacks end in CompressJpegStrip, which runs one compressor per strip
 * and pulls its scanlines through the function pointer and context of a JpegRowSource. Strips may
 * be coded on several threads at once, so each call makes its own scratch row and context and
 * shares just the picture and options, which it reads and does not change.
 */
#include "App/Formats/JpegWriter.h"

#include <cstdlib>
#include <vector>

#include "App/Formats/JpegError.h"
#include "App/Formats/JpegStrips.h"
#include "App/Image/ImageError.h"

namespace Tessellix::Formats {
namespace {

// 16-bit rows are narrowed into `scratch`, which the caller sizes to one row.
const JSAMPLE* EightBitRow(const Image::RgbImage& image, uint32_t y, JSAMPLE* scratch) {
    // An 8-bit row is handed out in place and `scratch` is not touched, which is why EncodeRows
    // may leave it empty for such pictures.
    if (image.BitDepth() == 8) {
        return image.Row(y);
    }
    const uint16_t* row = image.Row16(y);
    const std::size_t samples = static_cast<std::size_t>(image.Width()) * image.Channels();
    for (std::size_t i = 0; i < samples; ++i) {
        // Adding half the divisor rounds to the nearest value: 128 gives 65407 / 65535 = 0, 129
        // gives 65662 / 65535 = 1, and 65535 gives 255. The largest sum, 16744192, fits 32 bits.
        scratch[i] = static_cast<JSAMPLE>((row[i] * 255u + 32767u) / 65535u);
    }
    return scratch;
}

// Holds no object with a destructor across setjmp, as longjmp would skip it.
bool Compress(jpeg_compress_struct& cinfo, uint32_t width, uint32_t rows, const JpegRowSource& source,
              const JpegOptions& options, bool header, unsigned char** buffer, unsigned long* size) {
    JpegErrorManager& errors = *reinterpret_cast<JpegErrorManager*>(cinfo.err);
    // The jump target has to be set before the first libjpeg call, since jpeg_create_compress can
    // fail too. A failure in any later call, also from within writeRows, comes back here with a
    // non-zero value. The compressor, buffer pointer and size belong to the caller, so they
    // outlast the jump.
    if (setjmp(errors.jump) != 0) {
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, buffer, size);
    cinfo.image_width = width;
    cinfo.image_height = rows;
    cinfo.input_components = source.components;
    cinfo.in_color_space = source.colourSpace;
    // The defaults depend on in_color_space, so that is set first; they also reset quality and
    // sampling factors, so those are set afterwards.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    if (source.rawData) {
        // With raw input libjpeg neither converts colours nor downsamples, so the factors must
        // describe the planes as they are: luma 2x2 against chroma 1x1 means four Y blocks, one Cb
        // and one Cr in a 16x16 MCU.
        cinfo.raw_data_in = TRUE;
        if (source.components == 3) {
            cinfo.comp_info[0].h_samp_factor = 2;
            cinfo.comp_info[0].v_samp_factor = 2;
            for (int c = 1; c < 3; ++c) {
                cinfo.comp_info[c].h_samp_factor = 1;
                cinfo.comp_info[c].v_samp_factor = 1;
            }
        }
    }
    jpeg_start_compress(&cinfo, TRUE);
    if (header) {
        WriteJpegMarkers(cinfo, options.markers);
        if (!options.icc.empty()) {
            jpeg_write_icc_profile(&cinfo, options.icc.data(), static_cast<unsigned int>(options.icc.size()));
        }
    }
    source.writeRows(cinfo, source.context);
    jpeg_finish_compress(&cinfo);
    return true;
}

// What WriteRgbRows receives through its untyped context. `first` is the image row that becomes
// scanline 0 of the strip: with first = 64, scanline 3 is read from row 67.
struct RgbStrip {
    const Image::RgbImage* image = nullptr;
    uint32_t first = 0;
    JSAMPLE* scratch = nullptr;
};

void WriteRgbRows(jpeg_compress_struct& cinfo, void* context) {
    const RgbStrip& strip = *static_cast<const RgbStrip*>(context);
    // jpeg_write_scanlines advances next_scanline, which both ends the loop and picks the next
    // row. Rows go in one at a time, so a single scratch row can be used again for each.
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg's row type is not const, but the compressor just reads from it, so the cast does
        // not lead to a change in the picture.
        JSAMPROW row =
            const_cast<JSAMPLE*>(EightBitRow(*strip.image, strip.first + cinfo.next_scanline, strip.scratch));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
}

StripBytes EncodeRows(const Image::RgbImage& image, uint32_t first, uint32_t rows, const JpegOptions& options,
                      bool header, const std::string& path) {
    // Two bytes a sample make RowBytes() / 2 the samples in a row: 100 RGB pixels of 16 bits are
    // 600 bytes, so 300 samples. The vector lives here, outside Compress, because a longjmp would
    // skip its destructor there.
    std::vector<JSAMPLE> scratch(image.BitDepth() == 8 ? 0 : image.RowBytes() / 2);
    RgbStrip strip{&image, first, scratch.data()};
    JpegRowSource source;
    source.components = image.Channels();
    source.colourSpace = image.Channels() == 1 ? JCS_GRAYSCALE : JCS_RGB;
    source.writeRows = WriteRgbRows;
    source.context = &strip;
    return CompressJpegStrip(image.Width(), rows, source, options, header, path);
}

struct MappedGreyStrip {
    const Image::PlaneView* plane = nullptr;
    const uint8_t* values = nullptr;
    uint32_t first = 0;
    JSAMPLE* scratch = nullptr;  // a row
};

void WriteMappedGreyRows(jpeg_compress_struct& cinfo, void* context) {
    const MappedGreyStrip& strip = *static_cast<const MappedGreyStrip*>(context);
    JSAMPROW row = strip.scratch;
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint8_t* samples = strip.plane->Row(strip.first + cinfo.next_scanline);
        for (uint32_t x = 0; x < strip.plane->width; ++x) {
            // A table of 256 entries covers every value of a uint8_t, so the lookup needs no range
            // check.
            strip.scratch[x] = strip.values[samples[x]];
        }
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
}

// A JPEG coded into memory: the strips appended to `jpeg`.
ByteSink Into(StripBytes& jpeg) {
    // The sink holds a reference, so `jpeg` must outlive it.
    return [&jpeg](const void* data, std::size_t size) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        jpeg.insert(jpeg.end(), bytes, bytes + size);
    };
}

// RGB input is coded as YCbCr 4:2:0 (libjpeg's default): MCUs of 16x16 pixels; gray as 8x8.
uint32_t McuSize(int channels) {
    // This must agree with the sampling that Compress ends up with, as it decides where strips are
    // cut and how many MCUs a restart interval holds.
    return channels == 1 ? 8 : 16;
}

}  // namespace

StripBytes CompressJpegStrip(uint32_t width, uint32_t rows, const JpegRowSource& source,
                             const JpegOptions& options, bool header, const std::string& path) {
    JpegErrorManager errors;
    // Zeroed so that jpeg_destroy_compress finds null pointers, not garbage, if libjpeg fails
    // before it has set the structure up.
    jpeg_compress_struct cinfo = {};
    cinfo.err = InitJpegErrors(errors);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool written = Compress(cinfo, width, rows, source, options, header, &buffer, &size);
    jpeg_destroy_compress(&cinfo);
    StripBytes bytes;
    if (written) {
        bytes.assign(buffer, buffer + size);
    }
    std::free(buffer);
    if (!written) {
        throw Image::ImageError("cannot write JPEG " + path + ": " + errors.message);
    }
    return bytes;
}

StripBytes EncodeJpeg(const Image::RgbImage& image, const JpegOptions& options, const std::string& name) {
    CheckJpegOutput(image.Width(), image.Height(), options, name);
    StripBytes jpeg;
    const uint32_t mcu = McuSize(image.Channels());
    // Rounding up counts the partly filled MCU at the right edge: 100 RGB pixels need (100 + 15) /
    // 16 = 7 MCUs.
    WriteJpegStrips(Into(jpeg), image.Height(), mcu, (image.Width() + mcu - 1) / mcu, image.RowBytes(),
                    options.threads, [&](uint32_t first, uint32_t rows, bool header) {
                        return EncodeRows(image, first, rows, options, header, name);
                    });
    return jpeg;
}

StripBytes EncodeGreyJpeg(const Image::PlaneView& plane, const std::array<uint8_t, 256>& values,
                          const JpegOptions& options, const std::string& name) {
    CheckJpegOutput(plane.width, plane.height, options, name);
    StripBytes jpeg;
    // Strips as EncodeJpeg plans them for a grey picture of this size, so the file is the same.
    const uint32_t mcu = McuSize(1);
    WriteJpegStrips(Into(jpeg), plane.height, mcu, (plane.width + mcu - 1) / mcu, plane.width,
                    options.threads, [&](uint32_t first, uint32_t rows, bool header) {
                        // Made anew in each call, since strips coded at the same time must not
                        // share a row buffer.
                        std::vector<JSAMPLE> scratch(plane.width);
                        MappedGreyStrip strip{&plane, values.data(), first, scratch.data()};
                        JpegRowSource source;
                        source.components = 1;
                        source.colourSpace = JCS_GRAYSCALE;
                        source.writeRows = WriteMappedGreyRows;
                        source.context = &strip;
                        return CompressJpegStrip(plane.width, rows, source, options, header, name);
                    });
    return jpeg;
}

void WriteJpegMarkers(jpeg_compress_struct& cinfo, const std::vector<JpegMarker>& markers) {
    for (const JpegMarker& marker : markers) {
        jpeg_write_marker(&cinfo, marker.code, marker.data.data(),
                          static_cast<unsigned int>(marker.data.size()));
    }
}

void CheckJpegOutput(uint32_t width, uint32_t height, const JpegOptions& options, const std::string& path) {
    if (options.quality < 1 || options.quality > 100) {
        throw Image::ImageError("JPEG quality must be 1 to 100");
    }
    if (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) {
        throw Image::ImageError("cannot write JPEG " + path + ": JPEG pictures are at most " +
                                std::to_string(JPEG_MAX_DIMENSION) + " pixels wide and high");
    }
    // Compress casts the profile's size to unsigned int for libjpeg, so a larger one would be cut
    // short silently.
    if (options.icc.size() > 0xffffffffu) {
        throw Image::ImageError("ICC profile too large for JPEG");
    }
}

void WriteJpeg(const Image::RgbImage& image, Files::AtomicFile& file, const JpegOptions& options) {
    CheckJpegOutput(image.Width(), image.Height(), options, file.TargetPath());
    const uint32_t mcu = McuSize(image.Channels());
    WriteJpegStrips(file, image.Height(), mcu, (image.Width() + mcu - 1) / mcu, image.RowBytes(),
                    options.threads, [&](uint32_t first, uint32_t rows, bool header) {
                        return EncodeRows(image, first, rows, options, header, file.TargetPath());
                    });
}

void WriteJpegFile(const Image::RgbImage& image, const std::string& path, const JpegOptions& options) {
    Files::WriteFileAtomically(path, [&](Files::AtomicFile& file) {
        WriteJpeg(image, file, options);
        // `finish` is optional, and calling an empty std::function would throw.
        if (options.finish) {
            options.finish(file);
        }
    });
}

void WriteJpeg(const Pixels::RgbRows& rows, Files::AtomicFile& file, const JpegOptions& options) {
    // Rows already held as one picture are coded straight from it, with no band copied.
    if (const Image::RgbImage* whole = rows.Whole()) {
        WriteJpeg(*whole, file, options);
        return;
    }
    CheckJpegOutput(rows.Width(), rows.Height(), options, file.TargetPath());
    const uint32_t mcu = McuSize(rows.Channels());
    // Widened before multiplying, so the product is not limited to 32 bits. BitDepth() / 8 is the
    // bytes of a sample.
    const std::size_t rowBytes = std::size_t(rows.Width()) * rows.Channels() * (rows.BitDepth() / 8);
    WriteJpegStrips(file, rows.Height(), mcu, (rows.Width() + mcu - 1) / mcu, rowBytes, options.threads,
                    [&](uint32_t first, uint32_t count, bool header) {
                        // Runs on the worker threads, so Fill must bear being called for several
                        // bands at once. Each band exists just while its strip is coded.
                        Image::RgbImage band = rows.MakeBand(count);
                        rows.Fill(first, band);
                        // Fill takes the picture's row number, but the band it fills starts at its
                        // own row 0, hence the 0 here.
                        return EncodeRows(band, 0, count, options, header, file.TargetPath());
                    });
}

void WriteJpegFile(const Pixels::RgbRows& rows, const std::string& path, const JpegOptions& options) {
    Files::WriteFileAtomically(path, [&](Files::AtomicFile& file) {
        WriteJpeg(rows, file, options);
        if (options.finish) {
            options.finish(file);
        }
    });
}

}  // namespace Tessellix::Formats
