/*
 * Runs an FFmpeg decoder's send and receive calls, passing pictures to a callback through one
 * reused frame. Draining is a send of a null packet followed by receiving until the codec reports
 * its end.
 */
#include "Host/FFmpegDecodeLoop.h"

namespace Quillo {

int ReceivePictures(AVCodecContext& context, AVFrame& frame, const DecodedPictureSink& picture) {
    for (;;) {
        const int result = avcodec_receive_frame(&context, &frame);
        if (result < 0) {
            return result;
        }
        picture(frame);
        av_frame_unref(&frame);
    }
}

int SendPacket(AVCodecContext& context, const AVPacket* packet, AVFrame& frame,
               const DecodedPictureSink& picture) {
    int result = avcodec_send_packet(&context, packet);
    while (result == AVERROR(EAGAIN)) {
        // Room is made by taking the pictures out; while none comes, no send can succeed either.
        const int received = avcodec_receive_frame(&context, &frame);
        if (received < 0) {
            // If the codec neither takes input nor gives output, EAGAIN goes back to the caller
            // instead of looping forever.
            return received == AVERROR(EAGAIN) ? result : received;
        }
        picture(frame);
        av_frame_unref(&frame);
        result = avcodec_send_packet(&context, packet);
    }
    // Ending an already ended stream counts as success; a real packet sent after the end still
    // gets AVERROR_EOF.
    return packet == nullptr && result == AVERROR_EOF ? 0 : result;
}

int DrainPictures(AVCodecContext& context, AVFrame& frame, const DecodedPictureSink& picture) {
    const int sent = SendPacket(context, nullptr, frame, picture);
    if (sent < 0) {
        return sent;
    }
    const int result = ReceivePictures(context, frame, picture);
    return result == AVERROR_EOF ? 0 : result;
}

}  // namespace Quillo
