// An inner video decoder for stream and grid tests: its pictures come from a script, and every
// call is recorded in a DecoderRecord that outlives the decoder (streams take decoders over and
// destroy them).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/intrusive_ptr.hpp>
#include <boost/rational.hpp>

#include "Host/Format.h"
#include "Host/Media.h"
#include "Host/Property.h"
#include "Host/Stream.h"
#include "Host/Video.h"
#include "Proc/Codecs/CodecBase/DecoderInternal.h"
#include "tests/Proc/Support/FakeData.h"

namespace Tessellix::Test {

struct DecoderRecord {
    int openCount = 0;
    boost::intrusive_ptr<const Quillo::Conf::IFormatCodecVideo> openedFormat;
    // m_duration as Open saw it.
    int64_t durationAtOpen = 0;
    // Times of the packets passed to Decode, in order; a null packet is recorded as NO_TIME.
    std::vector<int64_t> decodedPackets;
    int decodeInternalCalls = 0;
    std::vector<int64_t> startPositions;
    int resetCount = 0;
    int fillOutputFormatCount = 0;
    bool destroyed = false;
};

class ScriptedDecoder final : public Quillo::Proc::Codec::DecoderInternalVideo {
public:
    // Gives the picture for one packet (null: the end of the input).
    using Script =
        std::function<boost::intrusive_ptr<Quillo::Proc::IDataVideo>(const Quillo::Proc::IDataPacket*)>;

    explicit ScriptedDecoder(std::shared_ptr<DecoderRecord> record = std::make_shared<DecoderRecord>())
        : m_record(std::move(record)) {}
    ~ScriptedDecoder() override {
        m_record->destroyed = true;
        if (onDestroy) {
            onDestroy();
        }
    }

    const std::shared_ptr<DecoderRecord>& GetRecord() const { return m_record; }

    // --- Script ---
    // What DecodeInternal gives; behind it Decode holds each picture back one call.
    Script decodeInternal;
    // When set, Decode gives exactly what this gives, without the one-picture delay.
    Script decode;
    bool openResult = true;
    std::string name = "ScriptedDecoder";
    boost::rational<int64_t> frameRate{25, 1};
    std::vector<int32_t> frameTypes;
    // Entries AddStatistic adds as string children.
    std::vector<std::pair<std::string, std::string>> statistics;
    // Called by the destructor.
    std::function<void()> onDestroy;
    // Applied by FillOutputFormat.
    std::function<void(boost::intrusive_ptr<Quillo::Conf::IFormatCodecVideo>&)> fillOutputFormat;

    bool Open(const boost::intrusive_ptr<const Quillo::Conf::IFormatCodecVideo>& format) override {
        ++m_record->openCount;
        m_record->openedFormat = format;
        m_record->durationAtOpen = m_duration;
        return openResult;
    }
    void FillOutputFormat(boost::intrusive_ptr<Quillo::Conf::IFormatCodecVideo>& format) override {
        ++m_record->fillOutputFormatCount;
        if (fillOutputFormat) {
            fillOutputFormat(format);
        }
    }
    void SetStartPosition(int64_t position) override {
        m_record->startPositions.push_back(position);
        DecoderInternalVideo::SetStartPosition(position);
    }
    void Reset() override {
        ++m_record->resetCount;
        DecoderInternalVideo::Reset();
    }
    std::string GetName() override { return name; }
    boost::intrusive_ptr<Quillo::Proc::IDataVideo> Decode(
        const boost::intrusive_ptr<const Quillo::Proc::IDataPacket>& packet) override {
        m_record->decodedPackets.push_back(packet ? packet->GetTime() : Quillo::NO_TIME);
        if (decode) {
            return decode(packet.get());
        }
        return DecoderInternalVideo::Decode(packet);
    }
    void AddStatistic(Quillo::Core::Property& node) override {
        for (const auto& [key, value] : statistics) {
            node.SetChild(key, value);
        }
    }
    void CollectFrameTypes(Quillo::Proc::FrameTypeCollector* collector) override {
        collector->m_frameTypes.insert(collector->m_frameTypes.end(), frameTypes.begin(), frameTypes.end());
    }
    boost::intrusive_ptr<Quillo::Proc::IDataVideo> DecodeInternal(
        const boost::intrusive_ptr<const Quillo::Proc::IDataPacket>& packet) override {
        ++m_record->decodeInternalCalls;
        return decodeInternal ? decodeInternal(packet.get()) : nullptr;
    }
    boost::rational<int64_t> GetFrameRate() override { return frameRate; }

private:
    std::shared_ptr<DecoderRecord> m_record;
};

// One picture per packet, at the packet's time and with its duration, all tagged `content`;
// nothing for the end of the input.
inline ScriptedDecoder::Script PicturePerPacket(int content = 0) {
    return
        [content](const Quillo::Proc::IDataPacket* packet) -> boost::intrusive_ptr<Quillo::Proc::IDataVideo> {
            if (!packet) {
                return nullptr;
            }
            return FakePicture::Make(packet->GetTime(), packet->GetDuration(), content);
        };
}

// For each packet the next entry of `perPacket` (a null entry: the decoder needs more input), and
// for each end-of-input call the next entry of `atEnd`; an exhausted list gives null.
inline ScriptedDecoder::Script ScriptedPictures(
    std::deque<boost::intrusive_ptr<Quillo::Proc::IDataVideo>> perPacket,
    std::deque<boost::intrusive_ptr<Quillo::Proc::IDataVideo>> atEnd = {}) {
    auto lists = std::make_shared<std::pair<decltype(perPacket), decltype(atEnd)>>(std::move(perPacket),
                                                                                   std::move(atEnd));
    return
        [lists](const Quillo::Proc::IDataPacket* packet) -> boost::intrusive_ptr<Quillo::Proc::IDataVideo> {
            auto& list = packet ? lists->first : lists->second;
            if (list.empty()) {
                return nullptr;
            }
            boost::intrusive_ptr<Quillo::Proc::IDataVideo> picture = std::move(list.front());
            list.pop_front();
            return picture;
        };
}

}  // namespace Tessellix::Test
