#include "App/Heif/HevcConfigurationRecord.h"

#include <string>

#include "App/Heif/BoxReader.h"

namespace Tessellix::Heif {

namespace {

// The fields before numOfArrays.
HevcDecoderConfigurationRecord ReadFixedFields(BoxReader& reader) {
    HevcDecoderConfigurationRecord record;
    // Kept as stored: files written with a 0 here exist, and the decoder's own reading of the record
    // takes them, so refusing them is left to whoever needs version 1.
    record.configurationVersion = reader.ReadU8();
    const uint8_t profile = reader.ReadU8();
    record.general_profile_space = profile >> 6;
    record.general_tier_flag = (profile >> 5) & 1u;
    record.general_profile_idc = profile & 31u;
    record.general_profile_compatibility_flags = reader.ReadU32();
    const uint64_t constraintHigh = reader.ReadU32();
    record.general_constraint_indicator_flags = constraintHigh << 16 | reader.ReadU16();
    record.general_level_idc = reader.ReadU8();
    record.min_spatial_segmentation_idc = reader.ReadU16() & 0x0fffu;
    record.parallelismType = reader.ReadU8() & 3u;
    record.chromaFormat = reader.ReadU8() & 3u;
    record.bitDepthLumaMinus8 = reader.ReadU8() & 7u;
    record.bitDepthChromaMinus8 = reader.ReadU8() & 7u;
    record.avgFrameRate = reader.ReadU16();
    const uint8_t timing = reader.ReadU8();
    record.constantFrameRate = timing >> 6;
    record.numTemporalLayers = (timing >> 3) & 7u;
    record.temporalIdNested = (timing >> 2) & 1u;
    record.lengthSizeMinusOne = timing & 3u;
    return record;
}

}  // namespace

HevcDecoderConfigurationRecord ReadHevcConfigurationFields(const uint8_t* data, std::size_t size) {
    BoxReader reader(data, size, "hvcC");
    const HevcDecoderConfigurationRecord record = ReadFixedFields(reader);
    reader.ReadU8();  // numOfArrays: the fields are only whole with it
    return record;
}

HevcDecoderConfigurationRecord ReadHevcDecoderConfigurationRecord(const uint8_t* data, std::size_t size) {
    BoxReader reader(data, size, "hvcC");
    HevcDecoderConfigurationRecord record = ReadFixedFields(reader);
    const uint8_t numOfArrays = reader.ReadU8();
    for (uint8_t a = 0; a < numOfArrays; ++a) {
        HevcDecoderConfigurationRecord::NalUnitArray array;
        const uint8_t header = reader.ReadU8();
        array.array_completeness = (header & 0x80u) != 0;
        array.NAL_unit_type = header & 0x3fu;
        const uint16_t numNalus = reader.ReadU16();
        for (uint16_t n = 0; n < numNalus; ++n) {
            const uint16_t nalUnitLength = reader.ReadU16();
            array.nalUnits.push_back(reader.ReadBytes(nalUnitLength));
        }
        record.arrays.push_back(std::move(array));
    }
    return record;
}

}  // namespace Tessellix::Heif
