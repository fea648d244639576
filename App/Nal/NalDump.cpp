// `nal dump`: one line (or JSON object) per packet in decode order.
#include <chrono>
#include <memory>
#include <sstream>

#include "App/Nal/NalArguments.h"
#include "App/Nal/NalFields.h"
#include "App/Nal/NalInput.h"
#include "App/Nal/NalSubcommands.h"
#include "App/Nal/NalText.h"
#include "App/Nal/NalUnits.h"
#include "Proc/CodecParsers/H264CodecParser.h"
#include "Proc/CodecParsers/H264NaluDump.h"
#include "Proc/CodecParsers/H264ParameterSets.h"
#include "Proc/CodecParsers/PictureOrder.h"

namespace Tessellix::Nal {

namespace {

namespace CP = Quillo::Proc::CodecParsers;
using Clock = std::chrono::steady_clock;

// Serves both as the usage in argument errors and as the first line of the help.
constexpr const char* kUsage = "dump [--stats] [--json] INPUT";

// Converts to floating point, so fractions survive: 1500 microseconds give 1.5.
double Milliseconds(Clock::duration elapsed) {
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

// The toolkit's view of one packet.
struct PacketDescription {
    // Type names in the order in which the units stand in the packet.
    std::vector<std::string> units;
    // Whether the packet has a picture, with its slice type, temporal id and order count, and a
    // warning that is empty when there is none.
    CP::PacketPictureOrder order;
    std::string h264SliceInfo;  // H.264: the slice-info text of the toolkit's dump
};

// The same number means different types in the two codecs: 1 is "B" in H.264 and "P" in HEVC.
std::string SliceTypeName(NalCodec codec, int32_t sliceType) {
    static const char* const kH264[] = {"P", "B", "I", "SP", "SI"};
    static const char* const kHevc[] = {"B", "P", "I"};
    // Keeps the index inside the tables, whose last entries are 4 and 2. A value of 3 is "SP" for
    // H.264 and "U" for HEVC, and a negative one is "U" for both.
    if (sliceType < 0 || sliceType > (codec == NalCodec::H264 ? 4 : 2)) {
        return "U";
    }
    return codec == NalCodec::H264 ? kH264[sliceType] : kHevc[sliceType];
}

// Collects what both output forms print about a packet. The reader is shared by the whole stream,
// and a picture order count can depend on earlier pictures, so call this once per packet in decode
// order.
PacketDescription DescribePacket(const NalStream& stream, CP::IPictureOrderReader& reader,
                                 const boost::intrusive_ptr<Quillo::Proc::IDataPacket>& packet) {
    PacketDescription description;
    const CP::NaluList units = SplitPacket(stream, *packet);
    for (const NalUnit& unit : units) {
        description.units.push_back(NalUnitTypeName(stream.codec, NalUnitType(stream.codec, unit)));
    }
    // Left empty for HEVC, where PrintLine writes the slice type from `order` instead.
    if (stream.codec == NalCodec::H264) {
        description.h264SliceInfo =
            CP::SliceInfoToString(CP::GetSliceInfo(packet, stream.IsLengthPrefixed(), stream.lengthSize));
    }
    const auto payload = CP::GetPacketPayload(*packet);
    description.order = reader.ReadPacket(payload.first, payload.second);
    return description;
}

void PrintLine(const NalStream& stream, std::size_t index, const PacketDescription& description,
               std::ostream& lines) {
    const auto& packet = stream.packets[index];
    // Packet times are in microseconds and print as seconds, so 40000 becomes 0.040000.
    lines << index << " dts=" << FormatSeconds(packet->GetSecondTimestamp())
          << " pts=" << FormatSeconds(packet->GetTime()) << " key=" << (packet->IsKeyFrame() ? 1 : 0)
          << " units=";
    for (std::size_t unit = 0; unit < description.units.size(); ++unit) {
        lines << (unit == 0 ? "" : ",") << description.units[unit];
    }
    const CP::PacketPictureOrder& order = description.order;
    // The H.264 slice text is printed even for a packet without a picture; the HEVC slice type and
    // the order count need one.
    if (stream.codec == NalCodec::H264) {
        lines << " " << description.h264SliceInfo;
    } else if (order.hasPicture) {
        lines << " slice: " << SliceTypeName(stream.codec, order.sliceType) << " tid=" << order.temporalId;
    }
    if (order.hasPicture) {
        lines << " poc=" << order.poc << (order.skipped ? " (not output)" : "");
    }
    lines << "\n";
}

// Adds one object to the "packets" list. The keys are the same with or without a picture, so a
// reader of the JSON need not test for missing ones.
void AddJsonPacket(NalFields& fields, const NalStream& stream, std::size_t index,
                   const PacketDescription& description) {
    const auto& packet = stream.packets[index];
    const CP::PacketPictureOrder& order = description.order;
    // Valid until `fields` itself is added to; the calls below add to the entry, which leaves it
    // in place.
    NalFields& entry = fields.AddListItem("packets");
    entry.Add("index", static_cast<int64_t>(index))
        .AddSeconds("dts", packet->GetSecondTimestamp())
        .AddSeconds("pts", packet->GetTime())
        .AddBool("key", packet->IsKeyFrame())
        .AddTextList("units", description.units);
    if (order.hasPicture) {
        // Taken from the reader for both codecs; the H.264 slice text appears in the line output
        // alone.
        entry.AddText("slice_type", SliceTypeName(stream.codec, order.sliceType))
            .Add("poc", order.poc)
            .Add("temporal_id", order.temporalId)
            .AddBool("output", !order.skipped);
    } else {
        entry.AddNull("slice_type").AddNull("poc").AddNull("temporal_id").AddBool("output", false);
    }
}

}  // namespace

int RunNalDump(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const NalArguments arguments(args, {"--stats", "--json"}, 1, kUsage);
    if (arguments.WantsHelp()) {
        out << "usage: tessellix nal " << kUsage
            << "\nPrints one line per packet in decode order: index, decode and presentation time (s),\n"
               "key flag, the NAL unit types it holds, the type of its first slice (HEVC: with the\n"
               "picture's TemporalId) and the picture order count of its picture.\n"
               "--stats  print to standard error the time spent reading the file and in the toolkit\n"
               "--json   one JSON object: file, codec and per packet index, dts, pts, key, units,\n"
               "         slice_type, poc, temporal_id and output (null where the packet has no picture)\n";
        return 0;
    }
    const Clock::time_point readStart = Clock::now();
    const NalStream stream = ReadNalStream(arguments.Positional(0));
    const Clock::duration readTime = Clock::now() - readStart;

    // The record may be missing or empty; the reader then gets a null pointer and size 0.
    const bool haveExtradata = stream.extradata && stream.extradata->GetSize() > 0;
    const std::unique_ptr<CP::IPictureOrderReader> reader = CP::CreatePictureOrderReader(
        stream.codec == NalCodec::H264 ? CP::PictureOrderCodec::H264 : CP::PictureOrderCodec::HEVC,
        haveExtradata ? stream.extradata->GetBytes() : nullptr,
        haveExtradata ? stream.extradata->GetSize() : 0, stream.lengthSize);
    // The braces matter: they start the sum at zero, where a plain declaration would leave it
    // undefined.
    Clock::duration toolkitTime{};
    // Packet output is gathered here and written after the loop, so a packet that fails leaves no
    // partial listing or cut-off JSON on `out`. The text of the whole stream is held in memory
    // meanwhile.
    std::ostringstream lines;
    NalFields fields;
    // Filled in both modes but printed with --json alone.
    fields.AddText("file", stream.path).AddText("codec", CodecName(stream.codec));
    const bool json = arguments.Has("--json");
    for (std::size_t index = 0; index < stream.packets.size(); ++index) {
        const Clock::time_point start = Clock::now();
        const PacketDescription description =
            ForPacket(index, [&] { return DescribePacket(stream, *reader, stream.packets[index]); });
        // Covers the description of the packet and not the formatting below, which would blur the
        // toolkit's figure.
        toolkitTime += Clock::now() - start;
        if (json) {
            AddJsonPacket(fields, stream, index, description);
        } else {
            PrintLine(stream, index, description, lines);
        }
        // Goes to `err` at once in both modes, so `out` stays one valid JSON object. A warning
        // therefore appears ahead of the listing and does not stop it.
        if (!description.order.warning.empty()) {
            err << "tessellix: " << stream.path << ": warning: packet " << index << ": "
                << description.order.warning << "\n";
        }
    }
    if (json) {
        fields.PrintJson(lines);
        // PrintJson ends at the closing brace without a line break.
        lines << "\n";
    }
    out << lines.str();
    if (arguments.Has("--stats")) {
        err << "packets: " << stream.packets.size() << ", reading the file: " << Milliseconds(readTime)
            << " ms, toolkit: " << Milliseconds(toolkitTime) << " ms\n";
    }
    return 0;
}

}  // namespace Tessellix::Nal
