/*
 * Drives StreamDecoderVideo with scripted doubles: a parent stream that hands out queued packets
 * and a decoder whose answers the test sets beforehand. The order is the same wherever a stream is
 * made: queue packets and script the decoder, create the stream, then pull pictures until null.
 * Refusal tests look at both the error and what Create left behind, namely who owns the decoder
 * and how many references the parent has. The remaining tests cover filling of time gaps, the
 * output format and the order of destruction. State that must be read after the decoder is gone
 * lives in the chain's record.
 */
#include "Proc/Codecs/CodecBase/StreamDecoderVideo.h"

#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/exception/get_error_info.hpp>
#include <boost/throw_exception.hpp>

#include "Proc/Errors/Exceptions.h"
#include "tests/Proc/Support/DecoderChain.h"
#include "tests/Proc/Support/FailureInfo.h"
#include "tests/Proc/Support/FakeData.h"

namespace Tessellix::Test {
namespace {

using Quillo::Proc::IDataVideo;
using Quillo::Proc::MediaType;
using Quillo::Proc::Codec::DecoderInternalVideo;
using Quillo::Proc::Codec::StreamDecoderVideo;
using PicturePtr = boost::intrusive_ptr<IDataVideo>;

TEST(StreamDecoderVideoTest, CreateTakesTheDecoderAndHoldsTheOnlyReference) {
    DecoderChain chain;
    chain.decoder->decodeInternal = PicturePerPacket(1);
    chain.parent->AddPackets({0, 40000});
    // Held in a variable of the base type because Create empties the caller's pointer when it
    // succeeds, which is checked below.
    std::unique_ptr<DecoderInternalVideo> decoder = std::move(chain.decoder);

    const boost::intrusive_ptr<Quillo::Proc::IStreamVideo> stream =
        StreamDecoderVideo::Create(chain.parent, decoder);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(decoder, nullptr);
    EXPECT_EQ(stream->GetRefCount(), 1u);
    // The first frame ends at 0 + 40000, exactly where the second starts, so no filler frame
    // appears between them.
    EXPECT_EQ(ReadAll(*stream), (std::vector<OutputFrame>{{0, 40000, 1}, {40000, 40000, 1}}));
}

TEST(StreamDecoderVideoTest, NullStreamIsRefusedAndTheDecoderStaysWithTheCaller) {
    std::unique_ptr<DecoderInternalVideo> decoder = std::make_unique<ScriptedDecoder>();
    try {
        StreamDecoderVideo::Create(nullptr, decoder);
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        // rfind with position 0 can match only at the start, so this is a prefix test; whatever
        // follows the line break in the message is left open.
        EXPECT_EQ(std::string(e.what()).rfind("parentStream is NULL.\n", 0), 0u) << e.what();
    }
    EXPECT_NE(decoder, nullptr);
}

TEST(StreamDecoderVideoTest, NonVideoStreamIsRefusedWithItsMediaTypeAndTheDecoderStaysWithTheCaller) {
    for (const MediaType type : {Quillo::Proc::MEDIA_TYPE_AUDIO, Quillo::Proc::MEDIA_TYPE_UNKNOWN,
                                 Quillo::Proc::MEDIA_TYPE_SUBTITLE, Quillo::Proc::MEDIA_TYPE_DATA}) {
        // A new chain for each type keeps the record and the reference counts of one round out of
        // the next.
        SCOPED_TRACE(type);
        DecoderChain chain;
        chain.parent->mediaType = type;
        std::unique_ptr<DecoderInternalVideo> decoder = std::move(chain.decoder);
        try {
            StreamDecoderVideo::Create(chain.parent, decoder);
            ADD_FAILURE() << "no exception";
        } catch (const Quillo::Proc::DecoderException& e) {
            EXPECT_EQ(DescriptionOf(e), "Media type of input stream is incompatible with video decoder.");
            const MediaType* reported = boost::get_error_info<Quillo::Proc::TagMediaType>(e);
            ASSERT_NE(reported, nullptr);
            EXPECT_EQ(*reported, type);
            EXPECT_TRUE(HasCallStack(e));
            // Location and function must point into Create itself, so moving the throw into a
            // helper elsewhere would fail here even with the same message.
            EXPECT_NE(ThrowFileOf(e).find("Proc/Codecs/CodecBase/StreamDecoderVideo"), std::string::npos);
            const char* const* function = boost::get_error_info<boost::throw_function>(e);
            ASSERT_NE(function, nullptr);
            EXPECT_NE(std::string(*function).find("Create"), std::string::npos);
        }
        EXPECT_NE(decoder, nullptr);
        // The refusal has to come before the decoder is opened or taken over.
        EXPECT_FALSE(chain.record->destroyed);
        EXPECT_EQ(chain.record->openCount, 0);
        // Only the chain's own pointer is left, so a failed Create must give back any reference it
        // took to the parent.
        EXPECT_EQ(chain.parent->GetRefCount(), 1u);
    }
}

// An empty decoder pointer raises DecoderException, whereas a null stream raises
// std::invalid_argument; callers that catch one type depend on this difference.
TEST(StreamDecoderVideoTest, MissingDecoderIsRefused) {
    DecoderChain chain;
    std::unique_ptr<DecoderInternalVideo> decoder;
    try {
        StreamDecoderVideo::Create(chain.parent, decoder);
        ADD_FAILURE() << "no exception";
    } catch (const Quillo::Proc::DecoderException& e) {
        EXPECT_EQ(DescriptionOf(e), "Decoder is not created.");
    }
    EXPECT_EQ(chain.parent->GetRefCount(), 1u);
}

// A gap is cut into steps of 40000 with the remainder last. For a gap of 40001 the next picture
// starts at 80001, and the fillers are 40000 long at 40000 and 1 long at 80000. Since fillers are
// clones of the picture after the gap, that picture must already be decoded when the first filler
// is returned.
TEST(StreamDecoderVideoTest, GapIsCoveredByCopiesOfTheNextFrameOfAtMost40000) {
    struct Case {
        int64_t gap;
        std::vector<int64_t> fillerDurations;
    };
    const Case cases[] = {
        {40000, {40000}},
        {40001, {40000, 1}},
        {100000, {40000, 40000, 20000}},
        {1, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        DecoderChain chain;
        const auto previous = FakePicture::Make(0, 40000, 1);
        const auto next = FakePicture::Make(40000 + c.gap, 40000, 2);
        chain.parent->AddPackets({previous->GetTime(), next->GetTime()});
        chain.decoder->decode = ScriptedPictures({previous, next});
        auto& stream = chain.Create();

        // Pointer comparison works because the script hands out these very objects; a real picture
        // must come through as itself and not as a clone.
        EXPECT_EQ(stream.GetDataVideo(), previous);
        int64_t expectedStart = 40000;
        for (const int64_t duration : c.fillerDurations) {
            const PicturePtr filler = stream.GetDataVideo();
            ASSERT_NE(filler, nullptr);
            EXPECT_EQ(filler->GetTime(), expectedStart);
            EXPECT_EQ(filler->GetDuration(), duration);
            const auto* fake = dynamic_cast<const FakePicture*>(filler.get());
            ASSERT_NE(fake, nullptr);
            // The picture of the frame after the gap, copied without sharing its buffers.
            EXPECT_EQ(fake->GetClonedFrom(), next.get());
            EXPECT_FALSE(fake->CloneSharesBuffers());
            expectedStart += duration;
        }
        EXPECT_EQ(stream.GetDataVideo(), next);
        // The real picture keeps its own time and duration: the gap is filled by extra frames,
        // never by stretching the picture.
        EXPECT_EQ(next->GetTime(), 40000 + c.gap);
        EXPECT_EQ(next->GetDuration(), 40000);
        EXPECT_EQ(stream.GetDataVideo(), nullptr);
    }
}

TEST(StreamDecoderVideoTest, GapWiderThanTheSigned64BitRangeIsCoveredInSteps) {
    DecoderChain chain;
    chain.parent->AddPackets({40000});
    chain.decoder->decode = ScriptedPictures({FakePicture::Make(40000, 40000, 1)});
    auto& stream = chain.Create();
    // From here to the picture at 40000 the distance is 2^63 - 1 + 40000, which is 40000 more than
    // int64_t can hold, so a plain signed subtraction would overflow.
    const int64_t start = std::numeric_limits<int64_t>::min() + 1;
    stream.Seek(start, nullptr);

    // Reading is limited to two frames, because filling the whole distance in steps of 40000 would
    // take about 2.3e14 of them.
    EXPECT_EQ(ReadAll(stream, 2), (std::vector<OutputFrame>{{start, 40000, 1}, {start + 40000, 40000, 1}}));
}

TEST(StreamDecoderVideoTest, OutputFormatIsAFreshLosslessOffCopyAdjustedByTheDecoder) {
    DecoderChain chain;
    const boost::intrusive_ptr<Quillo::Conf::IFormatCodecVideo> input = MakeVideoFormat();
    input->SetLossless(true);
    input->SetCodecID(Quillo::Conf::IFormatCodecVideo::CODEC_ID_HEVC);
    const Quillo::PixFmt inputPixelFormat = input->GetPixelFormat();
    // If the input already had the format that the hook sets, the checks below could not tell an
    // adjusted output from a plain copy.
    ASSERT_NE(inputPixelFormat, AV_PIX_FMT_YUV444P);
    chain.parent->format = input;
    chain.decoder->fillOutputFormat = [](boost::intrusive_ptr<Quillo::Conf::IFormatCodecVideo>& format) {
        format->SetPixelFormat(AV_PIX_FMT_YUV444P);
    };
    auto& stream = chain.Create();

    const auto first = stream.GetFormatCodec();
    const auto second = stream.GetFormatCodec();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_NE(first, input);
    for (const auto& output : {first, second}) {
        EXPECT_FALSE(output->IsLossless());
        EXPECT_EQ(output->GetWidth(), 1024u);
        EXPECT_EQ(output->GetHeight(), 768u);
        EXPECT_EQ(output->GetCodecID(), Quillo::Conf::IFormatCodecVideo::CODEC_ID_HEVC);
        EXPECT_EQ(output->GetPixelFormat(), AV_PIX_FMT_YUV444P);
    }
    // Two calls run the hook twice, so the adjusted format is not cached between calls.
    EXPECT_EQ(chain.record->fillOutputFormatCount, 2);
    // The input format is never written.
    EXPECT_TRUE(input->IsLossless());
    EXPECT_EQ(input->GetPixelFormat(), inputPixelFormat);
    // The output is a new object each time: changing one leaves the next untouched.
    first->InitByPixelAspect(16, 16, 1, 1);
    EXPECT_EQ(stream.GetFormatCodec()->GetWidth(), 1024u);
}

TEST(StreamDecoderVideoTest, OutputFormatOfAParentThatNoLongerReportsAVideoFormatIsRefused) {
    DecoderChain chain;
    auto& stream = chain.Create();
    // Cleared only after Create has accepted the stream, so the error must come from reading the
    // parent's format at the time of the call.
    chain.parent->format = nullptr;
    try {
        stream.GetFormatCodec();
        ADD_FAILURE() << "no exception";
    } catch (const Quillo::Proc::DecoderException& e) {
        EXPECT_EQ(DescriptionOf(e), "Bad Argument");
    }
    EXPECT_EQ(chain.record->fillOutputFormatCount, 0);
}

TEST(StreamDecoderVideoTest, ReleasingTheLastReferenceDestroysDecoderBeforeReleasingTheParent) {
    DecoderChain chain;
    unsigned int parentReferencesAtDecoderDestruction = 0;
    ScriptedStreamRaw* const parent = chain.parent.get();
    // Runs while the decoder is being destroyed. A count of 2 there means the stream still holds
    // its parent, so a decoder may rely on the parent until its own destructor ends.
    chain.decoder->onDestroy = [&] { parentReferencesAtDecoderDestruction = parent->GetRefCount(); };
    chain.decoder->decodeInternal = PicturePerPacket(1);
    chain.parent->AddPackets({0, 40000, 80000});
    auto& stream = chain.Create();
    // One of three packets is consumed first, so the release happens in the middle of the stream.
    EXPECT_NE(stream.GetDataVideo(), nullptr);
    EXPECT_EQ(chain.parent->GetRefCount(), 2u);

    chain.stream.reset();
    EXPECT_TRUE(chain.record->destroyed);
    EXPECT_EQ(parentReferencesAtDecoderDestruction, 2u);
    EXPECT_EQ(chain.parent->GetRefCount(), 1u);
}

}  // namespace
}  // namespace Tessellix::Test
