// `nal dump`: one line per packet in decode order.
#include <chrono>
#include <sstream>

#include "App/Nal/NalArguments.h"
#include "App/Nal/NalInput.h"
#include "App/Nal/NalSubcommands.h"
#include "App/Nal/NalText.h"
#include "App/Nal/NalUnits.h"
#include "Proc/CodecParsers/H264NaluDump.h"
#include "Proc/CodecParsers/H264ParameterSets.h"

namespace Tessellix::Nal {

namespace {

namespace CP = Quillo::Proc::CodecParsers;
using Clock = std::chrono::steady_clock;

constexpr const char* kUsage = "dump [--stats] INPUT";

double Milliseconds(Clock::duration elapsed) {
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

// The toolkit's view of one packet: its unit types and, for H.264, its slice info.
std::string DescribePacket(const NalStream& stream,
                           const boost::intrusive_ptr<Quillo::Proc::IDataPacket>& packet) {
    std::string text = "units=";
    const CP::NaluList units = SplitPacket(stream, *packet);
    for (std::size_t index = 0; index < units.size(); ++index) {
        text +=
            (index == 0 ? "" : ",") + NalUnitTypeName(stream.codec, NalUnitType(stream.codec, units[index]));
    }
    if (stream.codec == NalCodec::H264) {
        text += " " +
                CP::SliceInfoToString(CP::GetSliceInfo(packet, stream.IsLengthPrefixed(), stream.lengthSize));
    }
    return text;
}

}  // namespace

int RunNalDump(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const NalArguments arguments(args, {"--stats"}, 1, kUsage);
    if (arguments.WantsHelp()) {
        out << "usage: tessellix nal " << kUsage
            << "\nPrints one line per packet in decode order: index, decode and presentation time (s),\n"
               "key flag, the NAL unit types it holds and, for H.264, the type of its first slice.\n"
               "--stats  print to standard error the time spent reading the file and in the toolkit\n";
        return 0;
    }
    const Clock::time_point readStart = Clock::now();
    const NalStream stream = ReadNalStream(arguments.Positional(0));
    const Clock::duration readTime = Clock::now() - readStart;

    Clock::duration toolkitTime{};
    std::ostringstream lines;
    for (std::size_t index = 0; index < stream.packets.size(); ++index) {
        const auto& packet = stream.packets[index];
        const Clock::time_point start = Clock::now();
        const std::string description = ForPacket(index, [&] { return DescribePacket(stream, packet); });
        toolkitTime += Clock::now() - start;
        lines << index << " dts=" << FormatSeconds(packet->GetSecondTimestamp())
              << " pts=" << FormatSeconds(packet->GetTime()) << " key=" << (packet->IsKeyFrame() ? 1 : 0)
              << " " << description << "\n";
    }
    out << lines.str();
    if (arguments.Has("--stats")) {
        err << "packets: " << stream.packets.size() << ", reading the file: " << Milliseconds(readTime)
            << " ms, toolkit: " << Milliseconds(toolkitTime) << " ms\n";
    }
    return 0;
}

}  // namespace Tessellix::Nal
