// Builders and doubles for grid decoder tests: grid formats, framed packets of HEVC units, tile
// pictures and an effect factory whose blender records where each tile was placed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "Host/Blob.h"
#include "Host/Effect.h"
#include "Host/Format.h"
#include "Host/Media.h"
#include "Host/RefCount.h"
#include "Host/StreamRawMemory.h"
#include "Host/Video.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Test::Grid {

// The folder that holds grid/NAME.*: tests/data for a fixture, the real files' for a real one.
inline std::string GridFolder(const std::string& name) {
    const std::string json = FindSample("grid/" + name + ".json");
    return json.substr(0, json.rfind('/'));
}

// The cases (with a `name` of grid parts) whose parts are there.
template <typename Case>
std::vector<Case> AvailableGridCases(std::vector<Case> cases) {
    return AvailableCases(std::move(cases),
                          [](const Case& c) { return "grid/" + std::string(c.name) + ".json"; });
}

using Bytes = std::vector<unsigned char>;

// NAL unit headers (ITU-T H.265 clause 7.3.1.2): nal_unit_type in bits 1..6 of the first byte,
// nuh_temporal_id_plus1 = 1 in the second.
inline Bytes Unit(int nalUnitType, std::initializer_list<unsigned char> payload = {0xAF, 0x01, 0x02}) {
    // The shift leaves the forbidden bit and the lowest bit zero: type 19 becomes 0x26 and type 32
    // becomes 0x40. With the default payload a unit is 5 bytes long.
    Bytes unit = {static_cast<unsigned char>(nalUnitType << 1), 0x01};
    unit.insert(unit.end(), payload);
    return unit;
}
// Values of nal_unit_type. Those below 32 are coded slices, which carry picture data; 32 and above
// are parameter sets and other side information.
constexpr int kIdrWRadl = 19;
constexpr int kTrailR = 1;
constexpr int kVps = 32;
constexpr int kSps = 33;
constexpr int kPps = 34;
constexpr int kPrefixSei = 39;

