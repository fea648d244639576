/*
 * Decodes a JPEG from an open file or from memory into gray or RGB rows, with its EXIF, XMP and
 * ICC data. ReadJpeg drives the steps: header, size checks, saved markers, the caller's header
 * callback, then one of two row loops. The decoding steps share one libjpeg struct and report
 * failure as false, with the text left in the error manager for ReadJpeg to throw as an
 * ImageError. The checks must come before the rows or coefficients are allocated.
 */
#include "App/Formats/JpegReader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "App/Files/InputFile.h"
#include "App/Formats/JpegError.h"
#include "App/Image/ImageError.h"

// After jpeglib.h, which it needs.
#include <jerror.h>

namespace Tessellix::Formats {
namespace {

struct JpegHeader {
    JDIMENSION width = 0;
    JDIMENSION height = 0;
    int components = 0;
    // libjpeg keeps every coefficient of a picture of several scans before it reads the first.
    bool severalScans = false;
};

// The two steps hold no object with a destructor across setjmp, as longjmp would skip it.
// Reads from `stream`, or from `bytes` when there is no stream.
struct JpegSource {
    FILE* stream = nullptr;
    const uint8_t* bytes = nullptr;
    std::size_t size = 0;
};

bool ReadHeader(jpeg_decompress_struct& cinfo, jpeg_progress_mgr& progress, const JpegSource& source,
                JpegHeader& header) {
    JpegErrorManager& errors = *reinterpret_cast<JpegErrorManager*>(cinfo.err);
    // Armed before the struct is created, since jpeg_create_decompress can already fail. A libjpeg
    // error comes back here as a nonzero value, with its message already in `errors`.
    if (setjmp(errors.jump) != 0) {
        return false;
    }
    jpeg_create_decompress(&cinfo);
    // After the creation, which clears the struct.
    cinfo.progress = &progress;
    if (source.stream != nullptr) {
        jpeg_stdio_src(&cinfo, source.stream);
    } else {
        jpeg_mem_src(&cinfo, source.bytes, static_cast<unsigned long>(source.size));
    }
    // libjpeg drops APP markers unless told to keep them before the header is read. The limit of
    // 0xffff keeps a segment whole, as its length field has 16 bits.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xffff);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xffff);
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        // Leaves by the same route as a libjpeg error: text in the manager, then false. Copying
        // one byte less than the array holds keeps its final zero.
        std::strncpy(errors.message, "CMYK pictures are not supported", sizeof(errors.message) - 1);
        return false;
    }
    cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Fills the output_* fields now; otherwise jpeg_start_decompress would set them, too late for
    // the checks in ReadJpeg.
    jpeg_calc_output_dimensions(&cinfo);
    header.width = cinfo.output_width;
    header.height = cinfo.output_height;
    header.components = cinfo.output_components;
    header.severalScans = jpeg_has_multiple_scans(&cinfo) != 0;
    return true;
}

bool ReadRows(jpeg_decompress_struct& cinfo, Image::RgbImage& image) {
    JpegErrorManager& errors = *reinterpret_cast<JpegErrorManager*>(cinfo.err);
    // Armed anew, because the buffer set in ReadHeader refers to a call that has returned and may
    // not be jumped to.
    if (setjmp(errors.jump) != 0) {
        return false;
    }
    jpeg_start_decompress(&cinfo);
    // jpeg_read_scanlines advances output_scanline, which ends the loop; data that runs out raises
    // a warning that FailOnLostJpegData turns into a failure.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image.Row(cinfo.output_scanline);
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

// Rows decoded into memory that grows with them. The size of arithmetic-coded data says little about
// the picture's (a flat picture codes to almost nothing), so a file claiming a huge picture must
// fail at its first missing rows before the whole picture is allocated.
bool ReadRowsGrowing(jpeg_decompress_struct& cinfo, std::size_t rowBytes, std::vector<uint8_t>& rows) {
    JpegErrorManager& errors = *reinterpret_cast<JpegErrorManager*>(cinfo.err);
    if (setjmp(errors.jump) != 0) {
        return false;
    }
    jpeg_start_decompress(&cinfo);
    // Reserves at most 64 MiB up front, however big the claimed picture; beyond that the vector
    // grows only as rows are decoded. `rows` belongs to the caller, so a longjmp skips no
    // destructor.
    rows.reserve(std::min<std::size_t>(rowBytes * cinfo.output_height, std::size_t{64} << 20));
    while (cinfo.output_scanline < cinfo.output_height) {
        rows.resize(rows.size() + rowBytes);
        // Taken after the resize, which may have moved the buffer.
        JSAMPROW row = rows.data() + rows.size() - rowBytes;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

// Owns the libjpeg struct, so that leaving ReadJpeg by an exception also destroys it. `cinfo.err`
// points into `errors`, so the object must stay where it was built. The zeroed `cinfo` lets the
// destructor run even when creation failed.
struct JpegDecompressor {
    JpegErrorManager errors;
    jpeg_progress_mgr progress = {};
    jpeg_decompress_struct cinfo = {};
    JpegDecompressor() {
        cinfo.err = InitJpegErrors(errors);
        cinfo.err->emit_message = FailOnLostJpegData;
        progress.progress_monitor = LimitJpegScans;
    }
    ~JpegDecompressor() { jpeg_destroy_decompress(&cinfo); }
};

bool StartsWith(const jpeg_saved_marker_ptr marker, const char* signature, std::size_t length) {
    return marker->data_length >= length && std::memcmp(marker->data, signature, length) == 0;
}

// Walks the saved markers in file order. The first nonempty EXIF and XMP blocks win and later ones
// are skipped, while ICC chunks are gathered by number. Signatures are compared with their
// terminating zero, so sizeof gives both the length to match and the offset of what follows: 6 for
// EXIF, 12 for ICC.
PictureMetadata ReadMarkers(const std::string& name, const jpeg_decompress_struct& cinfo) {
    static const char kExif[] = "Exif\0";  // with the terminating zero: "Exif" and two zero bytes
    static const char kXmp[] = "http://ns.adobe.com/xap/1.0/";
    static const char kIcc[] = "ICC_PROFILE";
    PictureMetadata metadata;
    std::map<int, std::vector<uint8_t>> iccChunks;
    int iccCount = 0;
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker != nullptr; marker = marker->next) {
        const uint8_t* data = marker->data;
        if (marker->marker == JPEG_APP0 + 1 && StartsWith(marker, kExif, sizeof(kExif)) &&
            metadata.exif.empty()) {
            metadata.exif.assign(data + sizeof(kExif), data + marker->data_length);
        } else if (marker->marker == JPEG_APP0 + 1 && StartsWith(marker, kXmp, sizeof(kXmp)) &&
                   metadata.xmp.empty()) {
            metadata.xmp.assign(data + sizeof(kXmp), data + marker->data_length);
        } else if (marker->marker == JPEG_APP0 + 2 && StartsWith(marker, kIcc, sizeof(kIcc)) &&
                   marker->data_length >= sizeof(kIcc) + 2) {
            // Each chunk: its number (from 1) and the count of chunks, then its part of the profile.
            const int sequence = data[sizeof(kIcc)];
            const int count = data[sizeof(kIcc) + 1];
            // With a count of 3, chunks 1 to 3 may come in any order; number 0 or 4, a second
            // chunk 2, or a chunk that claims a count of 4 is refused.
            if (sequence == 0 || sequence > count || (iccCount != 0 && count != iccCount) ||
                iccChunks.count(sequence) != 0) {
                throw Image::ImageError(name + ": cannot read JPEG: its ICC profile chunks are inconsistent");
            }
            iccCount = count;
            iccChunks[sequence].assign(data + sizeof(kIcc) + 2, data + marker->data_length);
        }
    }
    if (!iccChunks.empty()) {
        // The numbers are unique and within 1 to the count, so an equal size means that none is
        // missing: chunks 1 and 3 of 3 give 2 and fail. The map then yields them in ascending
        // order.
        if (static_cast<int>(iccChunks.size()) != iccCount) {
            throw Image::ImageError(name + ": cannot read JPEG: its ICC profile has " +
                                    std::to_string(iccChunks.size()) + " of " + std::to_string(iccCount) +
                                    " chunks");
        }
        for (const auto& chunk : iccChunks) {
            metadata.icc.insert(metadata.icc.end(), chunk.second.begin(), chunk.second.end());
        }
    }
    return metadata;
}

// `name` is what failures call the source; `fileSize` the source's bytes when known.
InputPicture ReadJpeg(const std::string& name, const JpegSource& source, std::optional<uint64_t> fileSize,
                      const PictureHeaderSeen& seen) {
    JpegDecompressor decompressor;
    JpegHeader header;
    bool read = ReadHeader(decompressor.cinfo, decompressor.progress, source, header);
    InputPicture picture;
    if (read) {
        Image::CheckReadSize(name, header.width, header.height);
        if (fileSize && JpegTooShortForItsBlocks(decompressor.cinfo, *fileSize)) {
            throw Image::ImageError(name + ": cannot read JPEG: its " + std::to_string(*fileSize) +
                                    " bytes cannot hold a picture of " + std::to_string(header.width) + "x" +
                                    std::to_string(header.height));
        }
        // Arithmetic-coded data can be far shorter than its picture, and a picture of several scans is
        // held whole as coefficients (64 of two bytes a block) before any scan is read.
        if (decompressor.cinfo.arith_code && header.severalScans &&
            JpegBlocks(decompressor.cinfo) * 128 > kMaxArithmeticCoefficientBytes) {
            // The limit comes to 256 MiB / 128 = 2097152 blocks: a gray picture of 16384x8192,
            // 2048 x 1024 blocks, just passes.
            throw Image::ImageError(
                name + ": cannot read JPEG: a " + std::to_string(header.width) + "x" +
                std::to_string(header.height) +
                " picture coded arithmetically in several scans is held whole while it is read, "
                "more than the " +
                std::to_string(kMaxArithmeticCoefficientBytes >> 20) + " MB this reader allows");
        }
        // Comes before `seen`, which gets a pointer to this metadata, and before the rows, so that
        // a broken ICC profile fails without decoding them.
        picture.metadata = ReadMarkers(name, decompressor.cinfo);
        const int channels = header.components == 1 ? 1 : 3;
        if (seen && header.components == channels) {
            seen(PictureHeader{header.width, header.height, channels, 8, false, &picture.metadata});
        }
        if (header.components != channels) {
            read = false;
        } else if (decompressor.cinfo.arith_code) {
            std::vector<uint8_t> rows;
            read = ReadRowsGrowing(decompressor.cinfo, std::size_t{header.width} * channels, rows);
            if (read) {
                Image::RgbImage image(header.width, header.height, channels, 8);
                std::memcpy(image.Row(0), rows.data(), rows.size());
                picture.rgb = std::move(image);
            }
        } else {
            Image::RgbImage image(header.width, header.height, channels, 8);
            read = ReadRows(decompressor.cinfo, image);
            picture.rgb = std::move(image);
        }
    }
    if (!read) {
        throw Image::ImageError(name + ": cannot read JPEG: " + decompressor.errors.message);
    }
    return picture;
}

}  // namespace

InputPicture ReadJpegPicture(const std::string& path, const PictureHeaderSeen& seen,
                             const std::string& name) {
    const Files::InputFile file = Files::OpenInputFile(path, name);
    return ReadJpeg(Files::NameOf(path, name), JpegSource{file.get()}, Files::RegularFileSize(file.get()),
                    seen);
}

InputPicture ReadJpegPicture(const uint8_t* data, std::size_t size, const std::string& name) {
    return ReadJpeg(name, JpegSource{nullptr, data, size}, size, {});
}

Image::RgbImage ReadJpegFile(const std::string& path) {
    // ReadJpeg either throws or returns with `rgb` set, so it is dereferenced without a test.
    return std::move(*ReadJpegPicture(path).rgb);
}

}  // namespace Tessellix::Formats
