#include "App/Decode/TilePackets.h"

#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/packet.h>
}

#include "App/System/Resources.h"
#include "Host/Blob.h"
#include "Proc/CodecParsers/H264_HEVC_Common.h"
#include "Proc/CodecParsers/HevcPictureSlices.h"

namespace Tessellix::Decode {

// The result points into the packet's payload, so the packet has to outlive it.
std::vector<TileUnits> SplitGridPacket(const Quillo::Proc::IDataPacket& packet, std::size_t lengthSize) {
    const auto [bytes, size] = Quillo::Proc::CodecParsers::BlobView(packet.GetBlob());
    return Quillo::Proc::CodecParsers::FramedPictures(bytes, size, lengthSize);
}

std::size_t TileBytes(const TileUnits& units) {
    return Quillo::Proc::CodecParsers::NalusSize(units);
}

boost::intrusive_ptr<Quillo::Proc::IDataPacket> MakeTilePacket(const TileUnits& units) {
    AVPacket* packet = Quillo::CreatePacket(TileBytes(units));
    if (packet == nullptr) {
        throw std::bad_alloc();
    }
    // The buffer was sized by TileBytes for these same units, so the copy fits.
    Quillo::Proc::CodecParsers::CopyNalus(units, packet->data);
    packet->flags |= AV_PKT_FLAG_KEY;
    return Quillo::Proc::DataPacketFF::Create(packet, Quillo::Proc::MEDIA_TYPE_VIDEO, 0, 0, 0);
}

namespace {

// A tile's frame pool and decoder state, with room to spare (a 512x512 tile takes a few MiB).
constexpr uint64_t kTileAddressSpace = 48ull << 20;

}  // namespace

boost::intrusive_ptr<Quillo::Proc::IDataVideo> DecodeTile(
    TileDecoder::HevcTileDecoderFF& decoder,
    const boost::intrusive_ptr<const Quillo::Proc::IDataPacket>& packet) {
    // FFmpeg's HEVC decoder can crash where an allocation fails mid-picture: under an address-space
    // limit, a tile is not begun without room for it.
    System::RequireAddressSpace(kTileAddressSpace);
    boost::intrusive_ptr<Quillo::Proc::IDataVideo> picture = decoder.DecodeInternal(packet);
    return picture ? picture : decoder.DecodeInternal(nullptr);
}

}  // namespace Tessellix::Decode
