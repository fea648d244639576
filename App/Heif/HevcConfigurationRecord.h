// The HEVC decoder configuration record of an 'hvcC' box (ISO/IEC 14496-15 8.3.2.1), read once into
// fields named as the syntax names them, for every reader of the record (info, the editor, the
// decoder's stream set-up and memory estimate), and written from them by the encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tessellix::Heif {

struct HevcDecoderConfigurationRecord {
    uint8_t configurationVersion = 0;
    uint8_t general_profile_space = 0;
    uint8_t general_tier_flag = 0;
    uint8_t general_profile_idc = 0;
    uint32_t general_profile_compatibility_flags = 0;
    uint64_t general_constraint_indicator_flags = 0;  // 48 bits
    uint8_t general_level_idc = 0;                    // 30 times the level
    uint16_t min_spatial_segmentation_idc = 0;
    uint8_t parallelismType = 0;
    uint8_t chromaFormat = 0;  // chroma_format_idc: 0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4
    uint8_t bitDepthLumaMinus8 = 0;
    uint8_t bitDepthChromaMinus8 = 0;
    uint16_t avgFrameRate = 0;
    uint8_t constantFrameRate = 0;
    uint8_t numTemporalLayers = 0;
    uint8_t temporalIdNested = 0;
    uint8_t lengthSizeMinusOne = 0;

    struct NalUnitArray {
        bool array_completeness = false;
        // The bit between the two, 0 in the syntax but set by some writers: kept so that a record is
        // written again as it was stored.
        uint8_t reserved = 0;
        uint8_t NAL_unit_type = 0;
        std::vector<std::vector<uint8_t>> nalUnits;  // each unit with its header, without a length
    };
    std::vector<NalUnitArray> arrays;  // numOfArrays of them, in stored order

    unsigned BitDepthLuma() const { return bitDepthLumaMinus8 + 8u; }
    unsigned BitDepthChroma() const { return bitDepthChromaMinus8 + 8u; }
    // Bytes of the length before each NAL unit of the samples.
    unsigned LengthSize() const { return lengthSizeMinusOne + 1u; }
    // Colour channels of the pictures: 1 when monochrome, otherwise 3.
    unsigned Channels() const { return chromaFormat == 0 ? 1u : 3u; }
};

// Throws HeifError naming what is wrong when the record is truncated.
HevcDecoderConfigurationRecord ReadHevcDecoderConfigurationRecord(const uint8_t* data, std::size_t size);
inline HevcDecoderConfigurationRecord ReadHevcDecoderConfigurationRecord(const std::vector<uint8_t>& record) {
    return ReadHevcDecoderConfigurationRecord(record.data(), record.size());
}

// The record's bytes, every reserved bit as the syntax sets it. Throws HeifError for an array of
// more units, or a unit of more bytes, than their 16-bit fields hold, or more than 255 arrays.
std::vector<uint8_t> WriteHevcDecoderConfigurationRecord(const HevcDecoderConfigurationRecord& record);

// The fields before the parameter-set arrays alone (`arrays` stays empty), for readers that want the
// coding's description whatever follows it. Throws HeifError when the record is shorter than them.
HevcDecoderConfigurationRecord ReadHevcConfigurationFields(const uint8_t* data, std::size_t size);
inline HevcDecoderConfigurationRecord ReadHevcConfigurationFields(const std::vector<uint8_t>& record) {
    return ReadHevcConfigurationFields(record.data(), record.size());
}

}  // namespace Tessellix::Heif
