// The coded stream of a HEIF file's primary image as the host hands it to a decoder: one packet
// holding the coded pictures' data as stored (length-prefixed NAL units), tile after tile in grid
// order, and a format with the picture size, the tiles' 'hvcC' as extradata and, for a grid, the
// tile size under the grid keys.
//
// A still image has no time of its own; the stream gives its one picture the time 0 and a duration
// of one second (frame rate 1/1), because a decoding stream reads nothing from an input whose
// duration is unknown or 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "App/Heif/HeifFile.h"
#include "App/Heif/HeifImage.h"
#include "Host/Format.h"
#include "Host/Media.h"
#include "Host/Stream.h"

namespace Tessellix::Heif {

constexpr int64_t kStillImageDuration = 1000000;

// The format and the one packet of an image.
struct HeifImageInput {
    boost::intrusive_ptr<Quillo::Conf::IFormatCodecVideo> format;
    boost::intrusive_ptr<Quillo::Proc::IDataPacket> packet;
    std::size_t lengthSize = 4;  // of the NAL units' length prefixes, from 'hvcC'
    // The grid's tiles (indices in grid order) whose data was damaged and left out of the packet.
    std::vector<std::size_t> damagedTiles;
};

// Throws HeifError naming the file when a tile's data is not a clean sequence of length-prefixed
// NAL units holding exactly one coded picture (one or more slice segments) per tile, and for an
// overlay, which has none of its own: each of its layers is an image of this kind. With
// `leaveOutDamagedTiles`, a grid's tile of such data is left out of the packet and listed instead
// (a file cut short in its last tiles still gives the others).
HeifImageInput ReadHeifImageInput(const HeifFile& file, const CodedImage& image,
                                  bool leaveOutDamagedTiles = false);
boost::intrusive_ptr<Quillo::Proc::IStreamRaw> CreateHeifImageStream(const HeifImageInput& input);

// The bytes of the image's coded pictures in all; throws HeifError naming the file when they are
// more than its pixels can need (tiles may share bytes, so a crafted file could make them
// unbounded). Any codec's.
uint64_t CheckedCodedBytes(const HeifFile& file, const CodedImage& image);

}  // namespace Tessellix::Heif
