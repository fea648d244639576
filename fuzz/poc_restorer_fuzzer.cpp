// Presentation times restored from picture order counts: an Annex B stream cut into one packet
// per picture (a packet ends before each slice that starts a picture, and at parameter sets after
// a slice), given to the POC restorer with decode times one frame apart. The first byte picks the
// codec and whether the packets are handed over length-prefixed.
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
}

#include "Host/Media.h"
#include "Proc/CodecParsers/H264_HEVC_Common.h"
#include "Proc/CodecParsers/POCPTSRestorer.h"
#include "fuzz/FuzzSupport.h"

namespace {

namespace CP = Quillo::Proc::CodecParsers;

constexpr int64_t kFrame = 40000;

bool IsSlice(bool hevc, const CP::NaluList::value_type& unit) {
    if (unit.second < 2) {
        return false;
    }
    if (hevc) {
        // first_slice_segment_in_pic_flag is the first bit after the two header bytes.
        return CP::HevcNalUnitType(unit.first[0]) < 32 && unit.second >= 3 && (unit.first[2] & 0x80) != 0;
    }
    const unsigned type = CP::H264NalUnitType(unit.first[0]);
    return type == 1 || type == 5;
}

// The units behind 4-byte length prefixes, or behind start codes.
boost::intrusive_ptr<Quillo::Proc::IDataPacket> MakePacket(const CP::NaluList& units, bool lengthPrefixed,
                                                           int64_t dts) {
    std::vector<unsigned char> bytes;
    for (const auto& unit : units) {
        const std::size_t size = unit.second;
        const unsigned char prefix[4] = {static_cast<unsigned char>(lengthPrefixed ? size >> 24 : 0),
                                         static_cast<unsigned char>(lengthPrefixed ? size >> 16 : 0),
                                         static_cast<unsigned char>(lengthPrefixed ? size >> 8 : 0),
                                         static_cast<unsigned char>(lengthPrefixed ? size : 1)};
        bytes.insert(bytes.end(), prefix, prefix + 4);
        bytes.insert(bytes.end(), unit.first, unit.first + size);
    }
    AVPacket* packet = Quillo::CreatePacket(bytes.size());
    if (packet == nullptr) {
        return nullptr;
    }
    std::copy(bytes.begin(), bytes.end(), packet->data);
    return Quillo::Proc::DataPacketFF::Create(packet, Quillo::Proc::MEDIA_TYPE_VIDEO, Quillo::NO_TIME, dts,
                                              kFrame);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const bool hevc = (data[0] & 1u) != 0;
    const bool lengthPrefixed = (data[0] & 2u) != 0;
    CP::NaluList units;
    CP::FindAnnexBNalus(data + 1, size - 1, units);
    std::vector<CP::NaluList> packets(1);
    bool sawSlice = false;
    for (const auto& unit : units) {
        const bool slice = IsSlice(hevc, unit);
        if (slice && sawSlice && !packets.back().empty()) {
            packets.emplace_back();
        }
        sawSlice = sawSlice || slice;
        packets.back().push_back(unit);
    }
    Tessellix::Fuzz::ExpectCleanFailure([&] {
        CP::POCPTSRestorer restorer(hevc ? CP::PictureOrderCodec::HEVC : CP::PictureOrderCodec::H264, nullptr,
                                    lengthPrefixed, 4);
        int64_t dts = 0;
        for (const CP::NaluList& packet : packets) {
            restorer.AddPacket(MakePacket(packet, lengthPrefixed, dts));
            dts += kFrame;
            while (restorer.GetPacket().packet) {
            }
        }
        restorer.AddPacket(nullptr);
        while (restorer.GetPacket().packet) {
        }
    });
    return 0;
}
