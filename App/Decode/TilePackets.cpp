#include "App/Decode/TilePackets.h"

#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/packet.h>
}

#include "Host/Blob.h"
#include "Proc/CodecParsers/H264_HEVC_Common.h"
#include "Proc/CodecParsers/HevcPictureSlices.h"

namespace Tessellix {

std::vector<TileUnits> SplitGridPacket(const Quillo::Proc::IDataPacket& packet, std::size_t lengthSize) {
    const boost::intrusive_ptr<Quillo::IBlob> payload = packet.GetBlob();
    Quillo::Proc::CodecParsers::NaluList units;
    Quillo::Proc::CodecParsers::FindMP4Nalus<const unsigned char>(payload->GetBytes(), payload->GetSize(),
                                                                  units, lengthSize);
    std::vector<TileUnits> tiles;
    for (const auto& picture : Quillo::Proc::CodecParsers::GroupSlicesIntoPictures(units)) {
        TileUnits& tile = tiles.emplace_back();
        for (const auto& unit : picture) {
            tile.emplace_back(unit.first - lengthSize, unit.second + lengthSize);
        }
    }
    return tiles;
}

std::size_t TileBytes(const TileUnits& units) {
    std::size_t size = 0;
    for (const auto& unit : units) {
        size += unit.second;
    }
    return size;
}

boost::intrusive_ptr<Quillo::Proc::IDataPacket> MakeTilePacket(const TileUnits& units) {
    AVPacket* packet = Quillo::CreatePacket(TileBytes(units));
    if (packet == nullptr) {
        throw std::bad_alloc();
    }
    uint8_t* out = packet->data;
    for (const auto& unit : units) {
        std::memcpy(out, unit.first, unit.second);
        out += unit.second;
    }
    packet->flags |= AV_PKT_FLAG_KEY;
    return Quillo::Proc::DataPacketFF::Create(packet, Quillo::Proc::MEDIA_TYPE_VIDEO, 0, 0, 0);
}

boost::intrusive_ptr<Quillo::Proc::IDataVideo> DecodeTile(
    App::HevcTileDecoderFF& decoder, const boost::intrusive_ptr<const Quillo::Proc::IDataPacket>& packet) {
    boost::intrusive_ptr<Quillo::Proc::IDataVideo> picture = decoder.DecodeInternal(packet);
    return picture ? picture : decoder.DecodeInternal(nullptr);
}

}  // namespace Tessellix
