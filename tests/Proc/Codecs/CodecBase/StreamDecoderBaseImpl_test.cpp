/*
 * Checks the stream decoder that pulls packets from a parent stream, feeds them to a decoder and
 * hands out frames on a time line without gaps. A decoded frame first becomes pending and is
 * compared with the expected time, which is the end of the last output or, when there is none, the
 * start position. If the frame begins later, copies of it fill the gap before it is handed out
 * itself. Seek, Prebuffer, Reset and Stop each touch a different part of this state, and the tests
 * pin down which. The decoder is scripted before chain.Create() takes it over; afterwards
 * chain.record tells what it saw.
 */
#include "Proc/Codecs/CodecBase/StreamDecoderBaseImpl.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/exception/get_error_info.hpp>
#include <boost/throw_exception.hpp>

#include "Proc/Errors/Exceptions.h"
#include "tests/Proc/Support/DecoderChain.h"
#include "tests/Proc/Support/FailureInfo.h"
#include "tests/Proc/Support/FakeData.h"
#include "tests/Proc/Support/LogCapture.h"

namespace Tessellix::Test {
namespace {

using Quillo::NO_TIME;
using Quillo::Proc::IDataVideo;
using PicturePtr = boost::intrusive_ptr<IDataVideo>;

// Compared as an exact string, so any change to the node's name, even to the word "class" inside
// the angle brackets, fails the tests that go through DecoderNode.
const char* const kStatisticsName =
    "Quillo::Proc::Codec::StreamDecoderImpl<class Quillo::Proc::IStreamVideo>::GetStatistic";

// The decoder gives exactly `frames`, one per packet (the parent gets one packet per frame, at
// the frame's time), without holding any back.
void ScriptFrames(DecoderChain& chain, const std::vector<OutputFrame>& frames) {
    std::deque<PicturePtr> pictures;
    for (const OutputFrame& frame : frames) {
        chain.parent->packets.push_back(FakePacket::Make(frame.time));
        pictures.push_back(FakePicture::Make(frame.time, frame.duration, frame.content));
    }
    // The decode hook stands in for the whole decoding step, so frames keep their scripted times
    // and durations. Tests that set decodeInternal instead go through the one-picture delay, which
    // works out durations itself.
    chain.decoder->decode = ScriptedPictures(std::move(pictures));
}

// The stream decoder's own node in a chain's statistics.
const Quillo::Core::Property& DecoderNode(const Quillo::Core::Property& statistics) {
    EXPECT_FALSE(statistics.GetChildren().empty());
    // The parent supplies the root and the stream decoder appends its node last. The returned
    // reference points into the given tree, so with a temporary argument it is valid only until
    // the end of the full expression; keep the tree in a variable to use the node longer.
    const auto& [name, node] = statistics.GetChildren().back();
    EXPECT_EQ(name, kStatisticsName);
    return node;
}

// Every frame starts exactly where the previous one ended, so no filler is made. The fourth frame
// has no successor and only comes out when the end of the input reaches the decoder.
TEST(StreamDecoderEngineTest, ContiguousFramesAreHandedOutUnchangedAndCounted) {
    DecoderChain chain;
    chain.decoder->decodeInternal = PicturePerPacket(5);
    chain.parent->AddPackets({0, 40000, 80000, 120000});
    auto& stream = chain.Create();

    std::vector<PicturePtr> frames;
    while (PicturePtr frame = stream.GetDataVideo()) {
        frames.push_back(frame);
    }
    ASSERT_EQ(frames.size(), 4u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i]->GetTime(), int64_t{40000} * static_cast<int64_t>(i));
        EXPECT_EQ(frames[i]->GetDuration(), 40000);
        // The decoder's own picture, not a copy.
        const auto* fake = dynamic_cast<const FakePicture*>(frames[i].get());
        ASSERT_NE(fake, nullptr);
        EXPECT_EQ(fake->GetClonedFrom(), nullptr);
    }
    EXPECT_EQ(DecoderNode(stream.GetStatistic()).GetUInt64(), 4u);
}

