/*
 * Converts the AV1 configuration record between its bytes and a struct: four bytes of packed bit
 * fields, then configOBUs to the end. The reader takes the bytes in order through a bounded
 * BoxReader, rejects a wrong marker or version at once, and checks the other fields against each
 * other after the fourth byte. The writer packs the same layout in reverse and masks each field to
 * its width, so an oversized value cannot spill into its neighbours.
 */
#include "App/Heif/Av1ConfigurationRecord.h"

#include <string>

#include "App/Heif/BoxReader.h"

namespace Tessellix::Heif {

const char* Av1CodecConfigurationRecord::ChromaText() const {
    // Monochrome is tested first because such a record also has both subsampling flags set and
    // would otherwise read as 4:2:0.
    if (monochrome != 0) {
        return "4:0:0";
    }
    if (chroma_subsampling_x != 0) {
        return chroma_subsampling_y != 0 ? "4:2:0" : "4:2:2";
    }
    return "4:4:4";
}

Av1CodecConfigurationRecord ReadAv1CodecConfigurationRecord(const uint8_t* data, std::size_t size) {
    BoxReader reader(data, size, "av1C");
    Av1CodecConfigurationRecord record;
    // unsigned int(1) marker = 1; unsigned int(7) version = 1;
    const uint8_t first = reader.ReadU8();
    record.marker = first >> 7;
    record.version = first & 0x7f;
    if (record.marker != 1) {
        reader.Fail("marker is 0, not 1");
    }
    if (record.version != 1) {
        reader.Fail("version " + std::to_string(record.version) + " is not supported");
    }
    // unsigned int(3) seq_profile; unsigned int(5) seq_level_idx_0;
    const uint8_t second = reader.ReadU8();
    record.seq_profile = second >> 5;
    record.seq_level_idx_0 = second & 0x1f;
    // seq_tier_0, high_bitdepth, twelve_bit, monochrome, chroma_subsampling_x,
    // chroma_subsampling_y: one bit each; unsigned int(2) chroma_sample_position;
    const uint8_t third = reader.ReadU8();
    // For example, 0x4c sets high_bitdepth and both subsampling flags and leaves the rest 0, which
    // BitDepth and ChromaText report as 10 bits and 4:2:0.
    record.seq_tier_0 = (third >> 7) & 1;
    record.high_bitdepth = (third >> 6) & 1;
    record.twelve_bit = (third >> 5) & 1;
    record.monochrome = (third >> 4) & 1;
    record.chroma_subsampling_x = (third >> 3) & 1;
    record.chroma_subsampling_y = (third >> 2) & 1;
    record.chroma_sample_position = third & 3;
    // unsigned int(3) reserved = 0; unsigned int(1) initial_presentation_delay_present;
    // unsigned int(4) initial_presentation_delay_minus_one (or reserved = 0);
    const uint8_t fourth = reader.ReadU8();
    // 0x13 gives present 1 and minus_one 3. Without the present bit the low four bits are
    // reserved, so they are dropped and the field stays 0.
    record.initial_presentation_delay_present = (fourth >> 4) & 1;
    record.initial_presentation_delay_minus_one =
        record.initial_presentation_delay_present != 0 ? fourth & 0xf : 0;
    // The three-bit field can hold up to 7, but AV1 defines profiles 0 to 2 only.
    if (record.seq_profile > 2) {
        reader.Fail("seq_profile " + std::to_string(record.seq_profile) + " is not a profile of AV1");
    }
    if (record.twelve_bit != 0 && record.high_bitdepth == 0) {
        reader.Fail("twelve_bit is set without high_bitdepth");
    }
    if (record.monochrome != 0 && (record.chroma_subsampling_x == 0 || record.chroma_subsampling_y == 0)) {
        reader.Fail("a monochrome record must have both chroma_subsampling flags set");
    }
    // With this combination refused, the flags left are exactly the three that ChromaText can
    // name.
    if (record.chroma_subsampling_x == 0 && record.chroma_subsampling_y != 0) {
        reader.Fail("chroma_subsampling_y is set without chroma_subsampling_x");
    }
    // unsigned int(8) configOBUs[];
    record.configOBUs = reader.ReadBytes(reader.Remaining());
    return record;
}

std::vector<uint8_t> WriteAv1CodecConfigurationRecord(const Av1CodecConfigurationRecord& record) {
    std::vector<uint8_t> out;
    out.push_back(0x81);  // marker 1, version 1
    out.push_back(static_cast<uint8_t>((record.seq_profile & 7) << 5 | (record.seq_level_idx_0 & 0x1f)));
    out.push_back(static_cast<uint8_t>(
        (record.seq_tier_0 & 1) << 7 | (record.high_bitdepth & 1) << 6 | (record.twelve_bit & 1) << 5 |
        (record.monochrome & 1) << 4 | (record.chroma_subsampling_x & 1) << 3 |
        (record.chroma_subsampling_y & 1) << 2 | (record.chroma_sample_position & 3)));
    // A delay value left in the struct while the present flag is 0 is not written; the whole byte
    // is then 0.
    out.push_back(record.initial_presentation_delay_present != 0
                      ? static_cast<uint8_t>(0x10 | (record.initial_presentation_delay_minus_one & 0xf))
                      : 0);
    out.insert(out.end(), record.configOBUs.begin(), record.configOBUs.end());
    return out;
}

}  // namespace Tessellix::Heif
