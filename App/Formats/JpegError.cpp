#include "App/Formats/JpegError.h"

namespace Tessellix::Formats {
namespace {

void OnJpegError(j_common_ptr common) {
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

}  // namespace Tessellix::Formats
