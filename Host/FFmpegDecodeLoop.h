// The send/receive/drain steps of an FFmpeg decoder, written once for every caller. The codec's
// result codes come back as they are; what a caller makes of a failure is its own.
#pragma once

#include <functional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>

#include "Host/HostExport.h"
}

namespace Quillo {

// Called with each picture the codec gives out; the frame is unreferenced after the call.
using DecodedPictureSink = std::function<void(AVFrame& picture)>;

// Sends `packet` (null: the end of the stream). When the codec has no room for it (EAGAIN), the
// pictures it holds are received into `frame`, handed to `picture` (which may drop them) and the
// packet sent again. Returns the result of the last send; AVERROR_EOF after the end is 0.
QUILLO_HOST_API int SendPacket(AVCodecContext& context, const AVPacket* packet, AVFrame& frame,
                               const DecodedPictureSink& picture);

// Receives every picture ready now into `frame`, handing each to `picture`. Returns the codec's
// result that ended the loop: AVERROR(EAGAIN) (needs more input), AVERROR_EOF (drained) or a failure.
QUILLO_HOST_API int ReceivePictures(AVCodecContext& context, AVFrame& frame,
                                    const DecodedPictureSink& picture);

// Sends the end of the stream and receives every picture left. Returns 0 when drained, otherwise
// the failure.
QUILLO_HOST_API int DrainPictures(AVCodecContext& context, AVFrame& frame, const DecodedPictureSink& picture);

}  // namespace Quillo
