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

// libjpeg only warns when the coded data ends early or is damaged, and fills the rest of the
// picture in gray; for the encoder that is a wrong picture, so those warnings fail the read. Others
// (stray bytes between segments, say) leave the picture whole and stay warnings.
void FailOnLostData(j_common_ptr common, int level) {
    if (level >= 0) {
        return;
    }
    switch (common->err->msg_code) {
        case JWRN_JPEG_EOF:
        case JWRN_HIT_MARKER:
        case JWRN_MUST_RESYNC:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE:
            (*common->err->error_exit)(common);
            break;
        default:
            break;
    }
}

// Each scan passes over the whole picture again: a small progressive file of endless scans would
// keep the decoder busy without end. Honest encoders write a few dozen at most.
constexpr int kMaxScans = 500;

void LimitScans(j_common_ptr common) {
    const auto* cinfo = reinterpret_cast<const jpeg_decompress_struct*>(common);
    if (cinfo->input_scan_number > kMaxScans) {
        JpegErrorManager* manager = reinterpret_cast<JpegErrorManager*>(common->err);
        std::snprintf(manager->message, sizeof(manager->message), "it has more than %d scans", kMaxScans);
        std::longjmp(manager->jump, 1);
    }
}

// The two steps hold no object with a destructor across setjmp, as longjmp would skip it.
bool ReadHeader(jpeg_decompress_struct& cinfo, jpeg_progress_mgr& progress, FILE* stream,
                JpegHeader& header) {
    JpegErrorManager& errors = *reinterpret_cast<JpegErrorManager*>(cinfo.err);
    if (setjmp(errors.jump) != 0) {
        return false;
    }
    jpeg_create_decompress(&cinfo);
    // After the creation, which clears the struct.
    cinfo.progress = &progress;
    jpeg_stdio_src(&cinfo, stream);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xffff);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xffff);
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        std::strncpy(errors.message, "CMYK pictures are not supported", sizeof(errors.message) - 1);
        return false;
    }
    cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_calc_output_dimensions(&cinfo);
    header.width = cinfo.output_width;
    header.height = cinfo.output_height;
    header.components = cinfo.output_components;
    header.severalScans = jpeg_has_multiple_scans(&cinfo) != 0;
    return true;
}

