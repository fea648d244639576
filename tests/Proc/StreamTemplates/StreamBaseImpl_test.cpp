#include "Proc/StreamTemplates/StreamBaseImpl.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/exception/get_error_info.hpp>
#include <boost/thread/thread.hpp>
#include <boost/throw_exception.hpp>

#include "Proc/Errors/Exceptions.h"
#include "tests/Proc/Support/FailureInfo.h"
#include "tests/Proc/Support/FakeData.h"
#include "tests/Proc/Support/LogCapture.h"
#include "tests/Proc/Support/ScriptedStreamRaw.h"
#include "tests/Proc/Support/Signal.h"

namespace Tessellix::Test {
namespace {

using Quillo::NO_TIME;
using Quillo::Proc::IDataVideo;
using Quillo::Proc::IStream;
using Quillo::Proc::IStreamRaw;
using Quillo::Proc::IStreamVideo;
using Quillo::Proc::StreamImpl;
using PicturePtr = boost::intrusive_ptr<IDataVideo>;

// A number for the calling thread, unique over the process's life (thread ids are reused once a
// thread was joined).
int CurrentThreadToken() {
    static std::atomic<int> nextToken{0};
    thread_local const int token = ++nextToken;
    return token;
}

// A stream over the base whose data objects come from a script; like every real stream it gives
// nothing once stopped. ReadInternal may run on the reading thread, so its record is guarded.
class ScriptedBaseStream final : public StreamImpl<IStreamRaw, IStreamVideo> {
public:
    // Returns the next data object for the n-th call of ReadInternal (counting from 1).
    using Script = std::function<PicturePtr(int call)>;

    static boost::intrusive_ptr<ScriptedBaseStream> Make(const boost::intrusive_ptr<IStreamRaw>& parent,
                                                         bool backgroundReading, Script script) {
        return new ScriptedBaseStream(parent, backgroundReading, std::move(script));
    }

    void Start() override {}
    Quillo::Core::Property GetProperties() override { return Quillo::Core::Property(); }
    Quillo::Core::Property GetStatistic() override { return Quillo::Core::Property(); }
    boost::intrusive_ptr<Quillo::Conf::IFormatCodecVideo> GetFormatCodec() override { return nullptr; }

    void SetScript(Script script) {
        const std::lock_guard<std::mutex> lock(m_recordMutex);
        m_script = std::move(script);
    }
    int ReadCount() const {
        const std::lock_guard<std::mutex> lock(m_recordMutex);
        return static_cast<int>(m_readThreads.size());
    }
    std::vector<int> ReadThreads() const {
        const std::lock_guard<std::mutex> lock(m_recordMutex);
        return m_readThreads;
    }
    // Waits (bounded) until ReadInternal was called at least `count` times.
    bool WaitForReads(int count) const {
        std::unique_lock<std::mutex> lock(m_recordMutex);
        return m_readCalled.wait_for(lock, std::chrono::seconds(10),
                                     [&] { return static_cast<int>(m_readThreads.size()) >= count; });
    }

    std::vector<int64_t> seekPositions;

private:
    ScriptedBaseStream(const boost::intrusive_ptr<IStreamRaw>& parent, bool backgroundReading, Script script)
        : StreamImpl<IStreamRaw, IStreamVideo>(parent, backgroundReading), m_script(std::move(script)) {}
    ~ScriptedBaseStream() override { StopBackgroundReading(); }

    void AcceptInternal(Quillo::Proc::IStreamVisitor* /*visitor*/) override {}
    PicturePtr ReadInternal() override {
        if (IsStopped()) {
            return nullptr;
        }
        Script script;
        int call = 0;
        {
            const std::lock_guard<std::mutex> lock(m_recordMutex);
            m_readThreads.push_back(CurrentThreadToken());
            call = static_cast<int>(m_readThreads.size());
            script = m_script;
        }
        m_readCalled.notify_all();
        return script(call);
    }
    void SeekInternal(int64_t position, const boost::intrusive_ptr<IStream>& /*initiator*/) override {
        seekPositions.push_back(position);
    }
    void PrefetchInternal() override {}