// A fresh stream starts at 0, so the gap of 1000000 is cut into pieces of the frame's own
// duration: 1000000 / 40000 = 25 fillers. They show content 1, the content of the coming frame,
// which must therefore be decoded before the first filler can leave.
TEST(StreamDecoderEngineTest, FirstFrameOfAFreshStreamIsPrecededByFillersFromZero) {
    DecoderChain chain;
    ScriptFrames(chain, {{1000000, 40000, 1}});
    auto& stream = chain.Create();

    const std::vector<OutputFrame> frames = ReadAll(stream);
    ASSERT_EQ(frames.size(), 26u);
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(frames[i], (OutputFrame{int64_t{40000} * i, 40000, 1})) << i;
    }
    EXPECT_EQ(frames[25], (OutputFrame{1000000, 40000, 1}));
    EXPECT_EQ(DecoderNode(stream.GetStatistic()).GetUInt64(), 26u);
}

// Frame 2 starts at 50000, before the expected 100000, and is neither dropped nor trimmed. The
// expected time then follows its end and goes back from 100000 to 90000.
TEST(StreamDecoderEngineTest, OverlappingFrameIsHandedOutUnchangedAndMovesTheExpectedTime) {
    DecoderChain chain;
    ScriptFrames(chain, {{0, 100000, 1}, {50000, 40000, 2}, {130000, 40000, 3}});
    auto& stream = chain.Create();

    // The second frame ends at 90000, so a filler covers 90000 to 130000.
    EXPECT_EQ(
        ReadAll(stream),
        (std::vector<OutputFrame>{{0, 100000, 1}, {50000, 40000, 2}, {90000, 40000, 3}, {130000, 40000, 3}}));
}

// NO_TIME cannot be compared or added to, so the frame passes straight through and the expected
// time stays at 40000, the end of the first frame.
TEST(StreamDecoderEngineTest, FrameOfUnknownTimeIsHandedOutWithoutMovingTheExpectedTime) {
    DecoderChain chain;
    ScriptFrames(chain, {{0, 40000, 1}, {NO_TIME, 40000, 2}, {40000, 40000, 3}});
    auto& stream = chain.Create();

    // The frame after it follows the end of the first one directly, without fillers.
    EXPECT_EQ(ReadAll(stream, 5),
              (std::vector<OutputFrame>{{0, 40000, 1}, {NO_TIME, 40000, 2}, {40000, 40000, 3}}));
}

// A frame that ends past the latest time moves the expected time to the latest time, not to a time
// long past, so the next frame needs no filler.
TEST(StreamDecoderEngineTest, ExpectedTimeSaturatesAtTheLatestTime) {
    constexpr int64_t kLatest = std::numeric_limits<int64_t>::max();
    // The first frame would end 10000 past the largest int64. Clamped, the expected time lies
    // after kFar + 20000, so the second frame counts as overlapping and passes unchanged.
    constexpr int64_t kFar = kLatest - 30000;
    DecoderChain chain;
    chain.parent->duration = kLatest;
    ScriptFrames(chain, {{kFar, 40000, 1}, {kFar + 20000, 40000, 2}});
    auto& stream = chain.Create();
    stream.Seek(kFar, nullptr);

    EXPECT_EQ(ReadAll(stream, 5), (std::vector<OutputFrame>{{kFar, 40000, 1}, {kFar + 20000, 40000, 2}}));
}

// A start equal to the duration already counts as the end. Reading, prebuffering and prefetching
// then stop before they reach the parent.
TEST(StreamDecoderEngineTest, StartAtOrAfterTheDurationGivesNothingAndReadsNoPacket) {
    for (const int64_t position : {int64_t{1000000}, int64_t{1000001}, int64_t{5000000}}) {
        SCOPED_TRACE(position);
        DecoderChain chain;
        chain.parent->duration = 1000000;
        ScriptFrames(chain, {{0, 40000, 1}});
        auto& stream = chain.Create();

        stream.Seek(position, nullptr);
        EXPECT_EQ(stream.GetDataVideo(), nullptr);
        // True does not promise that a frame is waiting; it is also the answer when there is
        // nothing to decode.
        EXPECT_TRUE(stream.Prebuffer());
        EXPECT_EQ(stream.GetDataVideo(), nullptr);
        stream.Prefetch();
        EXPECT_EQ(chain.parent->packetReads, 0);
        EXPECT_EQ(chain.parent->prefetchCount, 0);
        // The base moved a position beyond the duration to the duration.
        ASSERT_EQ(chain.parent->seeks.size(), 1u);
        EXPECT_EQ(chain.parent->seeks[0].first, 1000000);
    }
}

