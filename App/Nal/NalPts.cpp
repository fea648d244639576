// `nal pts`: presentation times restored from the picture order counts, beside the file's own and
// those of the slice-type restorer.
#include <algorithm>
#include <map>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

#include "App/Nal/NalArguments.h"
#include "App/Nal/NalFields.h"
#include "App/Nal/NalInput.h"
#include "App/Nal/NalPocTimes.h"
#include "App/Nal/NalRate.h"
#include "App/Nal/NalSubcommands.h"
#include "App/Nal/NalText.h"
#include "Proc/CodecParsers/H264PTSRestorer.h"

namespace Tessellix::Nal {

namespace {

namespace CP = Quillo::Proc::CodecParsers;
// Target unit of ToMicroseconds; PacketRow's times and the values passed to FormatSeconds here are
// counted in it.
constexpr AVRational kMicroseconds{1, 1000000};

// Serves both the argument parser and the help text, so the two show the same synopsis.
constexpr const char* kUsage = "pts [--json] [--rate FPS] INPUT";

// Running lowest and highest of restored minus stored times in microseconds, fed packet by packet
// from PrintText. Equal ends mean one constant offset, differing ends mean that the restored times
// drift or are ordered differently from the file's.
class DifferenceRange {
public:
    void Add(int64_t restored, int64_t stored) {
        // A missing time on either side makes the difference meaningless, so the pair is only
        // counted and leaves the range alone.
        if (restored == Quillo::NO_TIME || stored == Quillo::NO_TIME) {
            ++m_unknown;
            return;
        }
        const int64_t difference = restored - stored;
        // The first known pair sets both ends. Starting from the initial 0 instead would stretch a
        // range of 40000 to 80000 down to 0.
        m_lowest = m_known == 0 ? difference : std::min(m_lowest, difference);
        m_highest = m_known == 0 ? difference : std::max(m_highest, difference);
        ++m_known;
    }

    // Gives one of three sentences plus the counts. Differences of 40000 and 40000 read as "is
    // 0.040000 s", while 0 and 40000 read as "varies from 0.000000 to 0.040000 s".
    std::string Summary() const {
        std::string text;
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
    // Pairs with at least one time missing; together with m_known it adds up to the number of Add
    // calls.
    std::size_t m_unknown = 0;
    int64_t m_lowest = 0;
    int64_t m_highest = 0;
};

// Translates FFmpeg's marker for no time into the toolkit's before any scaling, so the marker is
// never rescaled as if it were a tick count. In a 1/90000 time base 3600 ticks become 40000.
int64_t ToMicroseconds(int64_t ticks, AVRational timeBase) {
    return ticks == AV_NOPTS_VALUE ? Quillo::NO_TIME : av_rescale_q(ticks, timeBase, kMicroseconds);
}

// The slice-type restorer's times (microseconds) over the decode times the POC restorer used; H.264
// only, all NO_TIME for HEVC, whose slices it cannot read.
std::vector<int64_t> SliceTypeTimes(const NalStream& stream, const PocTimes& poc) {
    std::vector<int64_t> times(stream.packets.size(), Quillo::NO_TIME);
    if (stream.codec != NalCodec::H264) {
        return times;
    }
    CP::H264PTSRestorer restorer(stream.IsLengthPrefixed(), stream.lengthSize);
    // Counts the packets handed back, not those fed in, because the restorer may hold some until
    // later ones arrive. Using it as the index relies on packets coming back in the order they
    // went in.
    std::size_t restored = 0;
    const auto drain = [&] {
        // Takes whatever is ready; a result with a null packet means that nothing more can be had
        // for now.
        for (CP::TimedPacket timed = restorer.GetPacket(); timed.packet; timed = restorer.GetPacket()) {
            times[restored++] = timed.pts;
        }
    };
    for (std::size_t index = 0; index < stream.packets.size(); ++index) {
        // The clone refers to the same payload, so the stream's own packet keeps its fields
        // untouched.
        AVPacket* copy = av_packet_clone(stream.packets[index]->GetAVPacket());
        if (copy == nullptr) {
            throw NalError("out of memory restoring presentation times");
        }
        // FFmpeg uses 0 for an unknown duration, which is passed on as NO_TIME and not as a packet
        // of no length.
        const int64_t duration =
            copy->duration > 0 ? ToMicroseconds(copy->duration, stream.timeBase) : Quillo::NO_TIME;
        // The presentation time is withheld as NO_TIME, so that the result comes from the slices
        // and the decode times and not from the file's answer it is compared with.
        const auto timed =
            Quillo::Proc::DataPacketFF::Create(copy, Quillo::Proc::MEDIA_TYPE_VIDEO, Quillo::NO_TIME,
                                               ToMicroseconds(poc.dts[index], stream.timeBase), duration);
        // A slice that cannot be read ends the run with a NalError that names this packet.
        ForPacket(index, [&] { restorer.AddPacket(timed); });
        drain();
    }
    // A null packet marks the end of the stream and makes the restorer release what it still
    // holds, which the last drain collects.
    restorer.AddPacket(nullptr);
    drain();
    return times;
}

// One packet's times side by side, in microseconds with NO_TIME where there is none. Rows stand in
// decode order, so a row's index is also the packet's index in the stream, poc.orders and
// poc.warnings.
struct PacketRow {
    int64_t fileDts;
    int64_t dts;  // the file's, or the one derived for a raw stream
    int64_t filePts;
    // From the picture order counts; NO_TIME for a packet without a picture or with one that is
    // never output.
    int64_t restored;
    int64_t sliceType;
};

// The slice-type restorer shows every picture a fixed time early even where it orders them right
// (one frame, in a stream without a B-pyramid); what counts is where it differs beyond that offset,
// the difference most packets share.
struct Disagreements {
    // Slice-type time minus restored time; stays NO_TIME when no packet has both.
    int64_t offset = Quillo::NO_TIME;
    // Indices in decode order, ascending.
    std::vector<std::size_t> packets;
};

// Counts how often each difference occurs, takes the most frequent as the offset and lists the
// packets that deviate from it. With differences of -40000, -40000, -80000 and -40000 the offset
// is -40000 and packet 2 is listed.
Disagreements FindDisagreements(const std::vector<PacketRow>& rows) {
    std::map<int64_t, std::size_t> counts;
    for (const PacketRow& row : rows) {
        if (row.sliceType != Quillo::NO_TIME && row.restored != Quillo::NO_TIME) {
            ++counts[row.sliceType - row.restored];
        }
    }
    Disagreements result;
    // Without this return, max_element would give end() for the empty map and the dereference
    // below would be invalid.
    if (counts.empty()) {
        return result;
    }
    // On a tie max_element keeps the first entry, and the map is sorted by difference, so the
    // lowest difference wins.
    result.offset = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                        return a.second < b.second;
                    })->first;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const PacketRow& row = rows[index];
        // A packet lacking either time cannot disagree, so it is left out and not listed.
        if (row.sliceType != Quillo::NO_TIME && row.restored != Quillo::NO_TIME &&
            row.sliceType - row.restored != result.offset) {
            result.packets.push_back(index);
        }
    }
    return result;
}

