/*
 * Drives the base video decoder through a scripted decoder and checks how pictures get their
 * durations. A decoded picture is held back until a later one arrives; the distance between their
 * times becomes its duration, and only then does it leave. Decode with a null packet stands for
 * the end of the input: it collects what the inner decoder still holds and at last releases the
 * held picture, whose length then comes from the frame rate. The one pending picture is the state
 * behind these cases, so many of them finish with null calls that show whether it was kept,
 * released or dropped.
 */
#include "Proc/Codecs/CodecBase/DecoderInternal.h"

#include <cstdint>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "tests/Proc/Support/FakeData.h"
#include "tests/Proc/Support/ScriptedDecoder.h"

namespace Tessellix::Test {
namespace {

using Quillo::NO_TIME;
using Quillo::Proc::IDataVideo;
using PicturePtr = boost::intrusive_ptr<IDataVideo>;

// The time matters where PicturePerPacket turns packets into pictures. Scripted pictures carry
// their own times, so those tests may pass any packet.
boost::intrusive_ptr<FakePacket> PacketAt(int64_t time) {
    return FakePacket::Make(time);
}

TEST(DecoderInternalVideoTest, FreshDecoderHasNoStartPositionAndUnknownDuration) {
    ScriptedDecoder decoder;
    EXPECT_EQ(decoder.m_startPosition, 0);
    EXPECT_EQ(decoder.m_duration, NO_TIME);
}

TEST(DecoderInternalVideoTest, EachPictureLeavesOneCallLateWithTheDistanceToTheNextAsDuration) {
    ScriptedDecoder decoder;
    decoder.decodeInternal = PicturePerPacket();

    EXPECT_EQ(decoder.Decode(PacketAt(1000)), nullptr);
    const PicturePtr first = decoder.Decode(PacketAt(41000));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetTime(), 1000);
    EXPECT_EQ(first->GetDuration(), 40000);

    const PicturePtr second = decoder.Decode(PacketAt(101000));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetTime(), 41000);
    EXPECT_EQ(second->GetDuration(), 60000);

    // The last one lasts one frame at 25 frames per second.
    const PicturePtr last = decoder.Decode(nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetTime(), 101000);
    EXPECT_EQ(last->GetDuration(), 40000);
    // The held picture is released once; a further null call finds neither a pending picture nor a
    // new one.
    EXPECT_EQ(decoder.Decode(nullptr), nullptr);
}

// "Not later" includes an equal time: with 5000 pending, a picture at 5000 is dropped just like
// one at 4999, since the distance would be zero or negative. The pending picture survives, and the
// closing null call proves that the dropped one was not stored in its place.
TEST(DecoderInternalVideoTest, PictureNotLaterThanThePendingOneIsDropped) {
    for (const int64_t laterTime : {int64_t{5000}, int64_t{4999}, int64_t{-100000}}) {
        SCOPED_TRACE(laterTime);
        ScriptedDecoder decoder;
        decoder.decodeInternal =
            ScriptedPictures({FakePicture::Make(5000, 1, 1), FakePicture::Make(laterTime, 1, 2)});

        EXPECT_EQ(decoder.Decode(PacketAt(5000)), nullptr);
        EXPECT_EQ(decoder.Decode(PacketAt(laterTime)), nullptr);
        const PicturePtr kept = decoder.Decode(nullptr);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(ContentOf(kept), 1);
        EXPECT_EQ(kept->GetTime(), 5000);
        EXPECT_EQ(decoder.Decode(nullptr), nullptr);
    }
}

// From -1 to the largest int64 the distance is 2^63, one more than the type can hold, so the
// duration must be clamped instead of wrapping to a negative number. NO_TIME takes part in the
// comparison as an ordinary value below 0: pending, it is released by any later time; arriving
// next, it is dropped.
TEST(DecoderInternalVideoTest, DistanceBetweenTimesAtTheEndsOfTheRangeSaturates) {
    constexpr int64_t kLongest = std::numeric_limits<int64_t>::max();
    struct Case {
        int64_t pendingTime;
        int64_t nextTime;
        // The pending picture comes out with this duration; 0: it is kept and the next dropped.
        int64_t duration;
    };
    for (const Case& c :
         {Case{NO_TIME, 0, kLongest}, Case{NO_TIME, kLongest, kLongest}, Case{-1, kLongest, kLongest},
          Case{0, NO_TIME, 0}, Case{kLongest, NO_TIME, 0}, Case{NO_TIME, NO_TIME, 0}}) {
        SCOPED_TRACE(testing::Message() << c.pendingTime << " then " << c.nextTime);
        ScriptedDecoder decoder;
        decoder.decodeInternal =
            ScriptedPictures({FakePicture::Make(c.pendingTime, 1, 1), FakePicture::Make(c.nextTime, 1, 2)});
        EXPECT_EQ(decoder.Decode(PacketAt(0)), nullptr);
        const PicturePtr out = decoder.Decode(PacketAt(0));
        if (c.duration == 0) {
            EXPECT_EQ(out, nullptr);
            continue;
        }
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(ContentOf(out), 1);
        EXPECT_EQ(out->GetDuration(), c.duration);
    }
}