// A fresh stream starts at 0, which is not before a duration of 0, and an unknown duration is
// treated the same way. The decoder is still opened and is given the raw value, NO_TIME included.
TEST(StreamDecoderEngineTest, UnknownOrZeroDurationGivesNothing) {
    for (const int64_t duration : {NO_TIME, int64_t{0}}) {
        SCOPED_TRACE(duration);
        DecoderChain chain;
        chain.parent->duration = duration;
        ScriptFrames(chain, {{0, 40000, 1}});
        auto& stream = chain.Create();
        EXPECT_EQ(stream.GetDataVideo(), nullptr);
        EXPECT_EQ(stream.GetDataVideo(), nullptr);
        EXPECT_EQ(stream.GetPosition(), NO_TIME);
        EXPECT_EQ(chain.parent->packetReads, 0);
        EXPECT_EQ(chain.record->durationAtOpen, duration);
    }
}

TEST(StreamDecoderEngineTest, PrefetchReachesTheParentBeforeTheDuration) {
    DecoderChain chain;
    chain.parent->duration = 1000000;
    auto& stream = chain.Create();
    stream.Prefetch();
    EXPECT_EQ(chain.parent->prefetchCount, 1);
}

// With a seek to 500000 and a frame at 560000, the gap of 60000 takes one full filler of 40000 and
// one cut to 20000, so that the last filler ends where the frame begins. A frame at 480000 lies
// before the seek position and is handed out as it is, not skipped.
TEST(StreamDecoderEngineTest, AfterASeekTheFirstFrameIsComparedWithTheSeekPosition) {
    struct Case {
        int64_t frameTime;
        std::vector<OutputFrame> expected;
    };
    const Case cases[] = {
        {560000, {{500000, 40000, 1}, {540000, 20000, 1}, {560000, 40000, 1}}},
        {500000, {{500000, 40000, 1}}},
        {480000, {{480000, 40000, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameTime);
        DecoderChain chain;
        ScriptFrames(chain, {{c.frameTime, 40000, 1}});
        auto& stream = chain.Create();

        stream.Seek(500000, nullptr);
        EXPECT_EQ(ReadAll(stream), c.expected);
        // A seek without initiator names this stream as the initiator to the parent.
        ASSERT_EQ(chain.parent->seeks.size(), 1u);
        EXPECT_EQ(chain.parent->seeks[0].first, 500000);
        EXPECT_EQ(chain.parent->seeks[0].second, chain.stream.get());
    }
}

TEST(StreamDecoderEngineTest, SeekPassesAGivenInitiatorOn) {
    DecoderChain chain;
    auto& stream = chain.Create();
    const boost::intrusive_ptr<ScriptedStreamRaw> initiator = ScriptedStreamRaw::Make();
    stream.Seek(1000, initiator);
    ASSERT_EQ(chain.parent->seeks.size(), 1u);
    EXPECT_EQ(chain.parent->seeks[0].second, initiator.get());
}

// Prebuffer decodes until a frame is pending and answers whether it begins no later than start +
// 100. At 2000100 that holds, at 2000101 it does not. Reaching the end of the input without a
// frame also gives true.
TEST(StreamDecoderEngineTest, PrebufferAcceptsAFrameWithin100MicrosecondsOfTheStart) {
    const int64_t start = 2000000;
    struct Case {
        std::vector<int64_t> frameTimes;
        bool expected;
    };
    const Case cases[] = {
        {{start + 100}, true},
        {{start + 101}, false},
        {{start - 5000}, true},
        // A frame of unknown time does not begin after the start.
        {{NO_TIME}, true},
        {{}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.frameTimes.empty() ? NO_TIME : c.frameTimes[0]));
        DecoderChain chain;
        // The first packet gives nothing yet: Prebuffer keeps decoding until a frame comes.
        std::deque<PicturePtr> pictures{nullptr};
        chain.parent->AddPackets({start - 40000});
        for (const int64_t time : c.frameTimes) {
            chain.parent->AddPackets({time});
            pictures.push_back(FakePicture::Make(time, 40000, 1));
        }
        chain.decoder->decode = ScriptedPictures(std::move(pictures));
        auto& stream = chain.Create();

        stream.Seek(start, nullptr);
        EXPECT_EQ(stream.Prebuffer(), c.expected);
        // The seek position reaches the decoder exactly once over Seek and Prebuffer together.
        EXPECT_EQ(chain.record->startPositions, std::vector<int64_t>{start});
        if (!c.frameTimes.empty()) {
            // The frame found stays pending: the first output is it, or a filler of it from the start.
            const PicturePtr first = stream.GetDataVideo();
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(ContentOf(first), 1);
            // A frame after the start is preceded by a filler at the start; an earlier one comes
            // out itself. NO_TIME sorts below any start used here, so min also picks the right
            // value for the frame of unknown time.
            EXPECT_EQ(first->GetTime(), std::min(start, c.frameTimes[0]));
        }
    }
}

// A null from the decoder means "needs more input", not the end, so a single read goes on through
// four of them to the fifth packet.
TEST(StreamDecoderEngineTest, DecoderNeedingSeveralPacketsIsFedWithinOneRead) {
    DecoderChain chain;
    chain.parent->AddPackets({0, 40000, 80000, 120000, 160000});
    chain.decoder->decode =
        ScriptedPictures({nullptr, nullptr, nullptr, nullptr, FakePicture::Make(0, 40000, 1)});
    auto& stream = chain.Create();

    EXPECT_EQ(ContentOf(stream.GetDataVideo()), 1);
    EXPECT_EQ(chain.parent->packetsHandedOut, 5);
}

// Stop is noticed between packets: the third packet, already being read when Stop is called, is
// still decoded, and the fourth is never requested. The picture due with the fifth packet
// therefore does not appear.
TEST(StreamDecoderEngineTest, StopFromAnotherThreadEndsTheDecodeLoopAfterTheCurrentPacket) {
    DecoderChain chain;
    chain.parent->AddPackets({0, 40000, 80000, 120000, 160000});
    chain.decoder->decode =
        ScriptedPictures({nullptr, nullptr, nullptr, nullptr, FakePicture::Make(0, 40000, 1)});
    Quillo::Proc::IStreamVideo* stream = nullptr;
    // The pointer is captured by reference because it is only set once Create has returned.
    chain.parent->onPacketRead = [&stream](int handedOut) {
        if (handedOut == 3) {
            // Joining here makes the timing exact: Stop has finished before the parent hands over
            // the third packet. It also means that Stop must not wait for a lock the reading
            // thread holds during GetDataVideo, or this join would never return.
            std::thread stopper([stream] { stream->Stop(); });
            stopper.join();
        }
    };
    stream = &chain.Create();

    EXPECT_EQ(stream->GetDataVideo(), nullptr);
    EXPECT_EQ(chain.parent->packetsHandedOut, 3);
    EXPECT_EQ(chain.record->decodedPackets.size(), 3u);
    EXPECT_TRUE(stream->IsStopped());
    EXPECT_EQ(chain.parent->stopCount, 1);
    // The callback refers to a local variable that is destroyed before the chain, so it is removed
    // first.
    chain.parent->onPacketRead = nullptr;
}

// Reset clears buffered data but not the stopped state; only the seek lifts it. The read count of
// 0 shows that a stopped stream does not even ask its parent.
TEST(StreamDecoderEngineTest, StoppedStreamGivesNothingUntilASeekEvenAfterReset) {
    DecoderChain chain;
    chain.decoder->decode = PicturePerPacket(1);
    chain.parent->AddPackets({0, 40000, 80000});
    auto& stream = chain.Create();

    stream.Stop();
    EXPECT_EQ(stream.GetDataVideo(), nullptr);
    stream.Reset();
    EXPECT_EQ(stream.GetDataVideo(), nullptr);
    EXPECT_EQ(chain.parent->packetReads, 0);

    stream.Seek(0, nullptr);
    EXPECT_EQ(ReadAll(stream).size(), 3u);
}

// The end of the input is not remembered. Each further read asks the parent once more, so a parent
// that receives more packets later, as here at 40000, can go on without a seek or reset.
TEST(StreamDecoderEngineTest, EndOfInputAsksTheParentAndTheDecoderAgainOnEveryRead) {
    DecoderChain chain;
    chain.decoder->decode = PicturePerPacket(1);
    chain.parent->AddPackets({0});
    auto& stream = chain.Create();

    EXPECT_EQ(ReadAll(stream).size(), 1u);
    const int readsAtEnd = chain.parent->packetReads;
    EXPECT_EQ(stream.GetDataVideo(), nullptr);
    EXPECT_EQ(chain.parent->packetReads, readsAtEnd + 1);
    // Input that appears later is decoded.
    chain.parent->AddPackets({40000});
    EXPECT_EQ(ReadAll(stream).size(), 1u);
}

// Seek forgets the expected time but not the decoded frame. The first read left the frame at
// 1000000 pending behind a filler at 0; after the seek the comparison uses 1000000, so that frame
// comes out at once. Content 1 and a reset count of 0 show that it was not decoded again.
TEST(StreamDecoderEngineTest, SeekKeepsThePendingFrame) {
    DecoderChain chain;
    ScriptFrames(chain, {{1000000, 40000, 1}, {1040000, 40000, 2}});
    auto& stream = chain.Create();
    // The first read hands out a filler; the frame at 1000000 stays pending.
    EXPECT_EQ(ContentOf(stream.GetDataVideo()), 1);
    EXPECT_EQ(chain.parent->packetsHandedOut, 1);

    stream.Seek(1000000, nullptr);
    const PicturePtr frame = stream.GetDataVideo();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetTime(), 1000000);
    EXPECT_EQ(ContentOf(frame), 1);
    EXPECT_EQ(chain.record->resetCount, 0);
}