// Writes the rows with the file's decode time as "dts" and the one used for restoring as
// "restored_dts". All fields are gathered first and printed as a single object at the end.
void PrintJson(const NalStream& stream, const PocTimes& poc, const std::vector<PacketRow>& rows,
               const Disagreements& disagreements, std::ostream& out) {
    NalFields fields;
    fields.AddText("file", stream.path).AddText("codec", CodecName(stream.codec));
    fields.AddText("frame_rate", RateText(poc.frameRate)).AddText("frame_rate_source", poc.rateSource);
    fields.Add("reorder", poc.reorder);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        NalFields& packet = fields.AddListItem("packets");
        packet.Add("index", static_cast<int64_t>(index))
            .AddSeconds("dts", rows[index].fileDts)
            .AddSeconds("pts", rows[index].filePts)
            .AddSeconds("restored_dts", rows[index].dts)
            .AddSeconds("restored_pts", rows[index].restored)
            .AddSeconds("slice_type_pts", rows[index].sliceType);
        // A count of 0 is a real value, as at an IDR picture, so a packet without a picture needs
        // null to be told apart.
        if (poc.orders[index].hasPicture) {
            packet.Add("poc", poc.orders[index].poc);
        } else {
            packet.AddNull("poc");
        }
        if (poc.warnings[index].empty()) {
            packet.AddNull("warning");
        } else {
            packet.AddText("warning", poc.warnings[index]);
        }
    }
    fields.AddSeconds("slice_type_offset", disagreements.offset);
    fields.AddList("slice_type_disagreements", disagreements.packets);
    fields.PrintJson(out);
    out << "\n";
}