    mutable std::mutex m_recordMutex;
    mutable std::condition_variable m_readCalled;
    Script m_script;
    std::vector<int> m_readThreads;

    QUILLO_IMPLEMENT_REFCOUNT
};

// Pictures at 1000, 41000, 81000, ... lasting 40000 each, tagged with the call number; none after
// `count` calls.
ScriptedBaseStream::Script Pictures(int count) {
    return [count](int call) -> PicturePtr {
        if (call > count) {
            return nullptr;
        }
        return FakePicture::Make(1000 + int64_t{40000} * (call - 1), 40000, call);
    };
}

ScriptedBaseStream::Script EndlessPictures() {
    return Pictures(std::numeric_limits<int>::max());
}

class StreamBaseModesTest : public testing::TestWithParam<bool> {
protected:
    boost::intrusive_ptr<ScriptedBaseStream> MakeStream(ScriptedBaseStream::Script script) {
        return ScriptedBaseStream::Make(m_parent, GetParam(), std::move(script));
    }

    boost::intrusive_ptr<ScriptedStreamRaw> m_parent = ScriptedStreamRaw::Make();
};

INSTANTIATE_TEST_SUITE_P(Modes, StreamBaseModesTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& mode) {
                             return mode.param ? "Background" : "Synchronous";
                         });

TEST(StreamBaseTest, NullParentIsRefusedWithLocationButNoTags) {
    try {
        ScriptedBaseStream::Make(nullptr, true, Pictures(1));
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("parentStream is NULL.\n", 0), 0u) << text;
        const auto* exception = dynamic_cast<const boost::exception*>(&e);
        ASSERT_NE(exception, nullptr);
        EXPECT_NE(ThrowFileOf(*exception).find("Proc/StreamTemplates/StreamBaseImpl"), std::string::npos);
        EXPECT_EQ(boost::get_error_info<Quillo::TagDescription>(*exception), nullptr);
        EXPECT_FALSE(HasCallStack(*exception));
    }
}

TEST_P(StreamBaseModesTest, PositionPeeksTheFirstObjectWhichTheNextReadHandsOut) {
    const auto stream = MakeStream(Pictures(3));

    EXPECT_EQ(stream->GetPosition(), 1000);
    EXPECT_EQ(stream->GetPosition(), 1000);
    ASSERT_EQ(stream->ReadCount(), 1);
    // The peek ran on the caller's thread, in either mode.
    EXPECT_EQ(stream->ReadThreads()[0], CurrentThreadToken());

    const PicturePtr first = stream->GetDataVideo();
    EXPECT_EQ(ContentOf(first), 1);
    EXPECT_EQ(stream->GetPosition(), 41000);
    EXPECT_EQ(ContentOf(stream->GetDataVideo()), 2);
    EXPECT_EQ(stream->GetPosition(), 81000);
}

TEST_P(StreamBaseModesTest, PositionOfAStreamWithoutDataStaysUnknown) {
    const auto stream = MakeStream(Pictures(0));
    EXPECT_EQ(stream->GetPosition(), NO_TIME);
    EXPECT_EQ(stream->GetPosition(), NO_TIME);
    EXPECT_EQ(stream->GetDataVideo(), nullptr);
    EXPECT_EQ(stream->GetPosition(), NO_TIME);
}

TEST_P(StreamBaseModesTest, GetDataHandsOutWhatGetDataVideoWould) {
    const auto stream = MakeStream(Pictures(1));
    const boost::intrusive_ptr<Quillo::Proc::IData> data = stream->GetData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetTime(), 1000);
    EXPECT_EQ(stream->GetData(), nullptr);
}

