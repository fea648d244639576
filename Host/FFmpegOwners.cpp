/*
 * Releases FFmpeg objects for their owners. The FFmpeg calls take a pointer's address and null it,
 * which here affects just the local parameter.
 */
#include "Host/FFmpegOwners.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

namespace Quillo {

void AVBufferUnref::operator()(AVBufferRef* buffer) const {
    av_buffer_unref(&buffer);
}

void AVFrameFree::operator()(AVFrame* frame) const {
    av_frame_free(&frame);
}

void AVCodecContextFree::operator()(AVCodecContext* context) const {
    avcodec_free_context(&context);
}

}  // namespace Quillo
