/*
 * Converts between the bytes of an 'hvcC' record and its fields. Both readers start with
 * ReadFixedFields and differ in what follows: one stops after the array count, the other goes on
 * to copy the NAL units. Reading goes through a BoxReader, which checks each read against the
 * record's size. The writer puts the fields out in the order in which they are read, so a change
 * of layout has to be made on both sides.
 */
#include "App/Heif/HevcConfigurationRecord.h"

#include <string>

#include "App/Heif/BoxReader.h"
#include "App/Heif/ByteWriter.h"

namespace Tessellix::Heif {

namespace {

// The fields before numOfArrays.
HevcDecoderConfigurationRecord ReadFixedFields(BoxReader& reader) {
    HevcDecoderConfigurationRecord record;
    // Kept as stored: files written with a 0 here exist, and the decoder's own reading of the record
    // takes them, so refusing them is left to whoever needs version 1.
    record.configurationVersion = reader.ReadU8();
    const uint8_t profile = reader.ReadU8();
    // One byte holds three fields of 2, 1 and 5 bits: 0x21 gives profile space 0, tier 1 and
    // profile 1.
    record.general_profile_space = profile >> 6;
    record.general_tier_flag = (profile >> 5) & 1u;
    record.general_profile_idc = profile & 31u;
    record.general_profile_compatibility_flags = reader.ReadU32();
    // The 48-bit field is read as 32 bits and then 16. The first read has a statement of its own
    // because the operands of | may be evaluated in either order, and its 64-bit type keeps the
    // shift from losing the top bits.
    const uint64_t constraintHigh = reader.ReadU32();
    record.general_constraint_indicator_flags = constraintHigh << 16 | reader.ReadU16();
    record.general_level_idc = reader.ReadU8();
    // The mask drops the four reserved bits, which the writer sets again: a stored 0xF000 is read
    // as 0.
    record.min_spatial_segmentation_idc = reader.ReadU16() & 0x0fffu;
    record.parallelismType = reader.ReadU8() & 3u;
    record.chromaFormat = reader.ReadU8() & 3u;
    record.bitDepthLumaMinus8 = reader.ReadU8() & 7u;
    record.bitDepthChromaMinus8 = reader.ReadU8() & 7u;
    record.avgFrameRate = reader.ReadU16();
    // Four fields share this byte: 0x0F means frame rate flag 0, one temporal layer, nesting 1 and
    // a lengthSizeMinusOne of 3, that is 4-byte lengths.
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
    // The counts are not used to reserve memory. A count larger than the data holds ends in a
    // failed read, not in a large allocation.
    for (uint8_t a = 0; a < numOfArrays; ++a) {
        HevcDecoderConfigurationRecord::NalUnitArray array;
        const uint8_t header = reader.ReadU8();
        array.array_completeness = (header & 0x80u) != 0;
        array.reserved = (header >> 6) & 1u;
        array.NAL_unit_type = header & 0x3fu;
        const uint16_t numNalus = reader.ReadU16();
        for (uint16_t n = 0; n < numNalus; ++n) {
            const uint16_t nalUnitLength = reader.ReadU16();
            array.nalUnits.push_back(reader.ReadBytes(nalUnitLength));
        }
        record.arrays.push_back(std::move(array));
    }
    // Bytes after the last array are left unread and do not make the record invalid.
    return record;
}

std::vector<uint8_t> WriteHevcDecoderConfigurationRecord(const HevcDecoderConfigurationRecord& record) {
    if (record.arrays.size() > 0xff) {
        throw HeifError("'hvcC': " + std::to_string(record.arrays.size()) + " arrays, more than 255");
    }
    ByteWriter out;
    out.U8(record.configurationVersion);
    // Each field is masked to its width before it is shifted, so a value out of range loses its
    // high bits but cannot spill into its neighbours.
    out.U8(uint32_t(record.general_profile_space & 3u) << 6 | uint32_t(record.general_tier_flag & 1u) << 5 |
           (record.general_profile_idc & 31u));
    out.U32(record.general_profile_compatibility_flags);
    // The upper 32 of the 48 bits, then the lower 16; anything above bit 47 is cut off by the
    // cast.
    out.U32(uint32_t(record.general_constraint_indicator_flags >> 16));
    out.U16(uint32_t(record.general_constraint_indicator_flags & 0xffffu));
    out.U8(record.general_level_idc);
    // From here to the bit depths the reserved high bits are written as ones: a chromaFormat of 1
    // becomes 0xFD, and the reader's mask turns it back into 1.
    out.U16(0xf000u | (record.min_spatial_segmentation_idc & 0x0fffu));
    out.U8(0xfcu | (record.parallelismType & 3u));
    out.U8(0xfcu | (record.chromaFormat & 3u));
    out.U8(0xf8u | (record.bitDepthLumaMinus8 & 7u));
    out.U8(0xf8u | (record.bitDepthChromaMinus8 & 7u));
    out.U16(record.avgFrameRate);
    out.U8(uint32_t(record.constantFrameRate & 3u) << 6 | uint32_t(record.numTemporalLayers & 7u) << 3 |
           uint32_t(record.temporalIdNested & 1u) << 2 | (record.lengthSizeMinusOne & 3u));
    out.U8(uint32_t(record.arrays.size()));
    for (const HevcDecoderConfigurationRecord::NalUnitArray& array : record.arrays) {
        // The sizes are tested before they are narrowed to 16 bits, where 65536 would be written
        // as 0 and the reader would lose its place. A throw discards the partial output, which is
        // local.
        if (array.nalUnits.size() > 0xffff) {
            throw HeifError("'hvcC': an array of " + std::to_string(array.nalUnits.size()) +
                            " NAL units, more than 65535");
        }
        out.U8((array.array_completeness ? 0x80u : 0u) | uint32_t(array.reserved & 1u) << 6 |
               (array.NAL_unit_type & 0x3fu));
        out.U16(uint32_t(array.nalUnits.size()));
        for (const std::vector<uint8_t>& unit : array.nalUnits) {
            if (unit.size() > 0xffff) {
                throw HeifError("'hvcC': a NAL unit of " + std::to_string(unit.size()) +
                                " bytes, more than its 16-bit length holds");
            }
            out.U16(uint32_t(unit.size()));
            out.Bytes(unit);
        }
    }
    return out.Data();
}

}  // namespace Tessellix::Heif