TEST_P(StreamBaseModesTest, SeekClampsToAKnownDuration) {
    struct Case {
        int64_t duration;
        int64_t position;
        int64_t expected;
    };
    const Case cases[] = {
        {5000000, 9000000, 5000000},
        {5000000, 5000000, 5000000},
        {5000000, 3000000, 3000000},
        {NO_TIME, 9000000, 9000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.duration << " " << c.position);
        m_parent->duration = c.duration;
        const auto stream = MakeStream(Pictures(1));
        EXPECT_EQ(stream->GetDuration(), c.duration);
        stream->Seek(c.position, nullptr);
        EXPECT_EQ(stream->seekPositions, std::vector<int64_t>{c.expected});
    }
}

TEST_P(StreamBaseModesTest, SeekForgetsThePositionAndThePeekedObject) {
    const auto stream = MakeStream(Pictures(5));
    EXPECT_EQ(stream->GetPosition(), 1000);
    stream->Seek(0, nullptr);
    // The object peeked before the seek is dropped; the position is learnt anew.
    EXPECT_EQ(stream->GetPosition(), 41000);
    EXPECT_EQ(ContentOf(stream->GetDataVideo()), 2);
}

TEST_P(StreamBaseModesTest, StopStopsTheParentAndOnlySeekRevives) {
    const auto stream = MakeStream(EndlessPictures());
    ASSERT_NE(stream->GetDataVideo(), nullptr);

    stream->Stop();
    EXPECT_TRUE(stream->IsStopped());
    EXPECT_GE(m_parent->stopCount, 1);
    if (!GetParam()) {
        EXPECT_EQ(stream->GetDataVideo(), nullptr);
    }
    // In background mode objects that the reading thread produced before the stop may still come
    // out; the reset drops them and joins the thread.
    stream->Reset();
    EXPECT_TRUE(stream->IsStopped());
    EXPECT_EQ(stream->GetDataVideo(), nullptr);
    EXPECT_EQ(stream->GetDataVideo(), nullptr);

    stream->Seek(0, nullptr);
    EXPECT_FALSE(stream->IsStopped());
    EXPECT_NE(stream->GetDataVideo(), nullptr);
}

TEST_P(StreamBaseModesTest, SeekAfterTheEndOfDataDeliversAgain) {
    const auto stream = MakeStream(Pictures(1));
    EXPECT_EQ(ContentOf(stream->GetDataVideo()), 1);
    EXPECT_EQ(stream->GetDataVideo(), nullptr);
    // In background mode the reading thread stopped the stream at the end of the data.
    EXPECT_EQ(stream->IsStopped(), GetParam());

    stream->SetScript([](int) { return FakePicture::Make(0, 40000, 7); });
    stream->Seek(0, nullptr);
    // The seek joined the reading thread, which had stopped the parent as well.
    EXPECT_EQ(m_parent->stopCount >= 1, GetParam());
    EXPECT_FALSE(stream->IsStopped());
    EXPECT_EQ(ContentOf(stream->GetDataVideo()), 7);
}

TEST_P(StreamBaseModesTest, ResetDropsThePeekedObjectKeepsThePositionAndResetsTheParent) {
    const auto stream = MakeStream(Pictures(5));
    EXPECT_EQ(stream->GetPosition(), 1000);

    stream->Reset();
    EXPECT_EQ(m_parent->resetCount, 1);
    EXPECT_EQ(stream->GetPosition(), 1000);
    EXPECT_EQ(ContentOf(stream->GetDataVideo()), 2);
}

