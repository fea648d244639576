// What the AV1 tile encoder hands over, in the framing AVIF stores: a key frame's OBUs without
// temporal delimiters (an AV1 sample, whose sequence header stays in), and the 'av1C' record
// (the AV1 binding to ISO/IEC 14496-12, 2.3) of the sequence header OBU the encoder wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "App/Heif/Av1ConfigurationRecord.h"

namespace Tessellix::Encode {

// The OBUs of a temporal unit (low-overhead format: every OBU with its size field) less its
// temporal delimiters and padding. Throws std::runtime_error for an OBU without a size field or
// one that runs past the data.
std::vector<uint8_t> Av1SampleObus(const uint8_t* data, std::size_t size);

// The first sequence header OBU of the data (empty when there is none).
std::vector<uint8_t> Av1SequenceHeaderObu(const uint8_t* data, std::size_t size);

// Whether the data holds a sequence header and a frame (or frame header) OBU.
bool HoldsSequenceHeaderAndFrame(const uint8_t* data, std::size_t size);

// The configuration record of a sequence header OBU, which becomes its configOBUs. Throws
// std::runtime_error when the OBU is not a sequence header AV1 defines.
Heif::Av1CodecConfigurationRecord Av1cFromSequenceHeader(const uint8_t* obu, std::size_t size);

}  // namespace Tessellix::Encode
