/*
 * Collects packets in m_pending until a packet that is not a B-slice packet, or the null end
 * marker, closes the group. Flush then fills in the group's times and moves it to m_ready, from
 * which GetPacket takes one entry per call. The last group stays pending until the null packet
 * arrives, and Clear drops both lists.
 */
#include "Proc/CodecParsers/H264PTSRestorer.h"

#include <iterator>

#include "Proc/CodecParsers/H264ParameterSets.h"

namespace Quillo::Proc::CodecParsers {

namespace {

constexpr int32_t kSliceTypeB = 1;

// time - steps * duration, or NO_TIME when an operand is unknown or the result leaves int64_t.
int64_t StepBack(int64_t time, int64_t steps, int64_t duration) {
    int64_t offset = 0;
    int64_t result = 0;
    // The last test catches a computed time that happens to equal the marker, which callers would
    // read as unknown anyway.
    if (time == NO_TIME || duration == NO_TIME || __builtin_mul_overflow(steps, duration, &offset) ||
        __builtin_sub_overflow(time, offset, &result) || result == NO_TIME) {
        return NO_TIME;
    }
    return result;
}

}  // namespace

H264PTSRestorer::H264PTSRestorer(bool lengthPrefixed, std::size_t lengthSize)
    : m_lengthPrefixed(lengthPrefixed), m_lengthSize(lengthSize) {}

bool H264PTSRestorer::IsBSlicePacket(const boost::intrusive_ptr<IDataPacket>& packet) const {
    return GetSliceInfo(packet, m_lengthPrefixed, m_lengthSize).sliceType == kSliceTypeB;
}

void H264PTSRestorer::AddPacket(const boost::intrusive_ptr<IDataPacket>& packet) {
    if (!packet && m_pending.empty()) {
        return;
    }
    const bool isB = packet && IsBSlicePacket(packet);
    int64_t dts = packet ? packet->GetSecondTimestamp() : NO_TIME;
    if (!m_pending.empty() && !isB) {
        // Flush empties m_pending, so the packet added below starts the next group, with the
        // extrapolated decode time if its own was unknown.
        dts = Flush(dts);
    }
    if (packet) {
        m_pending.push_back(TimedPacket{packet, NO_TIME, dts});
    }
}

// Needs a non-empty m_pending. With durations of 40, decode times 0, 40, 80 and a closing time of
// 120, the first packet gets 80 and the two B-slice packets 0 and 40.
int64_t H264PTSRestorer::Flush(int64_t closingDts) {
    const int64_t count = static_cast<int64_t>(m_pending.size());
    const int64_t duration = m_pending.front().packet->GetDuration();
    if (closingDts == NO_TIME) {
        int64_t index = 0;
        for (const TimedPacket& entry : m_pending) {
            if (entry.dts != NO_TIME) {
                // Negative steps go forward: entry 1 of 3 at time 40 with duration 40 gives 40 + 2
                // * 40 = 120.
                closingDts = StepBack(entry.dts, -(count - index), duration);
                break;
            }
            ++index;
        }
    }
    int64_t index = 0;
    for (TimedPacket& entry : m_pending) {
        if (entry.dts == NO_TIME) {
            entry.dts = StepBack(closingDts, count - index, duration);
        }
        ++index;
    }
    TimedPacket& first = m_pending.front();
    // The first entry is itself a B-slice packet when the stream starts with one; it then stays
    // for the loop below.
    if (!IsBSlicePacket(first.packet)) {
        first.pts = StepBack(closingDts, 1, first.packet->GetDuration());
        m_ready.splice(m_ready.end(), m_pending, m_pending.begin());
    }
    for (TimedPacket& entry : m_pending) {
        entry.pts = StepBack(entry.dts, 1, entry.packet->GetDuration());
    }
    m_ready.splice(m_ready.end(), m_pending);
    return closingDts;
}

TimedPacket H264PTSRestorer::GetPacket() {
    if (m_ready.empty()) {
        return TimedPacket{};
    }
    TimedPacket oldest = std::move(m_ready.front());
    m_ready.pop_front();
    return oldest;
}

void H264PTSRestorer::Clear() {
    m_pending.clear();
    m_ready.clear();
}

}  // namespace Quillo::Proc::CodecParsers
