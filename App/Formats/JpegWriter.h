// Writes an RGB or gray picture as a baseline JPEG file with libjpeg(-turbo), 4:2:0 chroma for RGB.
// Large pictures are coded in strips on several threads. 16-bit pictures are rounded to 8 bits, JPEG's only
// depth here. An ICC profile, when given, goes into APP2 ICC_PROFILE markers (split over several markers when
// it is large).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// jpeglib.h uses size_t and FILE without including their headers.
#include <jpeglib.h>

#include "App/Files/AtomicFile.h"
#include "App/Formats/OrderedStrips.h"
#include "App/Formats/OutputMetadata.h"
#include "App/Image/RgbImage.h"
#include "App/Image/YuvView.h"
#include "App/Pixels/RgbRows.h"

namespace Tessellix::Formats {

struct JpegOptions {
    int quality = 90;  // 1 to 100
    std::vector<uint8_t> icc;
    // APPn segments written after the JFIF header (EXIF, XMP), before the ICC profile.
    std::vector<JpegMarker> markers = {};
    // Pictures of many rows are coded in strips on this many threads (0: the CPUs this process may
    // use) and joined with restart markers (see JpegStrips.h).
    unsigned threads = 0;
    // Run on the file once the JPEG is in it, before it is committed: what follows a JPEG in its
    // file (an Ultra HDR JPEG's gain map picture) is added here.
    std::function<void(Files::AtomicFile& file)> finish = {};
};

// Writes `markers` into a compression that has started; call between jpeg_start_compress and the
// first scanline.
void WriteJpegMarkers(jpeg_compress_struct& cinfo, const std::vector<JpegMarker>& markers);

// Rows for one JPEG coded into memory: RGB or gray scanlines, or raw 8-bit YCbCr 4:2:0 (or gray)
// planes that libjpeg takes without converting them.
struct JpegRowSource {
    int components = 3;
    J_COLOR_SPACE colourSpace = JCS_RGB;
    bool rawData = false;  // jpeg_write_raw_data; 4:2:0 sampling when there are three components
    // Feeds every row, between jpeg_start_compress and jpeg_finish_compress. libjpeg leaves it by
    // longjmp when it fails, so it may hold no object with a destructor.
    void (*writeRows)(jpeg_compress_struct& cinfo, void* context) = nullptr;
    void* context = nullptr;
};

// A complete JPEG of `rows` rows of `width` pixels; `header` adds the options' markers and ICC
// profile. Throws ImageError naming `path` when libjpeg fails.
StripBytes CompressJpegStrip(uint32_t width, uint32_t rows, const JpegRowSource& source,
                             const JpegOptions& options, bool header, const std::string& path);

// A whole picture coded into memory with the options' markers and ICC profile, in strips on the
// options' threads as a file is; `name` is what a failure names.
StripBytes EncodeJpeg(const Image::RgbImage& image, const JpegOptions& options, const std::string& name);
// The same of a grey plane whose every sample is looked up in `values` as it is coded, read in
// place: no picture is made of it.
StripBytes EncodeGreyJpeg(const Image::PlaneView& plane, const std::array<uint8_t, 256>& values,
                          const JpegOptions& options, const std::string& name);

// Throws ImageError naming the file when libjpeg fails or the quality is out of range.
void WriteJpeg(const Image::RgbImage& image, Files::AtomicFile& file, const JpegOptions& options = {});
void WriteJpegFile(const Image::RgbImage& image, const std::string& path, const JpegOptions& options = {});
// The same from rows made band by band: the RGB picture is never held whole.
void WriteJpeg(const Pixels::RgbRows& rows, Files::AtomicFile& file, const JpegOptions& options = {});
void WriteJpegFile(const Pixels::RgbRows& rows, const std::string& path, const JpegOptions& options = {});

// libjpeg's limits and the options' ranges; throws ImageError naming `path`.
void CheckJpegOutput(uint32_t width, uint32_t height, const JpegOptions& options, const std::string& path);

}  // namespace Tessellix::Formats
