// libjpeg's error handling turned into a jump back to the caller with the library's message, so
// that a failure becomes an ImageError instead of libjpeg's default exit().
#pragma once

// jpeglib.h uses size_t and FILE without including their headers.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

namespace Tessellix::Formats {

struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "";
};

// Sets up `manager` and returns the error manager to put into a compress or decompress struct.
jpeg_error_mgr* InitJpegErrors(JpegErrorManager& manager);

// For emit_message of a decompressor: libjpeg only warns when the coded data ends early or is
// damaged, and fills the rest of the picture in gray, which is a wrong picture, so those warnings
// fail the read. Others (stray bytes between segments, say) leave the picture whole and stay warnings.
void FailOnLostJpegData(j_common_ptr common, int level);

// For progress_monitor of a decompressor: each scan passes over the whole picture again, so a small
// progressive file of endless scans would keep the decoder busy without end; honest encoders write a
// few dozen at most, and more than 500 fail the read.
void LimitJpegScans(j_common_ptr common);

// The memory libjpeg takes for the coefficients of a picture of several scans, allowed for
// arithmetic coding, where the data's size does not bound the picture's.
constexpr uint64_t kMaxArithmeticCoefficientBytes = uint64_t{256} << 20;

// The 8x8 blocks of every component of the frame.
uint64_t JpegBlocks(const jpeg_decompress_struct& cinfo);

// Whether `size` bytes are too short for the picture the frame header claims: in Huffman coding
// (the first DC scan of each component, progressive or not) every block takes at least one bit.
// Arithmetic coding can take less, so it is not judged.
bool JpegTooShortForItsBlocks(const jpeg_decompress_struct& cinfo, uint64_t size);

}  // namespace Tessellix::Formats
