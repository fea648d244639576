/*
 * Feeds POCTimeline short hand-made packet lists and compares the times it gives with times worked
 * out beforehand. A TimelineCase holds packets and their decode times; RunTimeline adds them one
 * by one, takes what is ready after each, then finishes the timeline and takes the rest. The table
 * test checks packet order and both times, and the other two tests cover the warnings for awkward
 * counts and the refusal of bad constructor arguments.
 */
#include "Proc/CodecParsers/POCTimeline.h"

#include "Host/Exception.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace Quillo::Proc::CodecParsers {
namespace {

// Stands for a missing time in both directions: as a decode time it makes the timeline work out
// its own, and as a presentation time it marks a packet that is not shown.
constexpr int64_t kUnknown = INT64_MIN;

struct Packet {
    int64_t poc;
    bool startsSequence = false;
    bool skipped = false;
    bool secondField = false;
    bool hasPicture = true;
};

// packets, dts and, where it is compared, expectedPts need one entry per packet, because the loops
// read them by the same index.
struct TimelineCase {
    const char* name;
    uint32_t reorder;
    int64_t frameDuration;
    std::vector<Packet> packets;
    std::vector<int64_t> dts;
    std::vector<int64_t> expectedPts;
    std::vector<int64_t> expectedDts;  // empty: as given
};

std::vector<TimelineEntry> RunTimeline(const TimelineCase& entry) {
    POCTimeline timeline(entry.reorder, entry.frameDuration, 1, kUnknown);
    std::vector<TimelineEntry> out;
    for (std::size_t index = 0; index < entry.packets.size(); ++index) {
        PacketPictureOrder order;
        order.hasPicture = entry.packets[index].hasPicture;
        order.poc = entry.packets[index].poc;
        order.startsSequence = entry.packets[index].startsSequence;
        order.skipped = entry.packets[index].skipped;
        order.secondField = entry.packets[index].secondField;
        timeline.Add(order, entry.dts[index]);
        for (TimelineEntry& ready : timeline.TakeReady()) {
            out.push_back(ready);
        }
    }
    // The last pictures can be due after the last decode time, so they are released only once the
    // timeline knows that no packet follows.
    timeline.Finish();
    for (TimelineEntry& ready : timeline.TakeReady()) {
        out.push_back(ready);
    }
    return out;
}

TEST(POCTimelineTest, PresentationTimesAreTheDecodeTimesOfTheReorderDelayLater) {
    // In the first case count 8 stands at place 4 in display order, and with a reorder delay of 2
    // it takes decode time 6, which is 60. Count 16 at place 8 would need decode time 10, so the
    // last one, 80, is carried on by two frames of 10 to 100.
    const std::vector<TimelineCase> cases = {
        {"B-pyramid, reorder 2: the last two are shown after the last decode time",
         2,
         10,
         {{0, true}, {8}, {4}, {2}, {6}, {16}, {12}, {10}, {14}},
         {0, 10, 20, 30, 40, 50, 60, 70, 80},
         {20, 60, 40, 30, 50, 100, 80, 70, 90},
         {}},
        {"an IDR picture outputs every picture before it first",
         1,
         10,
         {{0, true}, {2}, {1}, {0, true}, {2}, {1}},
         {0, 10, 20, 30, 40, 50},
         {10, 30, 20, 40, 60, 50},
         {}},
        {"a second field is shown half a frame after its first",
         0,
         20,
         {{0, true}, {1, false, false, true}, {2}, {3, false, false, true}},
         {0, 10, 20, 30},
         {0, 10, 20, 30},
         {}},
        {"without decode times they run on from minus the reorder delay",
         1,
         10,
         {{0, true}, {2}, {1}},
         {kUnknown, kUnknown, kUnknown},
         {0, 20, 10},
         {-10, 0, 10}},
        {"a skipped picture and a packet without a picture are never shown and take no slot",
         1,
         10,
         {{4, true}, {2, false, true}, {0, false, false, false, false}, {8}, {6}},
         {0, 10, 20, 30, 40},
         {30, kUnknown, kUnknown, 50, 40},
         {}},
    };
    for (const TimelineCase& entry : cases) {
        const std::vector<TimelineEntry> out = RunTimeline(entry);
        ASSERT_EQ(out.size(), entry.packets.size()) << entry.name;
        for (std::size_t index = 0; index < out.size(); ++index) {
            EXPECT_EQ(out[index].index, index) << entry.name;
            EXPECT_EQ(out[index].pts, entry.expectedPts[index]) << entry.name << ", packet " << index;
            EXPECT_EQ(out[index].dts, entry.expectedDts.empty() ? entry.dts[index] : entry.expectedDts[index])
                << entry.name << ", packet " << index;
        }
    }
}

TEST(POCTimelineTest, CountsThatRepeatOrComeTooLateAreNamedAndStillShownInOrder) {
    const TimelineCase entry{"", 1, 10, {{0, true}, {4}, {4}, {1}, {8}}, {0, 10, 20, 30, 40}, {}, {}};
    const std::vector<TimelineEntry> out = RunTimeline(entry);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[2].warning, "picture order count 4 repeats that of packet 1");
    EXPECT_EQ(out[3].warning, "picture order count 1 comes after 4 was output: it is shown late");
    std::vector<int64_t> shown;
    for (const TimelineEntry& timed : out) {
        shown.push_back(timed.pts);
    }
    // Equal times become neighbours once sorted, so adjacent_find reaching the end proves that the
    // repeated and the late picture got times of their own.
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end());
}

TEST(POCTimelineTest, RefusesAFrameDurationThatIsNotPositive) {
    EXPECT_THROW(POCTimeline(1, 0, 1, kUnknown), Exception);
    EXPECT_THROW(POCTimeline(1, 10, -1, kUnknown), Exception);
}

}  // namespace
}  // namespace Quillo::Proc::CodecParsers
