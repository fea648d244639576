// The AV1 codec configuration record of an 'av1C' box (the AV1 binding to ISO/IEC 14496-12, 2.3),
// read into fields named as its syntax names them, and the item properties that go with AV1 image
// items: the operating point ('a1op'), the layer selection ('lsel') and the layer sizes ('a1lx');
// the encoder writes the record from the same struct.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tessellix::Heif {

struct Av1CodecConfigurationRecord {
    uint8_t marker = 1;   // always 1
    uint8_t version = 1;  // 1 is the only version
    uint8_t seq_profile = 0;
    uint8_t seq_level_idx_0 = 0;
    uint8_t seq_tier_0 = 0;
    uint8_t high_bitdepth = 0;
    uint8_t twelve_bit = 0;
    uint8_t monochrome = 0;
    uint8_t chroma_subsampling_x = 0;
    uint8_t chroma_subsampling_y = 0;
    uint8_t chroma_sample_position = 0;
    uint8_t initial_presentation_delay_present = 0;
    uint8_t initial_presentation_delay_minus_one = 0;
    // Sequence header and metadata OBUs, as stored; the decoder is given them before the first
    // picture's data.
    std::vector<uint8_t> configOBUs;

    // 8, 10 or 12, as the sequence header's color_config derives it.
    unsigned BitDepth() const { return high_bitdepth == 0 ? 8u : (twelve_bit != 0 ? 12u : 10u); }
    unsigned Channels() const { return monochrome != 0 ? 1u : 3u; }
    // "4:0:0", "4:2:0", "4:2:2" or "4:4:4".
    const char* ChromaText() const;
};

// Throws HeifError naming what is wrong when the record is truncated, its marker or version is not
// as the syntax fixes them, or its fields contradict each other (twelve_bit without high_bitdepth).
Av1CodecConfigurationRecord ReadAv1CodecConfigurationRecord(const uint8_t* data, std::size_t size);
inline Av1CodecConfigurationRecord ReadAv1CodecConfigurationRecord(const std::vector<uint8_t>& record) {
    return ReadAv1CodecConfigurationRecord(record.data(), record.size());
}

// The record's bytes, as ReadAv1CodecConfigurationRecord reads them (marker and version as the
// syntax fixes them, whatever the struct holds).
std::vector<uint8_t> WriteAv1CodecConfigurationRecord(const Av1CodecConfigurationRecord& record);

// 'a1lx': the sizes of the first three layers of the item's data (the last layer takes the rest).
struct Av1LayeredImageIndexing {
    uint8_t large_size = 0;
    uint32_t layer_size[3] = {0, 0, 0};
};

}  // namespace Tessellix::Heif
