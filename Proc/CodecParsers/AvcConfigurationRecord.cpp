/*
 * Converts between the bytes of an avcC record and AVCDecoderConfigurationRecord. Reading takes
 * the five fixed fields, then walks one ByteCursor through the SPS list and the PPS list, each a
 * count followed by length-prefixed units. The units read are views into the input, so that buffer
 * must outlive the record. Writing runs the same layout in reverse and copies the unit bytes into
 * a string.
 */
#include "Proc/CodecParsers/AvcConfigurationRecord.h"

#include "Proc/CodecParsers/ByteCursor.h"
#include "Proc/Errors/Exceptions.h"

namespace Quillo::Proc::CodecParsers {

namespace {

constexpr std::size_t kFixedFieldsSize = 5;  // up to lengthSizeMinusOne
constexpr std::size_t kMaxUnitSize = 0xFFFF;

// `count` entries of 16-bit length plus unit, refusing any that would run past the record.
void ReadUnits(ByteCursor& record, std::size_t count, const char* kind, NaluList& units) {
    for (std::size_t index = 0; index < count; ++index) {
        uint16_t length = 0;
        // A failed cursor read consumes nothing, so the position still marks the entry that broke
        // off. A length of 0 is accepted and stores an empty unit, which users of the list have to
        // expect.
        if (!record.ReadU16(length)) {
            QUILLO_THROW(Exception, std::string("avcC record ends before the length of ") + kind + " " +
                                        std::to_string(index + 1) + " of " + std::to_string(count));
        }
        const unsigned char* unit = nullptr;
        if (!record.ReadBytes(length, unit)) {
            QUILLO_THROW(Exception, std::string("avcC record: ") + kind + " " + std::to_string(index + 1) +
                                        " of " + std::to_string(count) + " claims " + std::to_string(length) +
                                        " bytes but only " + std::to_string(record.Remaining()) +
                                        " are left");
        }
        units.emplace_back(unit, length);
    }
}

void AppendByte(std::string& out, unsigned int byte) {
    out.push_back(static_cast<char>(byte & 0xFF));
}

// An entry: the unit's 16-bit big-endian length, then its bytes.
void AppendUnit(std::string& out, const NaluList::value_type& unit, const char* kind) {
    // Checked before the length is written: 65536 would otherwise be stored as 0 and the reader
    // would take the unit's bytes for the next entry.
    if (unit.second > kMaxUnitSize) {
        QUILLO_THROW(Exception, std::string("avcC record: a ") + kind + " of " + std::to_string(unit.second) +
                                    " bytes does not fit its 16-bit length field");
    }
    // High byte first: a unit of 300 bytes (0x012C) gets 01 2C. AppendByte masks the second call's
    // value down to its low byte.
    AppendByte(out, static_cast<unsigned int>(unit.second >> 8));
    AppendByte(out, static_cast<unsigned int>(unit.second));
    out.append(reinterpret_cast<const char*>(unit.first), unit.second);
}

}  // namespace

// Leaves the version unchecked and the parameter set lists untouched; on failure the record is not
// changed at all.
bool ReadAVCConfigurationFields(const unsigned char* data, std::size_t size,
                                AVCDecoderConfigurationRecord& record) {
    if (data == nullptr || size < kFixedFieldsSize) {
        return false;
    }
    record.configurationVersion = data[0];
    record.AVCProfileIndication = data[1];
    record.profile_compatibility = data[2];
    record.AVCLevelIndication = data[3];
    // The upper six bits are reserved and dropped: 0xFF gives 3, which means 4-byte lengths.
    record.lengthSizeMinusOne = data[4] & 3u;
    return true;
}

AVCDecoderConfigurationRecord ReadAVCDecoderConfigurationRecord(const unsigned char* data, std::size_t size) {
    AVCDecoderConfigurationRecord record;
    // numOfSequenceParameterSets and numOfPictureParameterSets are there even when both are 0.
    if (size < kFixedFieldsSize + 2 || !ReadAVCConfigurationFields(data, size, record)) {
        QUILLO_THROW(Exception, "avcC header is too small");
    }
    if (record.configurationVersion != 1) {
        QUILLO_THROW(Exception, "Unknown avcC version");
    }
    ByteCursor cursor(data, size);
    // The size check above guarantees 7 bytes, so neither this skip nor the count read after it
    // can fail.
    cursor.Skip(kFixedFieldsSize);
    uint8_t numOfSequenceParameterSets = 0;
    cursor.ReadU8(numOfSequenceParameterSets);
    // The count shares its byte with three reserved bits: 0xE1 means one SPS.
    ReadUnits(cursor, numOfSequenceParameterSets & 0x1Fu, "SPS", record.sequenceParameterSetNALUnit);
    uint8_t numOfPictureParameterSets = 0;
    // The 7-byte minimum covers this byte only when there is no SPS. An 8-byte record with one SPS
    // of length 0 is used up here.
    if (!cursor.ReadU8(numOfPictureParameterSets)) {
        QUILLO_THROW(Exception, "avcC record ends before its PPS count");
    }
    ReadUnits(cursor, numOfPictureParameterSets, "PPS", record.pictureParameterSetNALUnit);
    return record;
}

void AppendAVCParameterSetLists(std::string& out, const AVCDecoderConfigurationRecord& record) {
    const NaluList& spsList = record.sequenceParameterSetNALUnit;
    const NaluList& ppsList = record.pictureParameterSetNALUnit;
    if (spsList.size() > kMaxAvcRecordSpsCount || ppsList.size() > kMaxAvcRecordPpsCount) {
        QUILLO_THROW(Exception, "avcC record holds at most 31 SPS and 255 PPS, not " +
                                    std::to_string(spsList.size()) + " SPS and " +
                                    std::to_string(ppsList.size()) + " PPS");
    }
    // The three reserved bits are set above the 5-bit count, so two SPS give 0xE2. The limit
    // checked above matters: 32 would vanish into those bits and read back as 0.
    AppendByte(out, 0xE0 | static_cast<unsigned int>(spsList.size()));
    for (const auto& sps : spsList) {
        AppendUnit(out, sps, "SPS");
    }
    AppendByte(out, static_cast<unsigned int>(ppsList.size()));
    for (const auto& pps : ppsList) {
        AppendUnit(out, pps, "PPS");
    }
}

std::string WriteAVCDecoderConfigurationRecord(const AVCDecoderConfigurationRecord& record) {
    std::string out;
    AppendByte(out, record.configurationVersion);
    AppendByte(out, record.AVCProfileIndication);
    AppendByte(out, record.profile_compatibility);
    AppendByte(out, record.AVCLevelIndication);
    AppendByte(out, 0xFCu | (record.lengthSizeMinusOne & 3u));
    AppendAVCParameterSetLists(out, record);
    return out;
}

}  // namespace Quillo::Proc::CodecParsers
