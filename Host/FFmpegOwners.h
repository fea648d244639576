// Owners of FFmpeg's objects: each frees its object with FFmpeg's own free function however the
// owner goes, a throw between allocation and hand-over included. Every buffer, packet, frame and
// codec context the project allocates is held by one of these from the moment it exists. The deleters
// are defined out of line, so that a header holding an owner needs no FFmpeg header.
#pragma once

#include <memory>

#include "Host/HostExport.h"
#include "Host/Media.h"

struct AVBufferRef;
struct AVCodecContext;
struct AVFrame;

namespace Quillo {

struct QUILLO_HOST_API AVFrameFree {
    void operator()(AVFrame* frame) const;
};

struct QUILLO_HOST_API AVCodecContextFree {
    void operator()(AVCodecContext* context) const;
};

// One reference to a reference-counted buffer (av_buffer_unref).
struct QUILLO_HOST_API AVBufferUnref {
    void operator()(AVBufferRef* buffer) const;
};

using AVBufferRefPtr = std::unique_ptr<AVBufferRef, AVBufferUnref>;
using AVPacketPtr = std::unique_ptr<AVPacket, AVPacketFree>;
using AVFramePtr = std::unique_ptr<AVFrame, AVFrameFree>;
using AVCodecContextPtr = std::unique_ptr<AVCodecContext, AVCodecContextFree>;

}  // namespace Quillo
