// `nal pts`: the H.264 restorer's presentation times beside the file's.
#include <algorithm>

#include "App/Nal/NalArguments.h"
#include "App/Nal/NalInput.h"
#include "App/Nal/NalSubcommands.h"
#include "App/Nal/NalText.h"
#include "Proc/CodecParsers/H264PTSRestorer.h"

namespace Tessellix::Nal {

namespace {

namespace CP = Quillo::Proc::CodecParsers;

constexpr const char* kUsage = "pts INPUT";

class DifferenceRange {
public:
    void Add(int64_t restored, int64_t stored) {
        if (restored == Quillo::NO_TIME || stored == Quillo::NO_TIME) {
            ++m_unknown;
            return;
        }
        const int64_t difference = restored - stored;
        m_lowest = m_known == 0 ? difference : std::min(m_lowest, difference);
        m_highest = m_known == 0 ? difference : std::max(m_highest, difference);
        ++m_known;
    }

    std::string Summary() const {
        std::string text = "summary: ";
        if (m_known == 0) {
            text += "no packet has both times";
        } else if (m_lowest == m_highest) {
            text +=
                "restored - file pts is " + FormatSeconds(m_lowest) + " s for every packet with both times";
        } else {
            text += "restored - file pts varies from " + FormatSeconds(m_lowest) + " to " +
                    FormatSeconds(m_highest) + " s";
        }
        return text + " (" + std::to_string(m_known) + " compared, " + std::to_string(m_unknown) +
               " unknown)";
    }

private:
    std::size_t m_known = 0;
    std::size_t m_unknown = 0;
    int64_t m_lowest = 0;
    int64_t m_highest = 0;
};

}  // namespace

int RunNalPts(const std::vector<std::string>& args, std::ostream& out, std::ostream& /*err*/) {
    const NalArguments arguments(args, {}, 1, kUsage);
    if (arguments.WantsHelp()) {
        out << "usage: tessellix nal " << kUsage
            << "\nH.264 only. Restores each packet's presentation time from the packets' decode times,\n"
               "durations and slice types, and prints it beside the file's own presentation time.\n";
        return 0;
    }
    const NalStream stream = ReadNalStream(arguments.Positional(0));
    if (stream.codec != NalCodec::H264) {
        throw NalError(stream.path + " is " + CodecName(stream.codec) + ": pts restores H.264 streams only");
    }
    CP::H264PTSRestorer restorer(stream.IsLengthPrefixed(), stream.lengthSize);
    DifferenceRange range;
    std::size_t outputIndex = 0;
    const auto drain = [&] {
        for (CP::TimedPacket timed = restorer.GetPacket(); timed.packet; timed = restorer.GetPacket()) {
            const int64_t stored = timed.packet->GetTime();
            out << outputIndex++ << " dts=" << FormatSeconds(timed.dts) << " pts=" << FormatSeconds(stored)
                << " restored_pts=" << FormatSeconds(timed.pts) << "\n";
            range.Add(timed.pts, stored);
        }
    };
    for (std::size_t index = 0; index < stream.packets.size(); ++index) {
        ForPacket(index, [&] { restorer.AddPacket(stream.packets[index]); });
        drain();
    }
    restorer.AddPacket(nullptr);
    drain();
    out << range.Summary() << "\n";
    return 0;
}

}  // namespace Tessellix::Nal
