/*
 * Loads one video stream of a file into memory and finds its parameter sets. ReadNalStream opens
 * the file, picks the stream, settles the codec, extradata and length-prefix width, and then keeps
 * each packet of that stream with its times in microseconds. GetAnnexBParameterSets works on the
 * finished NalStream and relies on its codec and length size to tell which form the extradata has.
 * Failures end in a NalError that names the path.
 */
#include "App/Nal/NalInput.h"

#include <memory>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

#include "App/Nal/NalError.h"
#include "App/Nal/NalText.h"
#include "App/Nal/NalUnits.h"
#include "Host/FFmpegFormatOwners.h"
#include "Host/FFmpegOwners.h"
#include "Proc/CodecParsers/H264CodecParser.h"
#include "Proc/CodecParsers/HEVCCodecParser.h"

namespace Tessellix::Nal {

namespace {

namespace CP = Quillo::Proc::CodecParsers;

// Example: 3600 ticks of 1/90000 s become 40000. The missing-time marker is a sentinel, not a
// number, so it is mapped before any scaling.
int64_t ToMicroseconds(int64_t value, AVRational timeBase) {
    if (value == AV_NOPTS_VALUE) {
        return Quillo::NO_TIME;
    }
    return av_rescale_q(value, timeBase, AVRational{1, 1000000});
}

Quillo::AVFormatInputPtr OpenInput(const std::string& path) {
    AVFormatContext* raw = nullptr;
    const int opened = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (opened < 0) {
        throw NalError(path + ": cannot open: " + AvErrorText(opened));
    }
    // Ownership starts only after a successful open, because avformat_open_input frees the context
    // itself on failure. From here on a throw closes the input through the owner.
    Quillo::AVFormatInputPtr context(raw);
    const int found = avformat_find_stream_info(context.get(), nullptr);
    if (found < 0) {
        throw NalError(path + ": cannot read its streams: " + AvErrorText(found));
    }
    return context;
}

// Returns 0 for Annex B data, which is also the answer when there is no extradata. HEVC extradata
// counts as length-prefixed only if it has at least 4 bytes and an hvcC header.
std::size_t FindLengthSize(NalCodec codec, const Quillo::IBlob* extradata) {
    if (extradata == nullptr || extradata->GetSize() == 0) {
        return 0;
    }
    if (codec == NalCodec::H264) {
        return CP::GetAvccNALULengthSize(extradata->GetBytes(), extradata->GetSize());
    }
    if (extradata->GetSize() >= 4 && CP::IsHvcCHeader(extradata->GetBytes(), extradata->GetSize())) {
        return CP::GetHvccNALULengthSize(extradata->GetBytes(), extradata->GetSize());
    }
    return 0;
}

// Takes the packet over: the times are read first, since release() leaves the local pointer empty.
// A duration of 0 means unknown in libavformat and becomes NO_TIME.
boost::intrusive_ptr<Quillo::Proc::IDataPacket> WrapPacket(Quillo::AVPacketPtr packet, AVRational timeBase) {
    const int64_t pts = ToMicroseconds(packet->pts, timeBase);
    const int64_t dts = ToMicroseconds(packet->dts, timeBase);
    const int64_t duration =
        packet->duration > 0 ? ToMicroseconds(packet->duration, timeBase) : Quillo::NO_TIME;
    return Quillo::Proc::DataPacketFF::Create(packet.release(), Quillo::Proc::MEDIA_TYPE_VIDEO, pts, dts,
                                              duration);
}

}  // namespace

std::string CodecName(NalCodec codec) {
    return codec == NalCodec::H264 ? "H.264" : "HEVC";
}

NalStream ReadNalStream(const std::string& path) {
    Quillo::AVFormatInputPtr context = OpenInput(path);
    // With several video streams, libavformat's own ranking decides which one is read.
    const int index = av_find_best_stream(context.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        throw NalError(path + ": holds no video stream");
    }
    const AVStream* video = context->streams[index];
    const AVCodecParameters* parameters = video->codecpar;
    NalStream stream;
    stream.path = path;
    if (parameters->codec_id == AV_CODEC_ID_H264) {
        stream.codec = NalCodec::H264;
    } else if (parameters->codec_id == AV_CODEC_ID_HEVC) {
        stream.codec = NalCodec::HEVC;
    } else {
        throw NalError(path + ": the video stream is " + avcodec_get_name(parameters->codec_id) +
                       ", not H.264 or HEVC");
    }
    if (parameters->extradata_size > 0) {
        stream.extradata = Quillo::BlobFF::Create(parameters->extradata,
                                                  static_cast<std::size_t>(parameters->extradata_size));
    }
    // Needs the codec and extradata set above; SplitPacket and the picture-order reader later
    // depend on this width or on the stream that holds it.
    stream.lengthSize = FindLengthSize(stream.codec, stream.extradata.get());
    stream.timeBase = video->time_base;
    stream.width = parameters->width;
    stream.height = parameters->height;

    for (;;) {
        // Each round needs a new packet, because WrapPacket gives the previous one away. Packets
        // of other streams are freed when the loop continues.
        Quillo::AVPacketPtr packet(av_packet_alloc());
        if (!packet) {
            throw NalError(path + ": out of memory while reading");
        }
        const int read = av_read_frame(context.get(), packet.get());
        if (read == AVERROR_EOF) {
            break;
        }
        if (read < 0) {
            // The number counts the video packets kept so far, so it matches the "packet N" used
            // in the parameter-set list.
            throw NalError(path + ": cannot read packet " + std::to_string(stream.packets.size()) + ": " +
                           AvErrorText(read));
        }
        if (packet->stream_index != index) {
            continue;
        }
        stream.packets.push_back(WrapPacket(std::move(packet), stream.timeBase));
    }
    return stream;
}

boost::intrusive_ptr<const Quillo::IBlob> GetAnnexBParameterSets(const NalStream& stream) {
    if (stream.extradata && stream.extradata->GetSize() > 0) {
        if (stream.codec == NalCodec::H264) {
            return CP::H264_Extradata_Mp4toAnnexB(stream.extradata);
        }
        if (stream.IsLengthPrefixed()) {
            return CP::HEVC_Extradata_hvcCtoAnnexB(stream.extradata);
        }
        // HEVC extradata without an hvcC header is taken to be Annex B already and is returned as
        // it is.
        return stream.extradata;
    }
    // The first packet with at least one parameter set decides. Its sets are not combined with
    // those of later packets.
    for (const auto& packet : stream.packets) {
        CP::NaluList parameterSets;
        for (const NalUnit& unit : SplitPacket(stream, *packet)) {
            if (IsParameterSetUnit(stream.codec, unit)) {
                parameterSets.push_back(unit);
            }
        }
        if (!parameterSets.empty()) {
            return CP::NalusToAnnexB(parameterSets);
        }
    }
    throw NalError(stream.path + ": carries no parameter sets, neither in its extradata nor in its packets");
}

}  // namespace Tessellix::Nal