// Counterpart to the seek test: both frames have the same time, so only the content tells them
// apart. Content 2 proves that the pending frame 1 was thrown away and a new one decoded.
TEST(StreamDecoderEngineTest, PrebufferAndResetDiscardThePendingFrame) {
    const std::vector<std::pair<const char*, std::function<void(Quillo::Proc::IStreamVideo&)>>> operations = {
        {"Prebuffer", [](Quillo::Proc::IStreamVideo& stream) { EXPECT_TRUE(stream.Prebuffer()); }},
        {"Reset", [](Quillo::Proc::IStreamVideo& stream) { stream.Reset(); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        DecoderChain chain;
        ScriptFrames(chain, {{1000000, 40000, 1}, {1000000, 40000, 2}});
        auto& stream = chain.Create();
        EXPECT_EQ(ContentOf(stream.GetDataVideo()), 1);

        stream.Seek(1000000, nullptr);
        operation(stream);
        const PicturePtr frame = stream.GetDataVideo();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(ContentOf(frame), 2);
        EXPECT_EQ(frame->GetTime(), 1000000);
    }
}

// After the first frame the expected time is 40000. Had Reset kept it, a single filler at 40000
// would precede the frame at 80000; the additional one at 0 shows that it was cleared.
TEST(StreamDecoderEngineTest, ResetClearsTheExpectedTimeAndResetsDecoderAndParent) {
    DecoderChain chain;
    ScriptFrames(chain, {{0, 40000, 1}, {80000, 40000, 2}});
    auto& stream = chain.Create();
    EXPECT_EQ(ContentOf(stream.GetDataVideo()), 1);

    stream.Reset();
    EXPECT_EQ(chain.record->resetCount, 1);
    EXPECT_EQ(chain.parent->resetCount, 1);
    // Without an expected time the next frame is compared with the start position (0), so a
    // filler covers 0 to 40000 of it first.
    EXPECT_EQ(ReadAll(stream),
              (std::vector<OutputFrame>{{0, 40000, 2}, {40000, 40000, 2}, {80000, 40000, 2}}));
}

// If Reset also set the start position back to 0, the fillers would begin at 0 instead of 500000.
TEST(StreamDecoderEngineTest, ResetKeepsTheStartPositionOfTheLastSeek) {
    DecoderChain chain;
    ScriptFrames(chain, {{560000, 40000, 1}});
    auto& stream = chain.Create();
    stream.Seek(500000, nullptr);
    stream.Reset();
    EXPECT_EQ(ReadAll(stream),
              (std::vector<OutputFrame>{{500000, 40000, 1}, {540000, 20000, 1}, {560000, 40000, 1}}));
}

// The stream does not turn a decoder's exception into a null frame, which a caller would take for
// the end of the stream.
TEST(StreamDecoderEngineTest, FailuresOfTheDecoderReachTheCaller) {
    DecoderChain chain;
    chain.parent->AddPackets({0});
    chain.decoder->decode = [](const Quillo::Proc::IDataPacket*) -> PicturePtr {
        QUILLO_THROW(Quillo::Exception, "decoder broke");
    };
    auto& stream = chain.Create();
    EXPECT_THROW(stream.GetDataVideo(), Quillo::Exception);
}

// The frame at 20000 is preceded by a filler from 0 lasting 20000, and both are traced as decoded
// data. Prebuffer drops buffered data before it decodes, hence the reset line ahead of its result.
// The frame at 2000150 is 150 after the start, beyond the tolerance of 100, so the result traced
// is 0.
TEST(StreamDecoderEngineTest, TracesAtVerbosity4001) {
    const LogCapture log(4001);
    DecoderChain chain;
    ScriptFrames(chain, {{20000, 40000, 1}, {2000150, 40000, 2}});
    auto& stream = chain.Create();

    EXPECT_NE(stream.GetDataVideo(), nullptr);
    EXPECT_NE(stream.GetDataVideo(), nullptr);
    stream.Seek(2000000, nullptr);
    EXPECT_FALSE(stream.Prebuffer());
    stream.Reset();

    EXPECT_EQ(log.Texts(), (std::vector<std::string>{
                               "Decoded data: Time=0 Duration=20000",
                               "Decoded data: Time=20000 Duration=40000",
                               "Buffered data: reset",
                               "  Decoder (buffered data): pos=2000150 < (2000000) => 0",
                               "Buffered data: reset",
                           }));
}

// Prebuffer resets buffered data here too, but that line is absent at verbosity 1; only the one
// for the end of the input is written.
TEST(StreamDecoderEngineTest, EndOfInputTraceAtVerbosity1Only) {
    const LogCapture log(1);
    DecoderChain chain;
    chain.parent->AddPackets({0});
    chain.decoder->decode = ScriptedPictures({nullptr});
    auto& stream = chain.Create();

    EXPECT_TRUE(stream.Prebuffer());
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"  Decoder: pos=EOF"});
}

