#include "App/Nal/NalWriter.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include "App/Nal/NalError.h"
#include "App/Nal/NalText.h"

namespace Tessellix::Nal {

namespace {

AVCodecID CodecIdOf(NalCodec codec) {
    return codec == NalCodec::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC;
}

}  // namespace

NalWriter::NalWriter(const std::string& path, const NalStream& input) : m_path(path), m_input(input) {
    const int allocated = avformat_alloc_output_context2(&m_context, nullptr, nullptr, path.c_str());
    if (allocated < 0 || m_context == nullptr) {
        throw NalError("no output format for " + path +
                       " (use .mp4, .mov, .mkv, .h264 or .hevc): " + AvErrorText(allocated));
    }
    const std::string format = m_context->oformat->name;
    m_annexB = format == "h264" || format == "hevc";
    const AVCodecID codec = CodecIdOf(input.codec);
    if (avformat_query_codec(m_context->oformat, codec, FF_COMPLIANCE_NORMAL) != 1) {
        const std::string name = format;
        avformat_free_context(m_context);
        m_context = nullptr;
        throw NalError("the " + name + " format of " + path + " does not take " + CodecName(input.codec));
    }
}

NalWriter::~NalWriter() {
    if (m_context == nullptr) {
        return;
    }
    if (m_opened) {
        avio_closep(&m_context->pb);
    }
    avformat_free_context(m_context);
}

void NalWriter::Open(const boost::intrusive_ptr<const Quillo::IBlob>& extradata,
                     const std::string& filePath) {
    AVStream* stream = avformat_new_stream(m_context, nullptr);
    if (stream == nullptr) {
        throw NalError("cannot add a stream to " + m_path);
    }
    AVCodecParameters* parameters = stream->codecpar;
    parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters->codec_id = CodecIdOf(m_input.codec);
    parameters->width = m_input.width;
    parameters->height = m_input.height;
    stream->time_base = m_input.timeBase;
    if (extradata && extradata->GetSize() > 0) {
        const std::size_t size = extradata->GetSize();
        parameters->extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
        if (parameters->extradata == nullptr) {
            throw NalError("out of memory writing " + m_path);
        }
        std::memcpy(parameters->extradata, extradata->GetBytes(), size);
        parameters->extradata_size = static_cast<int>(size);
    }
    if ((m_context->oformat->flags & AVFMT_NOFILE) == 0) {
        const int opened = avio_open(&m_context->pb, filePath.c_str(), AVIO_FLAG_WRITE);
        if (opened < 0) {
            throw NalError("cannot create " + m_path + ": " + AvErrorText(opened));
        }
        m_opened = true;
    }
    const int written = avformat_write_header(m_context, nullptr);
    if (written < 0) {
        throw NalError("cannot write the header of " + m_path + ": " + AvErrorText(written));
    }
}

void NalWriter::Write(const Quillo::Proc::IDataPacket& packet, int64_t pts, int64_t dts) {
    AVPacket* copy = av_packet_clone(packet.GetAVPacket());
    if (copy == nullptr) {
        throw NalError("out of memory writing " + m_path);
    }
    copy->stream_index = 0;
    copy->pts = pts;
    copy->dts = dts;
    copy->pos = -1;
    av_packet_rescale_ts(copy, m_input.timeBase, m_context->streams[0]->time_base);
    const int written = av_interleaved_write_frame(m_context, copy);
    av_packet_free(&copy);
    if (written < 0) {
        throw NalError("cannot write to " + m_path + ": " + AvErrorText(written));
    }
}

void NalWriter::Finish() {
    const int written = av_write_trailer(m_context);
    if (written < 0) {
        throw NalError("cannot finish " + m_path + ": " + AvErrorText(written));
    }
    if (m_opened) {
        m_opened = false;
        const int closed = avio_closep(&m_context->pb);
        if (closed < 0) {
            throw NalError("cannot finish " + m_path + ": " + AvErrorText(closed));
        }
    }
}

}  // namespace Tessellix::Nal
