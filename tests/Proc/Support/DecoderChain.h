// A video stream decoder over a scripted parent and a scripted decoder, and a reader that lists
// what the stream hands out.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "Host/Format.h"
#include "Host/Stream.h"
#include "Proc/Codecs/CodecBase/StreamDecoderVideo.h"
#include "tests/Proc/Support/FakeData.h"
#include "tests/Proc/Support/ScriptedDecoder.h"
#include "tests/Proc/Support/ScriptedStreamRaw.h"

namespace Tessellix::Test {

// A video format as a grid parent might report it.
inline boost::intrusive_ptr<Quillo::Conf::IFormatCodecVideo> MakeVideoFormat() {
    boost::intrusive_ptr<Quillo::Conf::IFormatCodecVideo> format = Quillo::Conf::IFormatCodecVideo::Create();
    format->InitByPixelAspect(1024, 768, 1, 1);
    format->SetFrameRate({25, 1});
    return format;
}

struct DecoderChain {
    boost::intrusive_ptr<ScriptedStreamRaw> parent = ScriptedStreamRaw::Make();
    std::unique_ptr<ScriptedDecoder> decoder = std::make_unique<ScriptedDecoder>();
    // Stays valid after the stream destroyed the decoder.
    std::shared_ptr<DecoderRecord> record = decoder->GetRecord();
    boost::intrusive_ptr<Quillo::Proc::IStreamVideo> stream;

    DecoderChain() { parent->format = MakeVideoFormat(); }

    // Builds the stream once the parent and the decoder are scripted.
    Quillo::Proc::IStreamVideo& Create() {
        std::unique_ptr<Quillo::Proc::Codec::DecoderInternalVideo> handedOver = std::move(decoder);
        stream = Quillo::Proc::Codec::StreamDecoderVideo::Create(parent, handedOver);
        return *stream;
    }
};

struct OutputFrame {
    int64_t time;
    int64_t duration;
    int content;

    bool operator==(const OutputFrame& other) const {
        return time == other.time && duration == other.duration && content == other.content;
    }
};

inline std::ostream& operator<<(std::ostream& out, const OutputFrame& frame) {
    return out << "{" << frame.time << ", " << frame.duration << ", " << frame.content << "}";
}

// Everything the stream hands out until its first null, at most `limit` frames.
inline std::vector<OutputFrame> ReadAll(Quillo::Proc::IStreamVideo& stream, std::size_t limit = 1000) {
    std::vector<OutputFrame> frames;
    while (frames.size() < limit) {
        const boost::intrusive_ptr<Quillo::Proc::IDataVideo> frame = stream.GetDataVideo();
        if (!frame) {
            break;
        }
        frames.push_back({frame->GetTime(), frame->GetDuration(), ContentOf(frame)});
    }
    return frames;
}

}  // namespace Tessellix::Test
