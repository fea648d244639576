// The tiles of a grid packet, each the slice units of one coded picture, cut out of the packet
// in its order, and made into packets of their own for a tile decoder: the same bytes, with their
// length prefixes, that the grid decoder gives its tile decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "App/TileDecoder/HevcTileDecoderFF.h"
#include "Host/Media.h"
#include "Proc/CodecParsers/H264_HEVC_Common.h"

namespace Tessellix::Decode {

// (first byte of the length prefix, size with the prefix) of each slice unit of one tile.
using TileUnits = Quillo::Proc::CodecParsers::NaluList;

// Per tile, in packet order; `payload` stays owned by the caller.
std::vector<TileUnits> SplitGridPacket(const Quillo::Proc::IDataPacket& packet, std::size_t lengthSize);

// Bytes of the tile's units with their prefixes.
std::size_t TileBytes(const TileUnits& units);

// A key-frame packet holding the tile's units one after the other.
boost::intrusive_ptr<Quillo::Proc::IDataPacket> MakeTilePacket(const TileUnits& units);

// The tile's picture: decoded, and drained when the decoder holds it back.
boost::intrusive_ptr<Quillo::Proc::IDataVideo> DecodeTile(
    TileDecoder::HevcTileDecoderFF& decoder,
    const boost::intrusive_ptr<const Quillo::Proc::IDataPacket>& packet);

}  // namespace Tessellix::Decode
