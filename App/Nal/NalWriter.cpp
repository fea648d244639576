/*
 * Muxes one H.264 or HEVC stream through libavformat into a file that is put in place only at the
 * end. The constructor settles the format, Open adds the single stream, connects the I/O and
 * writes the header, Write sends packets, and Finish writes the trailer and commits; they must run
 * in that order. What the muxer produces goes through WriteBytes and SeekBytes to the stream of
 * the AtomicFile that Open created. CheckOutputFormat makes the constructor's name and extension
 * tests earlier, as usage errors.
 */
#include "App/Nal/NalWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include "App/Files/AtomicFile.h"
#include "App/Nal/NalError.h"
#include "App/Nal/NalText.h"
#include "App/Tool/CommandLine.h"
#include "Host/FFmpegOwners.h"

namespace Tessellix::Nal {

namespace {

AVCodecID CodecIdOf(NalCodec codec) {
    return codec == NalCodec::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC;
}

// libavformat's names for the formats a user names.
const char* MuxerNamed(const std::string& name) {
    if (name == "h264" || name == "264") {
        return "h264";
    }
    if (name == "hevc" || name == "h265" || name == "265") {
        return "hevc";
    }
    if (name == "mp4") {
        return "mp4";
    }
    if (name == "mov") {
        return "mov";
    }
    if (name == "mkv" || name == "matroska") {
        return "matroska";
    }
    // An empty name ends here too, so callers test for emptiness to tell a format not given from
    // an unknown one.
    return nullptr;
}

// The muxer writes through the AtomicFile's stream, which is a seekable file even for standard
// output, so that MP4's index can be written at the end.
int WriteBytes(void* opaque, uint8_t* data, int size) {
    FILE* stream = static_cast<Files::AtomicFile*>(opaque)->Stream();
    if (std::fwrite(data, 1, static_cast<std::size_t>(size), stream) == static_cast<std::size_t>(size)) {
        return size;
    }
    // EIO stands in when errno is 0, since AVERROR(0) would be 0 and not read as an error.
    return AVERROR(errno != 0 ? errno : EIO);
}

int64_t SeekBytes(void* opaque, int64_t offset, int whence) {
    FILE* stream = static_cast<Files::AtomicFile*>(opaque)->Stream();
    // AVSEEK_SIZE asks for the file's size, not for a move, so the position is put back after
    // measuring at the end.
    if ((whence & AVSEEK_SIZE) != 0) {
        const off_t here = ftello(stream);
        if (here < 0 || fseeko(stream, 0, SEEK_END) != 0) {
            return AVERROR(EIO);
        }
        const off_t size = ftello(stream);
        return fseeko(stream, here, SEEK_SET) == 0 ? size : AVERROR(EIO);
    }
    // AVSEEK_FORCE is libavformat's own flag and means nothing to fseeko, so it is masked off.
    // fseeko returns only 0 on success; ftello supplies the new position that the caller expects.
    return fseeko(stream, offset, whence & ~AVSEEK_FORCE) == 0 ? ftello(stream) : AVERROR(EIO);
}

}  // namespace

void CheckOutputFormat(const std::string& path, const std::string& formatName) {
    if (!formatName.empty() && MuxerNamed(formatName) == nullptr) {
        throw Tool::UsageError("--format takes mp4, mov, mkv, h264 or hevc, not '" + formatName + "'");
    }
    if (formatName.empty() && path == "-") {
        throw Tool::UsageError("standard output needs --format mp4, mov, mkv, h264 or hevc");
    }
    // Only the extension is tested here. Whether the format takes the stream's codec is known once
    // the input is read, and the constructor tests that.
    if (formatName.empty() && av_guess_format(nullptr, path.c_str(), nullptr) == nullptr) {
        throw Tool::UsageError("the output " + path +
                               " has no known extension (.mp4, .mov, .mkv, .h264, .hevc); give --format");
    }
}

NalWriter::NalWriter(const std::string& path, const NalStream& input, const std::string& formatName)
    : m_path(path), m_input(input) {
    const char* muxer = MuxerNamed(formatName);
    if (!formatName.empty() && muxer == nullptr) {
        throw NalError("no output format named " + formatName + " (use mp4, mov, mkv, h264 or hevc)");
    }
    if (muxer == nullptr && path == "-") {
        throw NalError("standard output needs a format: --format mp4, mov, mkv, h264 or hevc");
    }
    AVFormatContext* context = nullptr;
    // Either the muxer name or the path is passed, never both: with no name, libavformat guesses
    // the format from the path's extension.
    const int allocated =
        avformat_alloc_output_context2(&context, nullptr, muxer, muxer != nullptr ? nullptr : path.c_str());
    m_context.reset(context);
    if (allocated < 0 || !m_context) {
        throw NalError("no output format for " + path +
                       " (use .mp4, .mov, .mkv, .h264 or .hevc): " + AvErrorText(allocated));
    }
    const std::string format = m_context->oformat->name;
    // These are the names of libavformat's raw muxers, so the test holds whether the format was
    // named or guessed.
    m_annexB = format == "h264" || format == "hevc";
    const AVCodecID codec = CodecIdOf(input.codec);
    // The query gives 1 for a codec the format can store, 0 for one it cannot and a negative value
    // when it does not know; the last two are both refused. HEVC into the raw h264 format fails
    // here, for example.
    if (avformat_query_codec(m_context->oformat, codec, FF_COMPLIANCE_NORMAL) != 1) {
        throw NalError("the " + format + " format of " + path + " does not take " + CodecName(input.codec));
    }
}

NalWriter::~NalWriter() {
    // The I/O context goes first; the format context must not reach it while it is freed.
    if (m_context) {
        m_context->pb = nullptr;
    }
}

// Call once, before Write. The header is written here, so the extradata must already be in the
// form the chosen format expects.
void NalWriter::Open(const boost::intrusive_ptr<const Quillo::IBlob>& extradata) {
    AVStream* stream = avformat_new_stream(m_context.get(), nullptr);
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
        // FFmpeg requires zeroed padding after extradata because its bit readers may read past the
        // end. The buffer must come from av_malloc's family, as the codec parameters free it
        // themselves.
        parameters->extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
        if (parameters->extradata == nullptr) {
            throw NalError("out of memory writing " + m_path);
        }
        std::memcpy(parameters->extradata, extradata->GetBytes(), size);
        parameters->extradata_size = static_cast<int>(size);
    }
    // Formats flagged AVFMT_NOFILE do their own I/O; m_file and m_io then stay null, which Finish
    // allows for.
    if ((m_context->oformat->flags & AVFMT_NOFILE) == 0) {
        try {
            m_file = std::make_unique<Files::AtomicFile>(m_path);
        } catch (const std::exception& failure) {
            throw NalError(failure.what());
        }
        constexpr int kBufferSize = 1 << 16;
        // The smart pointer keeps the buffer until the I/O context exists, so it is freed if that
        // allocation fails.
        Quillo::AVMallocPtr buffer(static_cast<unsigned char*>(av_malloc(kBufferSize)));
        if (buffer) {
            // Opened for writing only: the read callback is null, and m_file is what WriteBytes
            // and SeekBytes receive as opaque.
            m_io.reset(avio_alloc_context(buffer.get(), kBufferSize, 1, m_file.get(), nullptr, WriteBytes,
                                          SeekBytes));
        }
        if (!m_io) {
            throw NalError("out of memory writing " + m_path);
        }
        buffer.release();  // the I/O context holds it now
        m_context->pb = m_io.get();
    }
    const int written = avformat_write_header(m_context.get(), nullptr);
    if (written < 0) {
        throw NalError("cannot write the header of " + m_path + ": " + AvErrorText(written));
    }
}