// The position after a picture is its end, saturated at the latest time instead of wrapping to
// a time long past; a picture of unknown time leaves the position unknown, so that the next one is
// asked for it.
TEST_P(StreamBaseModesTest, PositionAfterAPictureNeitherWrapsNorTakesUnknownTimeForKnown) {
    constexpr int64_t kLatest = std::numeric_limits<int64_t>::max();
    const auto stream = MakeStream([](int call) -> PicturePtr {
        switch (call) {
            case 1:
                return FakePicture::Make(NO_TIME, 40000, 1);
            case 2:
                return FakePicture::Make(kLatest - 1000, 40000, 2);
            default:
                return nullptr;
        }
    });
    EXPECT_EQ(ContentOf(stream->GetDataVideo()), 1);
    EXPECT_EQ(stream->GetPosition(), kLatest - 1000);
    EXPECT_EQ(ContentOf(stream->GetDataVideo()), 2);
    EXPECT_EQ(stream->GetPosition(), kLatest);
}

TEST(StreamBaseTest, SynchronousFailureReachesTheCallerAndReleasesTheLock) {
    const auto parent = ScriptedStreamRaw::Make();
    const auto stream = ScriptedBaseStream::Make(parent, false, [](int call) -> PicturePtr {
        if (call <= 2) {
            QUILLO_THROW(Quillo::Proc::DecoderException, "scripted failure");
        }
        return FakePicture::Make(0, 40000, call);
    });
    EXPECT_THROW(stream->GetDataVideo(), Quillo::Proc::DecoderException);
    EXPECT_THROW(stream->GetPosition(), Quillo::Proc::DecoderException);

    // Another thread can read afterwards: the stream lock was not left held.
    PicturePtr fromOtherThread;
    std::thread reader([&] { fromOtherThread = stream->GetDataVideo(); });
    reader.join();
    EXPECT_EQ(ContentOf(fromOtherThread), 3);
    EXPECT_EQ(parent->stopCount, 0);
}

