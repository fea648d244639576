// Owners of libavformat's objects, for the programs that read or write containers (the decode
// path links libavcodec alone, so these stay apart from Host/FFmpegOwners.h and are defined here).
#pragma once

#include <memory>

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

namespace Quillo {

// A context opened by avformat_open_input.
struct AVFormatInputClose {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

// A context made by avformat_alloc_output_context2. Its I/O context is not its own: the caller
// that set `pb` owns that.
struct AVFormatOutputFree {
    void operator()(AVFormatContext* context) const { avformat_free_context(context); }
};

// A custom I/O context from avio_alloc_context, with the buffer it holds (which FFmpeg may have
// replaced by one of its own).
struct AVIOContextFree {
    void operator()(AVIOContext* io) const {
        if (io != nullptr) {
            av_freep(&io->buffer);
        }
        avio_context_free(&io);
    }
};

// Memory from av_malloc.
struct AVMallocFree {
    void operator()(void* memory) const { av_free(memory); }
};

using AVFormatInputPtr = std::unique_ptr<AVFormatContext, AVFormatInputClose>;
using AVFormatOutputPtr = std::unique_ptr<AVFormatContext, AVFormatOutputFree>;
using AVIOContextPtr = std::unique_ptr<AVIOContext, AVIOContextFree>;
using AVMallocPtr = std::unique_ptr<unsigned char, AVMallocFree>;

}  // namespace Quillo
