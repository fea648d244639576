// The Multi-Picture Format segment (CIPA DC-007, APP2 "MPF\0") that joins the pictures of an
// Ultra HDR JPEG: the primary JPEG, which holds the segment, and the gain map JPEG written right
// after it. The segment has a fixed length for a given number of pictures, so a writer can put it
// in with provisional numbers and overwrite it with the final ones once the primary's size is known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tessellix::GainMap {

// The payload of the APP2 segment ("MPF\0", a big-endian TIFF header, the MP Index IFD with
// MPFVersion "0100", NumberOfImages and MPEntry, then the entries). `sizes` are each picture's
// bytes, the primary first; `segmentOffset` is where the payload starts in the file (the byte after
// the segment's length field), from which the offsets of the later pictures are counted (from the
// TIFF header, 4 bytes further on). The pictures follow each other from the file's start.
std::vector<uint8_t> MultiPictureSegment(const std::vector<uint32_t>& sizes, std::size_t segmentOffset);

// The payload's length for `pictures` pictures.
std::size_t MultiPictureSegmentSize(std::size_t pictures);

// One picture of a Multi-Picture file as the MP Index IFD lists it: its bytes and where it starts,
// counted from the file's start (the primary's 0).
struct MultiPictureEntry {
    uint32_t size = 0;
    uint64_t offset = 0;
};

// The pictures a segment's payload (from "MPF\0" on) lists, either byte order; `segmentOffset` as
// above. Throws GainMapError naming what is cut short or out of range (an IFD or entry beyond the
// payload, no MPEntry, more than 64 pictures).
std::vector<MultiPictureEntry> ReadMultiPictureSegment(const uint8_t* payload, std::size_t size,
                                                       std::size_t segmentOffset);

}  // namespace Tessellix::GainMap