TEST(StreamBaseBackgroundTest, FailureIsLoggedOnceStopsTheParentAndIsRethrownForever) {
    const LogCapture log;
    const auto parent = ScriptedStreamRaw::Make();
    Signal firstCollected;
    const auto stream = ScriptedBaseStream::Make(parent, true, [&](int call) -> PicturePtr {
        if (call == 1) {
            return FakePicture::Make(0, 40000, 1);
        }
        // Fail only once the first object was collected: this test is about the failure alone (a
        // picture waiting before a failure has a test of its own below).
        firstCollected.Wait();
        QUILLO_THROW(Quillo::Proc::DecoderException, "scripted failure");
    });

    EXPECT_EQ(ContentOf(stream->GetDataVideo()), 1);
    firstCollected.Set();

    for (int read = 0; read < 3; ++read) {
        try {
            stream->GetDataVideo();
            ADD_FAILURE() << "read " << read << " did not rethrow";
        } catch (const Quillo::Proc::DecoderException& e) {
            EXPECT_EQ(DescriptionOf(e), "scripted failure");
        }
    }
    // Neither a seek nor a reset clears the stored failure.
    stream->Seek(0, nullptr);
    EXPECT_THROW(stream->GetDataVideo(), Quillo::Proc::DecoderException);
    stream->Reset();
    EXPECT_THROW(stream->GetDataVideo(), Quillo::Proc::DecoderException);

    EXPECT_GE(parent->stopCount, 1);
    const std::vector<std::string> errors = log.Texts(google::GLOG_ERROR);
    ASSERT_GE(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Background reading thread: ", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find("scripted failure"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("StreamBaseImpl_test.cpp"), std::string::npos) << errors[0];
    // The reading thread after the seek failed as well; each failure is logged once.
    EXPECT_EQ(errors.size(), static_cast<size_t>(stream->ReadCount() - 1));
}

TEST(StreamBaseBackgroundTest, ReadWhileTheFailingThreadStopsTheStreamGetsTheFailure) {
    const LogCapture log;
    const auto parent = ScriptedStreamRaw::Make();
    Signal firstCollected;
    Signal stopEntered;
    Signal readDone;
    // Holds the reading thread inside its Stop() until the consumer's read is over.
    parent->onStop = [&] {
        stopEntered.Set();
        readDone.Wait();
    };
    const auto stream = ScriptedBaseStream::Make(parent, true, [&](int call) -> PicturePtr {
        if (call == 1) {
            return FakePicture::Make(0, 40000, 1);
        }
        firstCollected.Wait();
        QUILLO_THROW(Quillo::Proc::DecoderException, "scripted failure");
    });
    const PicturePtr first = stream->GetDataVideo();
    firstCollected.Set();
    EXPECT_EQ(ContentOf(first), 1);
    ASSERT_TRUE(stopEntered.Wait());

    // The stream is stopped and the slot empty: the read must report the failure, not an end.
    EXPECT_THROW(stream->GetDataVideo(), Quillo::Proc::DecoderException);
    readDone.Set();
}

TEST(StreamBaseBackgroundTest, PictureWaitingInTheSlotIsDeliveredBeforeTheFailure) {
    const LogCapture log;
    const auto parent = ScriptedStreamRaw::Make();
    Signal failureStored;
    parent->onStop = [&] { failureStored.Set(); };
    // The second picture is in the slot when the third read fails.
    const auto stream = ScriptedBaseStream::Make(parent, true, [&](int call) -> PicturePtr {
        if (call <= 2) {
            return FakePicture::Make(int64_t{40000} * (call - 1), 40000, call);
        }
        QUILLO_THROW(Quillo::Proc::DecoderException, "scripted failure");
    });
    EXPECT_EQ(ContentOf(stream->GetDataVideo()), 1);
    ASSERT_TRUE(failureStored.Wait());

    PicturePtr second;
    EXPECT_NO_THROW(second = stream->GetDataVideo());
    EXPECT_EQ(ContentOf(second), 2);
    EXPECT_THROW(stream->GetDataVideo(), Quillo::Proc::DecoderException);
    EXPECT_THROW(stream->GetDataVideo(), Quillo::Proc::DecoderException);
}

// The operations that must interrupt a reading thread which waits for the slot to empty.
const std::vector<std::pair<const char*, std::function<void(boost::intrusive_ptr<ScriptedBaseStream>&)>>>&
InterruptingOperations() {
    static const std::vector<
        std::pair<const char*, std::function<void(boost::intrusive_ptr<ScriptedBaseStream>&)>>>
        operations = {
            {"Seek", [](boost::intrusive_ptr<ScriptedBaseStream>& stream) { stream->Seek(0, nullptr); }},
            {"Reset", [](boost::intrusive_ptr<ScriptedBaseStream>& stream) { stream->Reset(); }},
            {"Destruction", [](boost::intrusive_ptr<ScriptedBaseStream>& stream) { stream.reset(); }},
        };
    return operations;
}

TEST(StreamBaseBackgroundTest, InterruptsAReadingThreadThatWaitsForAFullSlot) {
    for (const auto& [name, operation] : InterruptingOperations()) {
        SCOPED_TRACE(name);
        auto stream = ScriptedBaseStream::Make(ScriptedStreamRaw::Make(), true, EndlessPictures());
        ASSERT_EQ(ContentOf(stream->GetDataVideo()), 1);
        // The second object fills the slot; the third waits for it to empty.
        ASSERT_TRUE(stream->WaitForReads(3));

        operation(stream);

        if (stream) {
            EXPECT_FALSE(stream->IsStopped());
            const int readsBefore = stream->ReadCount();
            EXPECT_NE(stream->GetDataVideo(), nullptr);
            EXPECT_GT(stream->ReadCount(), readsBefore);
        }
    }
}

TEST(StreamBaseBackgroundTest, InterruptionInsideReadInternalEndsTheThreadWithoutAFailure) {
    for (const auto& [name, operation] : InterruptingOperations()) {
        SCOPED_TRACE(name);
        const LogCapture log;
        const auto parent = ScriptedStreamRaw::Make();
        Signal secondReadEntered;
        auto stream = ScriptedBaseStream::Make(parent, true, [&](int call) -> PicturePtr {
            if (call == 2) {
                secondReadEntered.Set();
                // Polls for up to ten seconds: the stop sequence's request surfaces here as
                // boost::thread_interrupted.
                for (int poll = 0; poll < 10000; ++poll) {
                    boost::this_thread::interruption_point();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            return FakePicture::Make(0, 40000, call);
        });
        ASSERT_EQ(ContentOf(stream->GetDataVideo()), 1);
        ASSERT_TRUE(secondReadEntered.Wait());

        operation(stream);

        EXPECT_TRUE(log.Texts(google::GLOG_ERROR).empty());
        EXPECT_EQ(parent->stopCount, 0);
        if (stream) {
            EXPECT_FALSE(stream->IsStopped());
            EXPECT_EQ(ContentOf(stream->GetDataVideo()), 3);
        }
    }
}

TEST(StreamBaseBackgroundTest, FirstReadAfterSeekStartsANewThreadAndHandsOutThePeekedObjectFirst) {
    const auto stream = ScriptedBaseStream::Make(ScriptedStreamRaw::Make(), true, EndlessPictures());
    ASSERT_NE(stream->GetDataVideo(), nullptr);
    const int firstReader = stream->ReadThreads()[0];
    EXPECT_NE(firstReader, CurrentThreadToken());

    stream->Seek(0, nullptr);
    const int peekCall = stream->ReadCount() + 1;
    const int64_t peekedTime = stream->GetPosition();
    ASSERT_EQ(stream->ReadThreads()[peekCall - 1], CurrentThreadToken());

    const PicturePtr first = stream->GetDataVideo();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ContentOf(first), peekCall);
    EXPECT_EQ(first->GetTime(), peekedTime);

    const PicturePtr second = stream->GetDataVideo();
    ASSERT_NE(second, nullptr);
    EXPECT_GT(ContentOf(second), peekCall);
    const int secondReader = stream->ReadThreads()[ContentOf(second) - 1];
    EXPECT_NE(secondReader, CurrentThreadToken());
    EXPECT_NE(secondReader, firstReader);
}

TEST(StreamBaseBackgroundTest, PositionQueryWhileTheReadingThreadRunsWaitsForItsNextObject) {
    Signal secondReadEntered;
    Signal release;
    const auto stream =
        ScriptedBaseStream::Make(ScriptedStreamRaw::Make(), true, [&](int call) -> PicturePtr {
            if (call == 1) {
                // An object of unknown time leaves the position unknown after it was handed out.
                return FakePicture::Make(NO_TIME, 0, 1);
            }
            if (call == 2) {
                secondReadEntered.Set();
                release.Wait();
            }
            return FakePicture::Make(int64_t{40000} * call, 40000, call);
        });
    ASSERT_EQ(ContentOf(stream->GetDataVideo()), 1);
    ASSERT_TRUE(secondReadEntered.Wait());
    // Lets the second read finish only once the position query below is under way.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release.Set();
    });

    EXPECT_EQ(stream->GetPosition(), 80000);
    releaser.join();
    EXPECT_EQ(ContentOf(stream->GetDataVideo()), 2);
    EXPECT_EQ(ContentOf(stream->GetDataVideo()), 3);
    // Every object after the first read came from the reading thread, none from the caller.
    for (const int reader : stream->ReadThreads()) {
        EXPECT_NE(reader, CurrentThreadToken());
    }
}

TEST(StreamBaseBackgroundTest, ReadsFollowTheScriptInOrder) {
    const auto stream = ScriptedBaseStream::Make(ScriptedStreamRaw::Make(), true, Pictures(20));
    for (int expected = 1; expected <= 20; ++expected) {
        EXPECT_EQ(ContentOf(stream->GetDataVideo()), expected);
    }
    EXPECT_EQ(stream->GetDataVideo(), nullptr);
    EXPECT_EQ(stream->GetDataVideo(), nullptr);
}

}  // namespace
}  // namespace Tessellix::Test
