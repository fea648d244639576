/*
 * Demuxes a file with libavformat into plain structs that own their bytes, and turns one such
 * packet back into a host packet. Reading opens the file, probes it, picks a stream, then walks
 * all packets and keeps those of the chosen stream. Times become microseconds on the way, so
 * ToDataPacket passes them on unchanged. An FFmpeg error while reading goes to Fail, which throws,
 * so no partial stream is returned.
 */
#include "tests/Support/Mp4Reader.h"

#include <cstring>
#include <memory>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "Host/FFmpegFormatOwners.h"
#include "Host/FFmpegOwners.h"

namespace Tessellix::Test {

namespace {

// The missing-time marker is tested first, as it would otherwise be scaled like a number.
// Rescaling rounds to nearest: 3003 in a 1/90000 time base becomes 33367.
int64_t ToMicroseconds(int64_t value, AVRational timeBase) {
    if (value == AV_NOPTS_VALUE) {
        return Quillo::NO_TIME;
    }
    return av_rescale_q(value, timeBase, AVRational{1, 1000000});
}

[[noreturn]] void Fail(const std::string& path, const std::string& step, int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof(text));
    throw std::runtime_error(path + ": " + step + " failed: " + text);
}

}  // namespace

ContainerVideoStream ReadContainerVideoStream(const std::string& path) {
    AVFormatContext* opened = nullptr;
    int result = avformat_open_input(&opened, path.c_str(), nullptr, nullptr);
    if (result < 0) {
        Fail(path, "avformat_open_input", result);
    }
    // Wrapped once the open has succeeded, because avformat_open_input frees the context itself on
    // failure.
    const Quillo::AVFormatInputPtr context(opened);
    result = avformat_find_stream_info(context.get(), nullptr);
    if (result < 0) {
        Fail(path, "avformat_find_stream_info", result);
    }
    const int index = av_find_best_stream(context.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        Fail(path, "av_find_best_stream", index);
    }
    const AVStream* stream = context->streams[index];
    const AVCodecParameters* parameters = stream->codecpar;

    ContainerVideoStream video;
    video.codecId = avcodec_get_name(parameters->codec_id);
    video.width = parameters->width;
    video.height = parameters->height;
    if (parameters->extradata_size > 0) {
        video.extradata.assign(parameters->extradata, parameters->extradata + parameters->extradata_size);
    }

    const Quillo::AVPacketPtr packet(av_packet_alloc());
    while ((result = av_read_frame(context.get(), packet.get())) >= 0) {
        if (packet->stream_index == index) {
            ContainerPacket read;
            read.pts = ToMicroseconds(packet->pts, stream->time_base);
            read.dts = ToMicroseconds(packet->dts, stream->time_base);
            read.duration = packet->duration == 0 ? 0 : ToMicroseconds(packet->duration, stream->time_base);
            read.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
            read.bytes.assign(packet->data, packet->data + packet->size);
            video.packets.push_back(std::move(read));
        }
        // Packets of other streams pass through here too: each read hands out a new reference,
        // which must be released before the next. The bytes kept were copied above.
        av_packet_unref(packet.get());
    }
    // Every negative result ends the loop, but just AVERROR_EOF means the file was read to its
    // end.
    if (result != AVERROR_EOF) {
        Fail(path, "av_read_frame", result);
    }
    return video;
}

boost::intrusive_ptr<Quillo::Proc::IDataPacket> ToDataPacket(const ContainerPacket& packet) {
    AVPacket* created = Quillo::CreatePacket(packet.bytes.size());
    if (created == nullptr) {
        throw std::runtime_error("CreatePacket failed");
    }
    // An empty vector may return a null data pointer, which memcpy must not be given.
    if (!packet.bytes.empty()) {
        std::memcpy(created->data, packet.bytes.data(), packet.bytes.size());
    }
    created->flags = packet.key ? AV_PKT_FLAG_KEY : 0;
    return Quillo::Proc::DataPacketFF::Create(created, Quillo::Proc::MEDIA_TYPE_VIDEO, packet.pts, packet.dts,
                                              packet.duration);
}

}  // namespace Tessellix::Test