TEST(DecoderInternalVideoTest, SinglePictureComesOutOnlyAtTheEndOfTheInput) {
    ScriptedDecoder decoder;
    decoder.decodeInternal = PicturePerPacket();

    EXPECT_EQ(decoder.Decode(PacketAt(0)), nullptr);
    const PicturePtr only = decoder.Decode(nullptr);
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(only->GetTime(), 0);
    EXPECT_EQ(only->GetDuration(), 40000);
}

// The first null call has to fetch two pictures: the one at 0 only becomes pending, and the one at
// 33000 releases it. If that call returned null after the first fetch, the loop below would stop
// with nothing drained. The third call gets no further picture and releases 66000 with the
// frame-rate length.
TEST(DecoderInternalVideoTest, PicturesBufferedInTheDecoderAreDrainedOnePerEndOfInputCall) {
    ScriptedDecoder decoder;
    decoder.decodeInternal = ScriptedPictures(
        {nullptr, nullptr},
        {FakePicture::Make(0, 1, 1), FakePicture::Make(33000, 1, 2), FakePicture::Make(66000, 1, 3)});

    EXPECT_EQ(decoder.Decode(PacketAt(0)), nullptr);
    EXPECT_EQ(decoder.Decode(PacketAt(33000)), nullptr);

    std::vector<std::pair<int, int64_t>> drained;
    while (const PicturePtr picture = decoder.Decode(nullptr)) {
        drained.emplace_back(ContentOf(picture), picture->GetDuration());
    }
    EXPECT_EQ(drained, (std::vector<std::pair<int, int64_t>>{{1, 33000}, {2, 33000}, {3, 40000}}));
}

TEST(DecoderInternalVideoTest, StartPositionAndResetDropThePendingPicture) {
    const std::vector<std::pair<const char*, std::function<void(ScriptedDecoder&)>>> operations = {
        {"SetStartPosition", [](ScriptedDecoder& decoder) { decoder.SetStartPosition(123456); }},
        {"Reset", [](ScriptedDecoder& decoder) { decoder.Reset(); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        ScriptedDecoder decoder;
        decoder.decodeInternal = PicturePerPacket();
        EXPECT_EQ(decoder.Decode(PacketAt(0)), nullptr);

        operation(decoder);

        // The next picture becomes the pending one rather than releasing the dropped one.
        EXPECT_EQ(decoder.Decode(PacketAt(200000)), nullptr);
        const PicturePtr next = decoder.Decode(nullptr);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->GetTime(), 200000);
        EXPECT_EQ(decoder.Decode(nullptr), nullptr);
    }
}

TEST(DecoderInternalVideoTest, SetStartPositionStoresThePosition) {
    ScriptedDecoder decoder;
    decoder.SetStartPosition(777);
    EXPECT_EQ(decoder.m_startPosition, 777);
}

// The end of the input still asks the inner decoder once, because it may have buffered pictures;
// its null answer ends the call without a retry.
TEST(DecoderInternalVideoTest, EndOfInputWithNothingPendingGivesNull) {
    ScriptedDecoder decoder;
    EXPECT_EQ(decoder.Decode(nullptr), nullptr);
    EXPECT_EQ(decoder.GetRecord()->decodeInternalCalls, 1);
}

TEST(DecoderInternalVideoTest, LastPictureDurationFollowsTheFrameRate) {
    struct Case {
        boost::rational<int64_t> rate;
        int64_t decodedDuration;
        int64_t expectedDuration;
    };
    // The length is 1000000 / rate, rounded to the nearest microsecond: 30000/1001 gives 33366.67,
    // hence 33367, and one frame in two seconds gives 2000000. A zero or negative rate is not
    // used.
    const Case cases[] = {
        {{25, 1}, 1, 40000},
        {{30000, 1001}, 1, 33367},
        {{1, 2}, 1, 2000000},
        // Without a usable rate the picture keeps the duration it was decoded with; an unknown
        // one becomes 0.
        {{0, 1}, 33000, 33000},
        {{0, 1}, NO_TIME, 0},
        {{-25, 1}, 20000, 20000},
        // A frame longer than int64 microseconds is no usable length either.
        {{1, std::numeric_limits<int64_t>::max()}, 20000, 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " decoded " << c.decodedDuration);
        ScriptedDecoder decoder;
        decoder.frameRate = c.rate;
        decoder.decodeInternal = ScriptedPictures({FakePicture::Make(0, c.decodedDuration)});
        EXPECT_EQ(decoder.Decode(PacketAt(0)), nullptr);
        const PicturePtr last = decoder.Decode(nullptr);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->GetDuration(), c.expectedDuration);
    }
}

}  // namespace
}  // namespace Tessellix::Test
