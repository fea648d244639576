// `nal convert`: length-prefixed packets to Annex B and back, by the output file's format.
#include <cstdio>
#include <optional>

#include "App/Image/AtomicFile.h"
#include "App/Image/SameFile.h"

#include "App/Nal/NalArguments.h"
#include "App/Nal/NalInput.h"
#include "App/Nal/NalRate.h"
#include "App/Nal/NalSubcommands.h"
#include "App/Nal/NalText.h"
#include "App/Nal/NalTimestamps.h"
#include "App/Nal/NalWriter.h"
#include "Host/Format.h"
#include "Proc/CodecParsers/H264CodecParser.h"
#include "Proc/CodecParsers/H264_HEVC_Common.h"
#include "Proc/CodecParsers/HEVCCodecParser.h"
#include "Proc/CodecParsers/HEVCParameterSets.h"

namespace Tessellix::Nal {

namespace {

namespace CP = Quillo::Proc::CodecParsers;
using PacketHandle = boost::intrusive_ptr<Quillo::Proc::IDataPacket>;

constexpr const char* kUsage = "convert [--rate FPS] INPUT OUTPUT";
// The record that the conversion writes gives every unit a 4-byte length prefix.
constexpr std::size_t kRecordLengthSize = 4;

const std::string& CodecId(NalCodec codec) {
    return codec == NalCodec::H264 ? Quillo::Conf::IFormatCodecVideo::CODEC_ID_H264
                                   : Quillo::Conf::IFormatCodecVideo::CODEC_ID_HEVC;
}

template <class Convert>
void WritePackets(const NalStream& stream, NalWriter& writer, const std::vector<PacketTimes>& times,
                  Convert convert) {
    for (std::size_t index = 0; index < stream.packets.size(); ++index) {
        ForPacket(index,
                  [&] { writer.Write(*convert(stream.packets[index]), times[index].pts, times[index].dts); });
    }
}

// Annex B output: parameter sets go in front of key frames, so the file needs no header.
void WriteAnnexB(const NalStream& stream, NalWriter& writer, const std::string& filePath) {
    writer.Open(nullptr, filePath);
    WritePackets(stream, writer, GetFileTimes(stream), [&](const PacketHandle& packet) {
        return stream.IsLengthPrefixed()
                   ? CP::Mp4toAnnexB(packet, stream.lengthSize, stream.extradata, CodecId(stream.codec))
                   : packet;
    });
}

boost::intrusive_ptr<const Quillo::IBlob> BuildRecord(const NalStream& stream) {
    if (stream.IsLengthPrefixed()) {
        return stream.extradata;
    }
    const auto parameterSets = GetAnnexBParameterSets(stream);
    return stream.codec == NalCodec::H264 ? CP::H264_Extradata_AnnexBtoMp4(parameterSets)
                                          : CP::HEVC_Extradata_AnnexBtohvcC(parameterSets);
}

// Container output: units behind 4-byte length prefixes, the record as the stream's header.
void WriteLengthPrefixed(const NalStream& stream, NalWriter& writer, const std::string& filePath,
                         const std::optional<AVRational>& rate) {
    writer.Open(BuildRecord(stream), filePath);
    WritePackets(stream, writer, GetMuxingTimes(stream, rate), [&](const PacketHandle& packet) {
        return stream.IsLengthPrefixed() ? packet : CP::AnnexBtoMp4(packet, kRecordLengthSize);
    });
}

}  // namespace

int RunNalConvert(const std::vector<std::string>& args, std::ostream& out, std::ostream& /*err*/) {
    const NalArguments arguments(args, {}, 2, kUsage, {"--rate"});
    if (arguments.WantsHelp()) {
        out << "usage: tessellix nal " << kUsage
            << "\nWrites INPUT's video stream to OUTPUT in the format that OUTPUT's extension names:\n"
               ".h264/.264/.hevc/.265 give a raw Annex B stream (the parameter sets go in front of every\n"
               "key frame), .mp4/.mov/.mkv a container with length-prefixed packets and an avcC/hvcC\n"
               "record built from the stream's parameter sets. A raw input without timestamps gets\n"
               "presentation times restored from its picture order counts and decode times one frame\n"
               "apart, moved back by the reorder delay (a negative first decode time, which MP4 keeps\n"
               "with an edit list). OUTPUT is written under a temporary name and renamed when complete;\n"
               "it may not be INPUT itself.\n"
               "--rate FPS   frame rate of a raw input (25, 30000/1001, 29.97) instead of its VUI's\n";
        return 0;
    }
    const std::optional<AVRational> rate = GetRateOption(arguments);
    const std::string& inputPath = arguments.Positional(0);
    const std::string& outputPath = arguments.Positional(1);
    Image::RefuseOutputOverInput(inputPath, outputPath);
    const NalStream stream = ReadNalStream(inputPath);
    NalWriter writer(outputPath, stream);
    Image::AtomicFile file(outputPath);
    if (writer.WritesAnnexB()) {
        WriteAnnexB(stream, writer, file.TemporaryPath());
    } else {
        WriteLengthPrefixed(stream, writer, file.TemporaryPath(), rate);
    }
    writer.Finish();
    file.Commit();
    out << "wrote " << stream.packets.size() << " packets to " << outputPath << " ("
        << (writer.WritesAnnexB() ? "Annex B" : "length-prefixed") << ")\n";
    return 0;
}

}  // namespace Tessellix::Nal