bool ReadRows(jpeg_decompress_struct& cinfo, Image::RgbImage& image) {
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

// Rows decoded into memory that grows with them. The size of arithmetic-coded data says little about
// the picture's (a flat picture codes to almost nothing), so a file claiming a huge picture must
// fail at its first missing rows before the whole picture is allocated.
bool ReadRowsGrowing(jpeg_decompress_struct& cinfo, std::size_t rowBytes, std::vector<uint8_t>& rows) {
    JpegErrorManager& errors = *reinterpret_cast<JpegErrorManager*>(cinfo.err);
    if (setjmp(errors.jump) != 0) {
        return false;
    }
    jpeg_start_decompress(&cinfo);
    rows.reserve(std::min<std::size_t>(rowBytes * cinfo.output_height, std::size_t{64} << 20));
    while (cinfo.output_scanline < cinfo.output_height) {
        rows.resize(rows.size() + rowBytes);
        JSAMPROW row = rows.data() + rows.size() - rowBytes;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

struct JpegDecompressor {
    JpegErrorManager errors;
    jpeg_progress_mgr progress = {};
    jpeg_decompress_struct cinfo = {};
    JpegDecompressor() {
        cinfo.err = InitJpegErrors(errors);
        cinfo.err->emit_message = FailOnLostData;
        progress.progress_monitor = LimitScans;
    }
    ~JpegDecompressor() { jpeg_destroy_decompress(&cinfo); }
};

bool StartsWith(const jpeg_saved_marker_ptr marker, const char* signature, std::size_t length) {
    return marker->data_length >= length && std::memcmp(marker->data, signature, length) == 0;
}

PictureMetadata ReadMarkers(const std::string& path, const jpeg_decompress_struct& cinfo) {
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
            if (sequence == 0 || sequence > count || (iccCount != 0 && count != iccCount) ||
                iccChunks.count(sequence) != 0) {
                throw Image::ImageError(path + ": cannot read JPEG: its ICC profile chunks are inconsistent");
            }
            iccCount = count;
            iccChunks[sequence].assign(data + sizeof(kIcc) + 2, data + marker->data_length);
        }
    }
    if (!iccChunks.empty()) {
        if (static_cast<int>(iccChunks.size()) != iccCount) {
            throw Image::ImageError(path + ": cannot read JPEG: its ICC profile has " +
                                    std::to_string(iccChunks.size()) + " of " + std::to_string(iccCount) +
                                    " chunks");
        }
        for (const auto& chunk : iccChunks) {
            metadata.icc.insert(metadata.icc.end(), chunk.second.begin(), chunk.second.end());
        }
    }
    return metadata;
}

// The memory libjpeg takes for the coefficients of a picture of several scans, allowed for
// arithmetic coding, where the file's size does not bound the picture's.
constexpr uint64_t kMaxArithmeticCoefficientBytes = uint64_t{256} << 20;

uint64_t Blocks(const jpeg_decompress_struct& cinfo) {
    uint64_t blocks = 0;
    for (int i = 0; i < cinfo.num_components; ++i) {
        blocks += uint64_t{cinfo.comp_info[i].width_in_blocks} * cinfo.comp_info[i].height_in_blocks;
    }
    return blocks;
}

// Whether the file is too short for the picture its frame header claims: in Huffman coding (the
// first DC scan of each component, progressive or not) every block takes at least one bit.
// Arithmetic coding can take less, so it is not judged.
bool TooShortForItsBlocks(const jpeg_decompress_struct& cinfo, uint64_t fileSize) {
    return !cinfo.arith_code && fileSize * 8 < Blocks(cinfo);
}

}  // namespace

InputPicture ReadJpegPicture(const std::string& path, const PictureHeaderSeen& seen) {
    const Files::InputFile file = Files::OpenInputFile(path);
    JpegDecompressor decompressor;
    JpegHeader header;
    bool read = ReadHeader(decompressor.cinfo, decompressor.progress, file.get(), header);
    InputPicture picture;
    if (read) {
        Image::CheckReadSize(path, header.width, header.height);
        const std::optional<uint64_t> fileSize = Files::RegularFileSize(file.get());
        if (fileSize && TooShortForItsBlocks(decompressor.cinfo, *fileSize)) {
            throw Image::ImageError(path + ": cannot read JPEG: its " + std::to_string(*fileSize) +
                                    " bytes cannot hold a picture of " + std::to_string(header.width) + "x" +
                                    std::to_string(header.height));
        }
        // Arithmetic-coded data can be far shorter than its picture, and a picture of several scans is
        // held whole as coefficients (64 of two bytes a block) before any scan is read.
        if (decompressor.cinfo.arith_code && header.severalScans &&
            Blocks(decompressor.cinfo) * 128 > kMaxArithmeticCoefficientBytes) {
            throw Image::ImageError(
                path + ": cannot read JPEG: a " + std::to_string(header.width) + "x" +
                std::to_string(header.height) +
                " picture coded arithmetically in several scans is held whole while it is read, "
                "more than the " +
                std::to_string(kMaxArithmeticCoefficientBytes >> 20) + " MB this reader allows");
        }
        picture.metadata = ReadMarkers(path, decompressor.cinfo);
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
        throw Image::ImageError(path + ": cannot read JPEG: " + decompressor.errors.message);
    }
    return picture;
}

Image::RgbImage ReadJpegFile(const std::string& path) {
    return std::move(*ReadJpegPicture(path).rgb);
}

}  // namespace Tessellix::Formats
