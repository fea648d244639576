/*
 * Routes libjpeg's failures into a longjmp: the message is put into the manager first, then
 * control returns to where setjmp last armed the jump buffer, in a function that must not have
 * returned yet. The warning and scan-limit hooks end in the same jump, while the block counts let
 * a reader refuse a picture before decoding it.
 */
#include "App/Formats/JpegError.h"

// After jpeglib.h, which it needs.
#include <jerror.h>

namespace Tessellix::Formats {
namespace {

void OnJpegError(j_common_ptr common) {
    // The cast works because `base` is the first member of JpegErrorManager, so both share one
    // address.
    JpegErrorManager* manager = reinterpret_cast<JpegErrorManager*>(common->err);
    (*common->err->format_message)(common, manager->message);
    std::longjmp(manager->jump, 1);
}

void OnJpegMessage(j_common_ptr, int) {}

}  // namespace

jpeg_error_mgr* InitJpegErrors(JpegErrorManager& manager) {
    jpeg_error_mgr* base = jpeg_std_error(&manager.base);
    base->error_exit = OnJpegError;
    base->emit_message = OnJpegMessage;
    return base;
}

void FailOnLostJpegData(j_common_ptr common, int level) {
    // Warnings come with a negative level, trace messages with zero or more.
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

void LimitJpegScans(j_common_ptr common) {
    constexpr int kMaxScans = 500;
    const auto* cinfo = reinterpret_cast<const jpeg_decompress_struct*>(common);
    if (cinfo->input_scan_number > kMaxScans) {
        JpegErrorManager* manager = reinterpret_cast<JpegErrorManager*>(common->err);
        std::snprintf(manager->message, sizeof(manager->message), "it has more than %d scans", kMaxScans);
        std::longjmp(manager->jump, 1);
    }
}

uint64_t JpegBlocks(const jpeg_decompress_struct& cinfo) {
    uint64_t blocks = 0;
    for (int i = 0; i < cinfo.num_components; ++i) {
        blocks += uint64_t{cinfo.comp_info[i].width_in_blocks} * cinfo.comp_info[i].height_in_blocks;
    }
    return blocks;
}

bool JpegTooShortForItsBlocks(const jpeg_decompress_struct& cinfo, uint64_t size) {
    // A 1000x1000 gray picture has 125 x 125 = 15625 blocks, so 1953 bytes (15624 bits) are
    // refused and 1954 pass.
    return !cinfo.arith_code && size * 8 < JpegBlocks(cinfo);
}

}  // namespace Tessellix::Formats
