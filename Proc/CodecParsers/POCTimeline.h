// Presentation times from picture order counts, in any clock: packets go in in decode order with
// their decode times, and come out in the same order with the presentation time at which a decoder
// that holds back `reorder` pictures outputs each picture.
//
// Within an output period (from one IDR picture, IRAP picture with NoRaslOutputFlag 1 or H.264
// memory_management_control_operation 5 to the next) pictures are output smallest picture order
// count first, as the decoded picture buffer bumps them (ITU-T H.264 clause C.4.5.3, H.265 clause
// C.5.2.2): once more than `reorder` pictures wait, the smallest goes. The picture output r-th gets
// the decode time of the (r + reorder)-th picture as its presentation time, so the times shown are
// the decode times shifted by the reorder delay, never before a picture's own decode time for a
// stream that keeps its reorder limit, and always increasing in output order. The last `reorder`
// pictures, whose slots lie past the last decode time, get that time plus whole frame durations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "Proc/CodecParsers/CodecParsersExport.h"
#include "Proc/CodecParsers/PictureOrder.h"

namespace Quillo::Proc::CodecParsers {

struct TimelineEntry {
    std::size_t index = 0;  // decode order, from 0
    int64_t dts = 0;        // as given, or extrapolated when unknown
    int64_t pts = 0;        // `unknown` for a packet that is never output
    PacketPictureOrder order;
    // The reader's warning and the timeline's own (a picture order count that repeats or comes too
    // late to be shown in its place); empty when all is well.
    std::string warning;
};

class QUILLO_CODECPARSERS_API POCTimeline {
public:
    // `unknown` marks a missing time (NO_TIME for microseconds, AV_NOPTS_VALUE for FFmpeg's ticks).
    // The frame duration is frameDurationNum / frameDurationDen clock units; it must be positive.
    POCTimeline(uint32_t reorder, int64_t frameDurationNum, int64_t frameDurationDen, int64_t unknown);

    void Add(const PacketPictureOrder& order, int64_t dts);
    // Outputs what the decoder still holds; call once, after the last Add.
    void Finish();
    // Entries whose presentation time is settled, in decode order; each is returned once.
    std::vector<TimelineEntry> TakeReady();

    uint32_t Reorder() const { return m_reorder; }

private:
    struct Waiting {
        int64_t poc;
        std::size_t index;
    };
    TimelineEntry& EntryAt(std::size_t index) { return m_entries[index - m_firstIndex]; }
    void Bump();
    void FlushPeriod();
    void Pair();
    int64_t AfterLastTime(std::size_t frames) const;

    uint32_t m_reorder;
    int64_t m_durationNum;
    int64_t m_durationDen;
    int64_t m_unknown;
    std::deque<TimelineEntry> m_entries;
    std::deque<bool> m_settled;  // parallel to m_entries
    std::size_t m_firstIndex = 0;
    std::size_t m_count = 0;
    // Pictures decoded but not output yet, in decode order.
    std::vector<Waiting> m_window;
    // Output order: pictures waiting for their time, and times waiting for a picture.
    std::deque<std::size_t> m_outputs;
    std::deque<int64_t> m_slots;
    std::size_t m_pictures = 0;
    bool m_haveOutputPoc = false;
    int64_t m_lastOutputPoc = 0;
    // The smallest step between two pictures shown one after the other, 0 before there is one.
    int64_t m_smallestStep = 0;
    // The last known decode time and how many packets came since.
    bool m_haveDts = false;
    int64_t m_lastKnownDts = 0;
    std::size_t m_sinceKnownDts = 0;
    int64_t m_lastPictureDts = 0;
    bool m_haveSlot = false;
    int64_t m_lastSlot = 0;
    std::size_t m_assigned = 0;
    int64_t m_lastTakenPts = 0;
};

}  // namespace Quillo::Proc::CodecParsers
