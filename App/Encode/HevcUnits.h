// What the tile encoder hands over, in the framing HEIF stores: the coded pictures' VCL units
// behind 4-byte lengths, and the parameter sets as an 'hvcC' record (ISO/IEC 14496-15 8.3.3.1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tessellix::Encode {

// The VCL units of an Annex B packet, each behind a 4-byte big-endian length, as 'mdat' stores
// them; parameter sets and SEI are left out (they belong in 'hvcC' or nowhere).
std::vector<uint8_t> VclUnitsLengthPrefixed(const uint8_t* annexB, std::size_t size);

// Whether the packet holds VCL units and all are IDR slices (IDR_W_RADL or IDR_N_LP): a tile that
// any reader can decode on its own.
bool IsIdrPicture(const uint8_t* annexB, std::size_t size);

// The hvcC record of Annex B parameter sets, saying the 4-byte lengths VclUnitsLengthPrefixed
// writes. Throws Quillo::Exception from the bitstream toolkit when a parameter set is missing or
// malformed.
std::vector<uint8_t> HvccFromAnnexB(const uint8_t* annexB, std::size_t size);

}  // namespace Tessellix::Encode
