// Owners of FFmpeg's objects: each frees its object with FFmpeg's own free function however the
// owner goes, a throw between allocation and hand-over included. Every packet, frame and codec
// context the project allocates is held by one of these from the moment it exists.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "Host/Media.h"

namespace Quillo {

struct AVFrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

struct AVCodecContextFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};

using AVPacketPtr = std::unique_ptr<AVPacket, AVPacketFree>;
using AVFramePtr = std::unique_ptr<AVFrame, AVFrameFree>;
using AVCodecContextPtr = std::unique_ptr<AVCodecContext, AVCodecContextFree>;

}  // namespace Quillo
