// The JPEG configuration of a 'jpeg' image item ('jpgC', ISO/IEC 23008-12): marker segments, most
// often the quantisation and Huffman tables, that the item's data leaves out because several items
// (the tiles of a grid) share them. The decoder is given them before the item's data.
//
// The box holds JPEG marker segments, optionally after an SOI marker; each segment is checked to lie
// inside it, and a segment that would end the header (SOS, EOI) or that stands alone (SOI, RSTn,
// TEM) is refused, so that no entropy-coded data is taken from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Tessellix::Heif {

// Empty when `jpgC` is a well-formed configuration, else what is wrong with it.
std::string JpegConfigurationFault(const std::vector<uint8_t>& jpgC);

// The stream that the decoder is given: SOI, the configuration's segments, then the item's data
// without its own SOI when it starts with one. The configuration must have no fault.
std::vector<uint8_t> WithJpegConfiguration(const std::vector<uint8_t>& jpgC, const uint8_t* data,
                                           std::size_t size);

}  // namespace Tessellix::Heif