void NalWriter::Write(const Quillo::Proc::IDataPacket& packet, const PacketTimes& times) {
    // The caller's packet is const, so the stream index and times are set on a clone, which shares
    // the payload when it is reference counted.
    const Quillo::AVPacketPtr copy(av_packet_clone(packet.GetAVPacket()));
    if (!copy) {
        throw NalError("out of memory writing " + m_path);
    }
    copy->stream_index = 0;
    copy->pts = times.pts;
    copy->dts = times.dts;
    if (times.duration > 0) {
        copy->duration = times.duration;
    }
    // The byte position came from the input and has no meaning in the output; -1 marks it unknown.
    copy->pos = -1;
    // The stream's time base is read now because writing the header may have replaced the one Open
    // set. From 1/25 to Matroska's 1/1000, a dts of 3 becomes 120. AV_NOPTS_VALUE passes through
    // unchanged.
    av_packet_rescale_ts(copy.get(), m_input.timeBase, m_context->streams[0]->time_base);
    // The muxer takes over the packet's reference and leaves the clone blank, so only the empty
    // packet is left for the smart pointer to free.
    const int written = av_interleaved_write_frame(m_context.get(), copy.get());
    if (written < 0) {
        throw NalError("cannot write to " + m_path + ": " + AvErrorText(written));
    }
}

void NalWriter::Finish() {
    const int written = av_write_trailer(m_context.get());
    if (written < 0) {
        throw NalError("cannot finish " + m_path + ": " + AvErrorText(written));
    }
    // The trailer may still sit in the I/O buffer. Flushing before the commit gets it into the
    // file, and the context's error field shows failures of the write callback that no return
    // value reported.
    if (m_io) {
        avio_flush(m_io.get());
        if (m_io->error < 0) {
            throw NalError("cannot write to " + m_path + ": " + AvErrorText(m_io->error));
        }
    }
    // The commit comes last, so that any failure above leaves by exception before the file is put
    // in place.
    if (m_file) {
        try {
            m_file->Commit();
        } catch (const std::exception& failure) {
            throw NalError(failure.what());
        }
    }
}

}  // namespace Tessellix::Nal
