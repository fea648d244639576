#include "Proc/CodecParsers/POCTimeline.h"

#include <algorithm>

#include "Proc/Errors/Exceptions.h"

namespace Quillo::Proc::CodecParsers {

namespace {

// Frame counts times a duration in ticks of a fine clock can pass 64 bits before the division.
__extension__ using Wide = __int128;

// How many of the smallest steps between shown pictures make a jump.
constexpr int64_t kJumpSteps = 8;

}  // namespace

POCTimeline::POCTimeline(uint32_t reorder, int64_t frameDurationNum, int64_t frameDurationDen,
                         int64_t unknown)
    : m_reorder(reorder),
      m_durationNum(frameDurationNum),
      m_durationDen(frameDurationDen),
      m_unknown(unknown),
      m_lastTakenPts(unknown) {
    if (frameDurationNum <= 0 || frameDurationDen <= 0) {
        QUILLO_THROW(Exception, "presentation timeline: the frame duration " +
                                    std::to_string(frameDurationNum) + "/" +
                                    std::to_string(frameDurationDen) + " is not positive");
    }
}

int64_t POCTimeline::AfterLastTime(std::size_t frames) const {
    const Wide scaled = static_cast<Wide>(frames) * m_durationNum;
    return static_cast<int64_t>((scaled * 2 + m_durationDen) / (2 * static_cast<Wide>(m_durationDen)));
}

void POCTimeline::Add(const PacketPictureOrder& order, int64_t dts) {
    TimelineEntry entry;
    entry.index = m_count++;
    entry.order = order;
    entry.warning = order.warning;
    entry.pts = m_unknown;
    if (dts == m_unknown) {
        // Without a decode time the packet follows the last known one by whole frames; a stream
        // without any starts early by the reorder delay, so that its first picture is shown at 0.
        if (!m_haveDts) {
            m_haveDts = true;
            m_lastKnownDts = -AfterLastTime(m_reorder);
            m_sinceKnownDts = 0;
        } else {
            ++m_sinceKnownDts;
        }
        dts = m_lastKnownDts + AfterLastTime(m_sinceKnownDts);
    } else {
        m_haveDts = true;
        m_lastKnownDts = dts;
        m_sinceKnownDts = 0;
    }
    entry.dts = dts;
    const bool outputPicture = order.hasPicture && !order.skipped && !order.secondField;
    // A second field is timed with its first; anything else that is not output is settled now.
    const bool settled = !outputPicture && !order.secondField;
    m_entries.push_back(entry);
    m_settled.push_back(settled);
    if (order.startsSequence) {
        FlushPeriod();
    }
    if (outputPicture) {
        TimelineEntry& added = m_entries.back();
        if (m_pictures >= m_reorder) {
            // Times shown must increase: a decode time that does not is taken one frame later.
            int64_t slot = dts;
            if (m_haveSlot && slot <= m_lastSlot) {
                slot = m_lastSlot + AfterLastTime(1);
                AppendWarning(added.warning,
                              "the decode time does not increase: the time it gives is moved on by a frame");
            }
            m_slots.push_back(slot);
            m_lastSlot = slot;
            m_haveSlot = true;
        }
        ++m_pictures;
        m_lastPictureDts = m_haveSlot ? std::max(dts, m_lastSlot) : dts;
        for (const Waiting& waiting : m_window) {
            if (waiting.poc == order.poc) {
                AppendWarning(added.warning, "picture order count " + std::to_string(order.poc) +
                                                 " repeats that of packet " + std::to_string(waiting.index));
            }
        }
        if (m_haveOutputPoc && order.poc < m_lastOutputPoc) {
            AppendWarning(added.warning, "picture order count " + std::to_string(order.poc) +
                                             " comes after " + std::to_string(m_lastOutputPoc) +
                                             " was output: it is shown late");
        }
        m_window.push_back(Waiting{order.poc, entry.index});
        if (m_window.size() > m_reorder) {
            Bump();
        }
    }
    Pair();
}

void POCTimeline::Bump() {
    const auto smallest =
        std::min_element(m_window.begin(), m_window.end(), [](const Waiting& a, const Waiting& b) {
            return a.poc < b.poc || (a.poc == b.poc && a.index < b.index);
        });
    m_outputs.push_back(smallest->index);
    if (m_haveOutputPoc && smallest->poc > m_lastOutputPoc) {
        // Counts step evenly (by 1 or 2) from one shown picture to the next; a gap many steps wide
        // means pictures were lost or the counts are damaged.
        const int64_t step = smallest->poc - m_lastOutputPoc;
        if (m_smallestStep != 0 && step > kJumpSteps * m_smallestStep) {
            AppendWarning(EntryAt(smallest->index).warning, "picture order count jumps from " +
                                                                std::to_string(m_lastOutputPoc) + " to " +
                                                                std::to_string(smallest->poc));
        }
        m_smallestStep = m_smallestStep == 0 ? step : std::min(m_smallestStep, step);
    }
    m_lastOutputPoc = smallest->poc;
    m_haveOutputPoc = true;
    m_window.erase(smallest);
}

void POCTimeline::FlushPeriod() {
    while (!m_window.empty()) {
        Bump();
    }
    m_haveOutputPoc = false;
}

void POCTimeline::Pair() {
    while (!m_outputs.empty() && !m_slots.empty()) {
        const std::size_t index = m_outputs.front();
        EntryAt(index).pts = m_slots.front();
        m_settled[index - m_firstIndex] = true;
        m_outputs.pop_front();
        m_slots.pop_front();
        ++m_assigned;
    }
}

void POCTimeline::Finish() {
    FlushPeriod();
    Pair();
    while (!m_outputs.empty()) {
        // The slot of output r is picture r + reorder, past the last picture's decode time.
        const std::size_t slot = m_assigned + m_reorder;
        const std::size_t index = m_outputs.front();
        EntryAt(index).pts = m_lastPictureDts + AfterLastTime(slot - (m_pictures - 1));
        m_settled[index - m_firstIndex] = true;
        m_outputs.pop_front();
        ++m_assigned;
    }
}

std::vector<TimelineEntry> POCTimeline::TakeReady() {
    std::vector<TimelineEntry> ready;
    while (!m_entries.empty()) {
        TimelineEntry& front = m_entries.front();
        if (front.order.secondField && !m_settled.front()) {
            // Half a frame after its first field, the packet before it.
            const int64_t first = ready.empty() ? m_lastTakenPts : ready.back().pts;
            front.pts = first == m_unknown ? m_unknown : first + AfterLastTime(1) / 2;
            m_settled.front() = true;
        }
        if (!m_settled.front()) {
            break;
        }
        m_lastTakenPts = front.pts;
        ready.push_back(std::move(front));
        m_entries.pop_front();
        m_settled.pop_front();
        ++m_firstIndex;
    }
    return ready;
}

}  // namespace Quillo::Proc::CodecParsers