// Prints a line per packet and feeds both ranges in the same pass, so the summaries can only
// follow the loop.
void PrintText(const NalStream& stream, const PocTimes& poc, const std::vector<PacketRow>& rows,
               const Disagreements& disagreements, std::ostream& out) {
    out << "frame rate: " << RateText(poc.frameRate) << " (" << poc.rateSource
        << "), reorder delay: " << poc.reorder << (poc.reorder == 1 ? " frame\n" : " frames\n");
    DifferenceRange range;
    DifferenceRange sliceRange;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const PacketRow& row = rows[index];
        out << index << " dts=" << FormatSeconds(row.fileDts);
        // Shown only when it adds something, as for a raw stream, where the file has no decode
        // time and one was derived.
        if (row.fileDts != row.dts) {
            out << " restored_dts=" << FormatSeconds(row.dts);
        }
        out << " pts=" << FormatSeconds(row.filePts) << " restored_pts=" << FormatSeconds(row.restored)
            << " slice_type_pts=" << FormatSeconds(row.sliceType);
        if (poc.orders[index].hasPicture) {
            out << " poc=" << poc.orders[index].poc;
        }
        out << "\n";
        range.Add(row.restored, row.filePts);
        sliceRange.Add(row.sliceType, row.filePts);
    }
    // The codec is tested first because HEVC also leaves the offset at NO_TIME and would otherwise
    // be reported as having no packet with both times.
    if (stream.codec != NalCodec::H264) {
        out << "slice-type restorer: not run (it reads H.264 slices only)\n";
    } else if (disagreements.offset == Quillo::NO_TIME) {
        out << "slice-type restorer: no packet has both restored times\n";
    } else if (disagreements.packets.empty()) {
        out << "slice-type restorer: agrees on every packet, " << FormatSeconds(disagreements.offset)
            << " s off the restored times\n";
    } else {
        out << "slice-type restorer: " << FormatSeconds(disagreements.offset)
            << " s off the restored times, and beyond that wrong on " << disagreements.packets.size()
            << " of " << rows.size() << " packets (it cannot see a B-pyramid):";
        for (const std::size_t index : disagreements.packets) {
            out << " " << index;
        }
        out << "\n";
    }
    out << "summary: " << range.Summary() << "\n";
    // For HEVC this range holds nothing but unknown pairs, so it is not printed.
    if (stream.codec == NalCodec::H264) {
        out << "slice-type summary: " << sliceRange.Summary() << "\n";
    }
}

}  // namespace

// Gathers every time before printing any row, because the slice-type offset is known only once all
// packets have been seen. Warnings and disagreements do not change the result, which is 0 unless
// an exception leaves the function.
int RunNalPts(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const NalArguments arguments(args, {"--json"}, 1, kUsage, {"--rate"});
    if (arguments.WantsHelp()) {
        out << "usage: tessellix nal " << kUsage
            << "\nRestores each packet's presentation time from the picture order counts of its slices\n"
               "(H.264 and HEVC; output order within each coded video sequence, delayed by the SPS's\n"
               "reorder limit), and prints it beside the file's own presentation time and beside the\n"
               "H.264 slice-type restorer's, saying where the two restorers disagree. Raw Annex B input\n"
               "gets decode times from the frame rate. Warnings about the stream go to standard error.\n"
               "--json       one JSON object: the rate, and per packet in decode order index, dts, pts (the\n"
               "             file's), restored_dts, restored_pts, slice_type_pts, poc and warning\n"
               "             (seconds; null where none)\n"
               "--rate FPS   frame rate (25, 30000/1001, 29.97) instead of the VUI's: the decode times of a\n"
               "             raw stream; where the file has decode times, only the last pictures'\n";
        return 0;
    }
    // Parsed before the input is read, so a malformed rate is refused without the work of reading
    // the stream.
    const std::optional<AVRational> rate = GetRateOption(arguments);
    const NalStream stream = ReadNalStream(arguments.Positional(0));
    // Must precede SliceTypeTimes, which feeds these decode times to the other restorer.
    const PocTimes poc = RestorePocTimes(stream, rate);
    const std::vector<int64_t> sliceTimes = SliceTypeTimes(stream, poc);
    std::vector<PacketRow> rows;
    for (std::size_t index = 0; index < stream.packets.size(); ++index) {
        // The packet's own times are used as they come, while the restored ones are still in ticks
        // of the stream's time base and need converting to be comparable.
        const PacketRow row{stream.packets[index]->GetSecondTimestamp(),
                            ToMicroseconds(poc.dts[index], stream.timeBase), stream.packets[index]->GetTime(),
                            ToMicroseconds(poc.pts[index], stream.timeBase), sliceTimes[index]};
        rows.push_back(row);
        // Sent to the error stream even with --json, so the object on standard output stays
        // parseable.
        if (!poc.warnings[index].empty()) {
            err << "tessellix: " << stream.path << ": warning: packet " << index << ": "
                << poc.warnings[index] << "\n";
        }
    }
    const Disagreements disagreements = FindDisagreements(rows);
    if (arguments.Has("--json")) {
        PrintJson(stream, poc, rows, disagreements, out);
    } else {
        PrintText(stream, poc, rows, disagreements, out);
    }
    return 0;
}

}  // namespace Tessellix::Nal