TEST(StreamDecoderEngineTest, NoTracesAtDefaultVerbosity) {
    const LogCapture log(0);
    DecoderChain chain;
    ScriptFrames(chain, {{0, 40000, 1}});
    auto& stream = chain.Create();
    EXPECT_EQ(ReadAll(stream).size(), 1u);
    EXPECT_TRUE(stream.Prebuffer());
    stream.Reset();
    EXPECT_TRUE(log.Texts().empty());
}

// Create takes the decoder by reference to the caller's pointer and owns it from then on, even
// when it throws: the pointer comes back null, the decoder is destroyed and the reference on the
// parent is released.
TEST(StreamDecoderEngineTest, ConstructorFailuresDestroyTheDecoder) {
    struct Case {
        const char* message;
        std::function<void(DecoderChain&)> setUp;
    };
    const Case cases[] = {
        {"Bad Argument", [](DecoderChain& chain) { chain.parent->format = nullptr; }},
        {"Can't open decoder for stream specified.",
         [](DecoderChain& chain) { chain.decoder->openResult = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        DecoderChain chain;
        c.setUp(chain);
        // Moved into a local so that the test can check what Create leaves in the caller's
        // pointer. The record outlives the decoder and can still be read after its destruction.
        std::unique_ptr<Quillo::Proc::Codec::DecoderInternalVideo> decoder = std::move(chain.decoder);
        try {
            Quillo::Proc::Codec::StreamDecoderVideo::Create(chain.parent, decoder);
            ADD_FAILURE() << "no exception";
        } catch (const Quillo::Proc::DecoderException& e) {
            EXPECT_EQ(DescriptionOf(e), c.message);
            EXPECT_TRUE(HasCallStack(e));
            EXPECT_NE(ThrowFileOf(e).find("Proc/Codecs/CodecBase/StreamDecoderBaseImpl"), std::string::npos);
        }
        EXPECT_EQ(decoder, nullptr);
        EXPECT_TRUE(chain.record->destroyed);
        // Nothing keeps a reference on the parent.
        EXPECT_EQ(chain.parent->GetRefCount(), 1u);
    }
}

// The order matters to decoders that look at the duration while opening: durationAtOpen is
// recorded during the open call, so setting it afterwards would show up here.
TEST(StreamDecoderEngineTest, DecoderGetsTheParentsDurationBeforeItOpensOnTheParentsFormat) {
    DecoderChain chain;
    chain.parent->duration = 7000000;
    chain.Create();
    EXPECT_EQ(chain.record->openCount, 1);
    EXPECT_EQ(chain.record->durationAtOpen, 7000000);
    EXPECT_EQ(chain.record->openedFormat, chain.parent->format);
}

// --- Visitors and statistics ---

class VisitorOfUnknownKind : public Quillo::Proc::IStreamVisitor {
public:
    explicit VisitorOfUnknownKind(int kind) : m_kind(kind) {}
    // Returns whatever number the test chose, so this visitor can also claim a kind whose class it
    // does not have.
    int GetType() const override { return m_kind; }

private:
    int m_kind;
};

// The stream adds its own line first and then passes the visitor to its parent, so the list runs
// from the decoder back to the source.
TEST(StreamDecoderVisitorTest, InfoVisitorGetsTheDecoderLineBeforeTheSources) {
    DecoderChain chain;
    chain.decoder->name = "GridDecoder 1.0";
    auto& stream = chain.Create();
    Quillo::Proc::InfoCollector info;
    stream.Accept(&info);
    EXPECT_EQ(info.m_info,
              (std::vector<std::string>{"StreamDecoderImpl: GridDecoder 1.0", ScriptedStreamRaw::kName}));
}

// The 0 separates the values of one stage from those of the next: 7 and 8 come from the decoder, 3
// from the parent.
TEST(StreamDecoderVisitorTest, FrameTypeVisitorGetsTheDecodersValuesThenZeroThenTheSources) {
    DecoderChain chain;
    chain.decoder->frameTypes = {7, 8};
    chain.parent->frameTypes = {3};
    auto& stream = chain.Create();
    Quillo::Proc::FrameTypeCollector types;
    stream.Accept(&types);
    EXPECT_EQ(types.m_frameTypes, (std::vector<int32_t>{7, 8, 0, 3}));
}

// The kind is checked before the visitor is passed on, so the parent never sees one that was
// refused.
TEST(StreamDecoderVisitorTest, UnknownVisitorKindThrowsAPlainLogicErrorAndStopsTheWalk) {
    for (const int kind : {2, -1}) {
        SCOPED_TRACE(kind);
        DecoderChain chain;
        auto& stream = chain.Create();
        VisitorOfUnknownKind visitor(kind);
        try {
            stream.Accept(&visitor);
            ADD_FAILURE() << "no exception";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "Unknown visitor type");
            // A plain throw need not produce a boost::exception at all. If it does, it must carry
            // neither a throw location nor a call stack, unlike the exceptions raised when
            // construction fails.
            const auto* exception = dynamic_cast<const boost::exception*>(&e);
            if (exception) {
                EXPECT_EQ(boost::get_error_info<boost::throw_function>(*exception), nullptr);
                EXPECT_EQ(boost::get_error_info<Quillo::TagCallStack>(*exception), nullptr);
            }
        }
        EXPECT_EQ(chain.parent->acceptCount, 0);
    }
}

// The numbers 0 and 1 are known kinds, but the object is not of the matching class. The number
// alone must not decide the cast; the real type has to be checked before the visitor is used.
TEST(StreamDecoderVisitorTest, VisitorWhoseKindBelongsToAnotherClassIsRefused) {
    for (const int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        DecoderChain chain;
        auto& stream = chain.Create();
        VisitorOfUnknownKind visitor(kind);
        EXPECT_THROW(stream.Accept(&visitor), std::logic_error);
        EXPECT_EQ(chain.parent->acceptCount, 0);
    }
}

// Before any read the node already exists with a count and a time of 0. Its children have a fixed
// order: implementation name, codec, then the decoder's own entries.
TEST(StreamDecoderStatisticsTest, FreshStreamReportsNameCodecAndDecoderEntriesUnderTheParentsTree) {
    DecoderChain chain;
    chain.decoder->name = "GridDecoder";
    chain.decoder->statistics = {{"Grid: m_processedCount", "0"}};
    boost::intrusive_ptr<Quillo::Conf::IFormatCodecVideo> format = MakeVideoFormat();
    format->SetCodecID(Quillo::Conf::IFormatCodecVideo::CODEC_ID_HEVC);
    chain.parent->format = format;
    auto& stream = chain.Create();

    const Quillo::Core::Property statistics = stream.GetStatistic();
    EXPECT_EQ(statistics.GetName(), ScriptedStreamRaw::kName);
    EXPECT_EQ(chain.parent->statisticQueries, 1);
    const Quillo::Core::Property& node = DecoderNode(statistics);
    EXPECT_EQ(node.GetUInt64(), 0u);
    EXPECT_EQ(node.GetStatisticsTime(), 0);
    ASSERT_EQ(node.GetChildren().size(), 3u);
    EXPECT_EQ(node.GetChildren()[0].first, Quillo::Core::PerformanceTimer::IMPL_NAME);
    EXPECT_EQ(node.GetChildren()[0].second.GetString(), "GridDecoder");
    EXPECT_EQ(node.GetChildren()[1].first, Quillo::Core::PerformanceTimer::CODEC);
    EXPECT_EQ(node.GetChildren()[1].second.GetString(), Quillo::Conf::IFormatCodecVideo::CODEC_ID_HEVC);
    EXPECT_EQ(node.GetChildren()[2].first, "Grid: m_processedCount");
}

// The counter follows frames handed out, not pictures decoded: two decoded frames give a count of
// 4 here.
TEST(StreamDecoderStatisticsTest, CountIncludesFillers) {
    DecoderChain chain;
    ScriptFrames(chain, {{0, 40000, 1}, {100000, 40000, 2}});
    auto& stream = chain.Create();
    // 0, filler 40000 (40000), filler 80000 (20000), 100000.
    ASSERT_EQ(ReadAll(stream).size(), 4u);
    EXPECT_EQ(DecoderNode(stream.GetStatistic()).GetUInt64(), 4u);
}

TEST(StreamDecoderStatisticsTest, CodecIdentifierIsAskedForUntilTheParentHasOne) {
    DecoderChain chain;
    auto& stream = chain.Create();
    // The test changes the very format object the parent reports, which is only reachable through
    // a pointer to const, so that the identifier can appear and change while the stream exists.
    auto* const format = dynamic_cast<Quillo::Conf::IFormatCodecVideo*>(
        const_cast<Quillo::Conf::IFormatCodec*>(chain.parent->format.get()));
    ASSERT_NE(format, nullptr);

    int queries = chain.parent->formatQueries;
    EXPECT_EQ(DecoderNode(stream.GetStatistic())[Quillo::Core::PerformanceTimer::CODEC].GetString(),
              Quillo::Conf::IFormatCodec::CODEC_ID_NONE);
    // CODEC_ID_NONE is not stored as an answer; the next statistics call asks the parent again.
    EXPECT_GT(chain.parent->formatQueries, queries);
    queries = chain.parent->formatQueries;
    EXPECT_EQ(DecoderNode(stream.GetStatistic())[Quillo::Core::PerformanceTimer::CODEC].GetString(),
              Quillo::Conf::IFormatCodec::CODEC_ID_NONE);
    EXPECT_GT(chain.parent->formatQueries, queries);

    format->SetCodecID(Quillo::Conf::IFormatCodecVideo::CODEC_ID_HEVC);
    EXPECT_EQ(DecoderNode(stream.GetStatistic())[Quillo::Core::PerformanceTimer::CODEC].GetString(),
              Quillo::Conf::IFormatCodecVideo::CODEC_ID_HEVC);
    // Once known, the identifier is kept even if the parent's format changes.
    queries = chain.parent->formatQueries;
    // The unchanged query count below shows that the stored HEVC identifier is used without asking
    // the parent.
    format->SetCodecID(Quillo::Conf::IFormatCodecVideo::CODEC_ID_H264);
    EXPECT_EQ(DecoderNode(stream.GetStatistic())[Quillo::Core::PerformanceTimer::CODEC].GetString(),
              Quillo::Conf::IFormatCodecVideo::CODEC_ID_HEVC);
    EXPECT_EQ(chain.parent->formatQueries, queries);
}

// A null format makes Create fail, but once the stream exists it only means that the codec is not
// known yet.
TEST(StreamDecoderStatisticsTest, ParentThatNoLongerReportsAFormatHasNoCodecIdentifier) {
    DecoderChain chain;
    auto& stream = chain.Create();
    chain.parent->format = nullptr;
    EXPECT_EQ(DecoderNode(stream.GetStatistic())[Quillo::Core::PerformanceTimer::CODEC].GetString(),
              Quillo::Conf::IFormatCodec::CODEC_ID_NONE);

    // The identifier is learnt once the parent reports a format with one.
    boost::intrusive_ptr<Quillo::Conf::IFormatCodecVideo> format = MakeVideoFormat();
    format->SetCodecID(Quillo::Conf::IFormatCodecVideo::CODEC_ID_HEVC);
    chain.parent->format = format;
    EXPECT_EQ(DecoderNode(stream.GetStatistic())[Quillo::Core::PerformanceTimer::CODEC].GetString(),
              Quillo::Conf::IFormatCodecVideo::CODEC_ID_HEVC);
}

}  // namespace
}  // namespace Tessellix::Test