// Units behind big-endian length prefixes of `prefixSize` bytes.
inline Bytes LengthPrefixed(const std::vector<Bytes>& units, std::size_t prefixSize = 4) {
    Bytes out;
    for (const Bytes& unit : units) {
        // The test reads i before decrementing it, so the unsigned counter stops at 0 without
        // wrapping inside the body. A 5-byte unit with a 4-byte prefix is preceded by 00 00 00 05.
        for (std::size_t i = prefixSize; i-- > 0;) {
            // The cast keeps the low byte only, so a unit's size must fit its prefix: 300 bytes
            // behind a 1-byte prefix would be written as 44.
            out.push_back(static_cast<unsigned char>(unit.size() >> (8 * i)));
        }
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

// Units behind start codes of `startCodeSize` (3 or 4) bytes.
inline Bytes AnnexB(const std::vector<Bytes>& units, std::size_t startCodeSize = 4) {
    Bytes out;
    for (const Bytes& unit : units) {
        // Size 3 gives 00 00 01 and size 4 gives 00 00 00 01. Payloads are copied without
        // emulation prevention, so they must not contain a start code themselves.
        out.insert(out.end(), startCodeSize - 1, 0x00);
        out.push_back(0x01);
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

// The 23-byte head of an hvcC record (ISO/IEC 14496-15 clause 8.3.3.1) without arrays;
// `byte21` carries lengthSizeMinusOne in its low two bits.
inline Bytes HvccRecord(unsigned char byte21 = 0xFF) {
    // The last byte, the number of arrays, stays zero, so the record announces no parameter sets.
    Bytes record(23, 0x00);
    record[0] = 0x01;
    // The default 0xFF has 3 in its low bits, meaning 4-byte lengths; 0xFC would mean 1-byte
    // lengths.
    record[21] = byte21;
    return record;
}

// Only the framing and unit types are meaningful here; the payloads are the filler bytes of Unit,
// so a real decoder could not use these sets.
inline Bytes AnnexBParameterSets() {
    return AnnexB({Unit(kVps), Unit(kSps), Unit(kPps)});
}

// Tile sizes are signed 64-bit like the properties that store them, so a test can also pass zero,
// negative or oversized values.
inline boost::intrusive_ptr<Quillo::Conf::IFormatCodecVideo> MakeGridFormat(uint32_t width, uint32_t height,
                                                                            int64_t tileWidth,
                                                                            int64_t tileHeight,
                                                                            const Bytes& extradata) {
    auto format = Quillo::Conf::IFormatCodecVideo::Create();
    format->SetCodecID(Quillo::Conf::IFormatCodecVideo::CODEC_ID_HEVC);
    format->InitByPixelAspect(width, height, 1, 1);
    format->SetPixelFormat(AV_PIX_FMT_YUV420P);
    format->GetPropertiesRef().SetChild(Quillo::Conf::IFormatCodecVideo::TAG_HEIF_GRID_WIDTH, tileWidth);
    format->GetPropertiesRef().SetChild(Quillo::Conf::IFormatCodecVideo::TAG_HEIF_GRID_HEIGHT, tileHeight);
    format->SetExtradata(Quillo::BlobFF::Create(extradata.data(), extradata.size()));
    return format;
}

inline boost::intrusive_ptr<Quillo::Proc::IDataPacket> MakePacket(const Bytes& payload, int64_t time = 0,
                                                                  int64_t duration = 40000) {
    return Quillo::Proc::MakePacket(payload.data(), payload.size(), time, time, duration, true);
}

inline Bytes PayloadOf(const Quillo::Proc::IDataPacket& packet) {
    // The local pointer keeps the blob alive while its bytes are copied into the result.
    const boost::intrusive_ptr<Quillo::IBlob> blob = packet.GetBlob();
    return Bytes(blob->GetBytes(), blob->GetBytes() + blob->GetSize());
}

// A picture of one colour.
inline boost::intrusive_ptr<Quillo::Proc::IDataVideo> MakePicture(
    uint32_t width, uint32_t height, const Quillo::Color& color, Quillo::PixFmt format = AV_PIX_FMT_YUV420P) {
    Quillo::FrameInfo info;
    info.width = width;
    info.height = height;
    auto picture = Quillo::Proc::DataVideoFF::Create(format, info, nullptr);
    picture->Fill(color);
    return picture;
}

inline Quillo::Color White() {
    return Quillo::Color{255, 255, 255, Quillo::Color::Opaque};
}

// What the recording blender saw.
struct BlendLog {
    // Counts every CreateEffect call, including those answered with null.
    int effectsCreated = 0;
    // Blenders made and not yet destroyed.
    int liveBlenders = 0;
    struct Placement {
        int x;
        int y;
        int opacity;
        Quillo::Proc::BlendAlphaMode alphaMode;
        // Holds no reference, so it serves to compare identity; it must not be followed once the
        // picture may have been released.
        const Quillo::Proc::IDataVideo* tile;
    };
    std::vector<Placement> placements;
};

// Stands in for the image blender: SetSettings stores a position, and each Apply logs the settings
// in force at that moment with the source picture. The target is left untouched, so tests check
// placements and not pixels. The log is shared with the factory and outlives the blender.
class RecordingBlender final : public Quillo::Proc::IEffect {
public:
    explicit RecordingBlender(std::shared_ptr<BlendLog> log) : m_log(std::move(log)) {
        ++m_log->liveBlenders;
    }
    ~RecordingBlender() override { --m_log->liveBlenders; }

    void SetSettings(const Quillo::Proc::IEffectSettings& settings) override {
        // The reference form of dynamic_cast throws std::bad_cast when given any other kind of
        // settings, so a wrong type cannot pass unnoticed.
        m_settings = dynamic_cast<const Quillo::Proc::SettingsEffectImageBlender&>(settings);
    }
    void Apply(boost::intrusive_ptr<Quillo::Proc::IDataVideo>& /*target*/,
               const boost::intrusive_ptr<Quillo::Proc::IDataVideo>& source) override {
        m_log->placements.push_back({m_settings.GetX(), m_settings.GetY(), m_settings.GetOpacity(),
                                     m_settings.GetAlphaMode(), source.get()});
    }

private:
    std::shared_ptr<BlendLog> m_log;
    // The values of -1 make an Apply without earlier SetSettings stand out in the log from a tile
    // placed at 0, 0.
    Quillo::Proc::SettingsEffectImageBlender m_settings{-1, -1, -1, Quillo::Proc::BLEND_ALPHA_NONE};

    QUILLO_IMPLEMENT_REFCOUNT
};

class RecordingEffectFactory final : public Quillo::Proc::IEffectFactory {
public:
    // With false, every request gets null, which lets a test play a host that has no blender.
    explicit RecordingEffectFactory(bool givesEffects = true) : m_givesEffects(givesEffects) {}

    boost::intrusive_ptr<Quillo::Proc::IEffect> CreateEffect(
        const std::string& classId, const std::string& implName,
        const boost::intrusive_ptr<Quillo::IRefCountable>& /*settings*/) const override {
        ++m_log->effectsCreated;
        // Both the class and the implementation name must match, so code asking for a different
        // effect gets null as well.
        if (!m_givesEffects || classId != Quillo::Proc::SettingsEffectImageBlender::CLASS_ID ||
            implName != Quillo::Proc::ImplNames::DEFAULT) {
            return nullptr;
        }
        return new RecordingBlender(m_log);
    }

    const std::shared_ptr<BlendLog>& GetLog() const { return m_log; }

private:
    bool m_givesEffects;
    // CreateEffect is const but can still update the log, because constness covers the pointer and
    // not the object it points to.
    std::shared_ptr<BlendLog> m_log = std::make_shared<BlendLog>();

    QUILLO_IMPLEMENT_REFCOUNT
};

}  // namespace Tessellix::Test::Grid
