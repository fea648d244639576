// `nal convert`: length-prefixed packets to Annex B and back, by the output file's format.
#include <optional>
#include <string>

#include "App/Files/AtomicFile.h"
#include "App/Files/KeptOutput.h"
#include "App/Files/SameFile.h"
#include "App/Image/ImageError.h"
#include "App/System/QuotedName.h"

#include "App/Nal/NalArguments.h"
#include "App/Nal/NalInput.h"
#include "App/Nal/NalRate.h"
#include "App/Nal/NalSubcommands.h"
#include "App/Nal/NalText.h"
#include "App/Nal/NalTimestamps.h"
#include "App/Nal/NalWriter.h"
#include "App/Tool/CommandRunner.h"
#include "Host/Format.h"
#include "Proc/CodecParsers/H264CodecParser.h"
#include "Proc/CodecParsers/H264_HEVC_Common.h"
#include "Proc/CodecParsers/HEVCCodecParser.h"
#include "Proc/CodecParsers/HEVCParameterSets.h"

namespace Tessellix::Nal {

namespace {

namespace CP = Quillo::Proc::CodecParsers;
using PacketHandle = boost::intrusive_ptr<Quillo::Proc::IDataPacket>;

// Shown by --help and, through NalArguments, in the error for a wrong number of files.
constexpr const char* kUsage = "convert [--rate FPS] [-f FORMAT] [-n] INPUT OUTPUT";
// The record that the conversion writes gives every unit a 4-byte length prefix.
constexpr std::size_t kRecordLengthSize = 4;

const std::string& CodecId(NalCodec codec) {
    return codec == NalCodec::H264 ? Quillo::Conf::IFormatCodecVideo::CODEC_ID_H264
                                   : Quillo::Conf::IFormatCodecVideo::CODEC_ID_HEVC;
}

// Writes the packets in decode order, one at a time. `times` is read at the packet's own index, so
// it must hold an entry for each packet, including those without a usable time.
template <class Convert>
void WritePackets(const NalStream& stream, NalWriter& writer, const std::vector<PacketTimes>& times,
                  Convert convert) {
    for (std::size_t index = 0; index < stream.packets.size(); ++index) {
        ForPacket(index, [&] { writer.Write(*convert(stream.packets[index]), times[index]); });
    }
}

// Annex B output: parameter sets go in front of key frames, so the file needs no header.
void WriteAnnexB(const NalStream& stream, NalWriter& writer) {
    // No header record is passed: the parameter sets travel in the stream itself.
    writer.Open(nullptr);
    WritePackets(stream, writer, GetFileTimes(stream), [&](const PacketHandle& packet) {
        // Length-prefixed packets have each prefix replaced by a start code: with lengthSize 4, a
        // 5-byte unit behind 00 00 00 05 ends up behind a start code. The extradata goes along
        // because it holds the parameter sets to insert. Packets that are Annex B already pass
        // through unchanged.
        return stream.IsLengthPrefixed()
                   ? CP::Mp4toAnnexB(packet, stream.lengthSize, stream.extradata, CodecId(stream.codec))
                   : packet;
    });
}

boost::intrusive_ptr<const Quillo::IBlob> BuildRecord(const NalStream& stream) {
    // The existing record has to be kept here, since it states the prefix width and
    // WriteLengthPrefixed copies such packets as they are. A new record stating 4 bytes over
    // packets with 2-byte prefixes would make a reader misjudge every unit's length.
    if (stream.IsLengthPrefixed()) {
        return stream.extradata;
    }
    // A raw stream may have no extradata; the sets then come from the first packet that carries
    // them.
    const auto parameterSets = GetAnnexBParameterSets(stream);
    return stream.codec == NalCodec::H264 ? CP::H264_Extradata_AnnexBtoMp4(parameterSets)
                                          : CP::HEVC_Extradata_AnnexBtohvcC(parameterSets);
}

// Container output: units behind 4-byte length prefixes, the record as the stream's header.
void WriteLengthPrefixed(const NalStream& stream, NalWriter& writer, const std::optional<AVRational>& rate) {
    // The record is the stream's header, so it must be ready before the first packet is written.
    writer.Open(BuildRecord(stream));
    WritePackets(stream, writer, GetMuxingTimes(stream, rate), [&](const PacketHandle& packet) {
        // Annex B units get prefixes of the width that the newly built record states: a 5-byte
        // unit is stored behind 00 00 00 05.
        return stream.IsLengthPrefixed() ? packet : CP::AnnexBtoMp4(packet, kRecordLengthSize);
    });
}

}  // namespace

int RunNalConvert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const NalArguments arguments(args, {"--no-clobber"}, 2, kUsage, {"--rate", "--format"});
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
               "INPUT - reads standard input; OUTPUT - writes standard output in the format that\n"
               "-f/--format names (mp4, mov, mkv, h264, hevc), which also overrides the extension.\n"
               "--rate FPS   frame rate of a raw input (25, 30000/1001, 29.97) instead of its VUI's\n"
               "-n, --no-clobber  keep an OUTPUT that exists already (and say so)\n";
        return 0;
    }
    // The rate reaches only the container branch below; Annex B output goes by the file's own
    // times.
    const std::optional<AVRational> rate = GetRateOption(arguments);
    const std::string& inputPath = arguments.Positional(0);
    const std::string& outputPath = arguments.Positional(1);
    // Done before ReadNalStream, which loads the whole video stream, so that a refused format
    // costs no reading.
    CheckOutputFormat(outputPath, arguments.Line().Value("--format", ""));
    // Standard output is no file that could be the input or exist already, so both checks are left
    // out for "-".
    if (outputPath != "-") {
        Files::RefuseOutputOverInput(inputPath, outputPath);
        if (arguments.Has("--no-clobber")) {
            // Two guards work together: KeptAsItIs ends the run now if OUTPUT exists, before any
            // reading, while the AtomicFile setting covers a file that appears during the
            // conversion, which Finish then reports as KeptExistingFile. Either way the status is
            // 0.
            Files::AtomicFile::KeepExistingFiles(true);
            if (Files::KeptAsItIs(outputPath, true, [&](const std::string& line) { err << line << "\n"; })) {
                return 0;
            }
        }
    }
    const NalStream stream = ReadNalStream(inputPath);
    // The writer's output goes through an AtomicFile: in place when complete, or not at all.
    NalWriter writer(outputPath, stream, arguments.Line().Value("--format", ""));
    // Both branches open the writer and write every packet, but leave Finish to the code below,
    // which completes the output.
    if (writer.WritesAnnexB()) {
        WriteAnnexB(stream, writer);
    } else {
        WriteLengthPrefixed(stream, writer, rate);
    }
    // Only the kept file is handled here; other failures go on to RunNalCommand, which reports
    // them and returns a failure status.
    try {
        writer.Finish();
    } catch (const Image::KeptExistingFile& existing) {
        // Another writer put a file there since the check above: kept, as asked.
        err << "tessellix: " << existing.what() << "\n";
        return 0;
    }
    // Standard output carries the stream itself.
    (outputPath == "-" ? err : out) << "wrote " << stream.packets.size() << " packets to "
                                    << (outputPath == "-" ? "standard output"
                                                          : System::QuotedName(outputPath))
                                    << " (" << (writer.WritesAnnexB() ? "Annex B" : "length-prefixed")
                                    << ")\n";
    return 0;
}

}  // namespace Tessellix::Nal
