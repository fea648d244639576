// The avcC record read into its fields and written back from them: a crafted record field by field,
// the masks of the count bytes and every truncation refused (real streams' records: in
// H264CodecParser_test).
#include "Proc/CodecParsers/AvcConfigurationRecord.h"

#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tests/Proc/CodecParsers/H264TestSupport.h"
#include "tests/Support/TestData.h"

namespace Quillo::Proc::CodecParsers {
namespace {

using namespace Tessellix::Test;

// Takes one 30-byte record through reader and writer, then cuts it short or overfills its fields
// to provoke the errors. The reader returns pointer and length pairs into the caller's bytes, so
// the record's memory must outlive the fields read from it. The writer goes the other way and
// builds a new byte string from such pairs. ReadAVCConfigurationFields handles just the fixed
// start and reports failure by its return value, while the full reader and the writer throw.
const Bytes kSps = {0x67, 0x64, 0x00, 0x28, 0xAC, 0xD9, 0x40, 0x78};
const Bytes kSecondSps = {0x67, 0x64, 0x00, 0x28, 0xAD};
const Bytes kPps = {0x68, 0xEB, 0xE3, 0xCB};
// High profile, 2-byte lengths; reserved bits above both counts set as written.
const Bytes kRecord = Concat({{0x01, 0x64, 0x00, 0x28, 0xFD, 0xE2, 0x00, 0x08},
                              kSps,
                              {0x00, 0x05},
                              kSecondSps,
                              {0x01, 0x00, 0x04},
                              kPps});

// Copies a unit out of its pointer and length, so that it can be compared by content with the
// parameter sets above.
Bytes Unit(const NaluList::value_type& unit) {
    return Bytes(unit.first, unit.first + unit.second);
}

// Turns the writer's string into Bytes, so that the comparison with the original record is made
// byte by byte.
Bytes Written(const AVCDecoderConfigurationRecord& record) {
    const std::string bytes = WriteAVCDecoderConfigurationRecord(record);
    return Bytes(bytes.begin(), bytes.end());
}

// The masks matter here: 0xFD keeps its low two bits, giving 1 and thus 2-byte lengths, and 0xE2
// keeps its low five, giving 2 SPS. Without the masks the reader would look for 226 of them.
TEST(AvcConfigurationRecord, CraftedRecordGivesEachField) {
    const AVCDecoderConfigurationRecord record =
        ReadAVCDecoderConfigurationRecord(kRecord.data(), kRecord.size());
    EXPECT_EQ(record.configurationVersion, 1);
    EXPECT_EQ(record.AVCProfileIndication, 100);
    EXPECT_EQ(record.profile_compatibility, 0);
    EXPECT_EQ(record.AVCLevelIndication, 40);
    EXPECT_EQ(record.lengthSizeMinusOne, 1);
    EXPECT_EQ(record.LengthSize(), 2u);
    ASSERT_EQ(record.sequenceParameterSetNALUnit.size(), 2u);
    EXPECT_EQ(Unit(record.sequenceParameterSetNALUnit[0]), kSps);
    EXPECT_EQ(Unit(record.sequenceParameterSetNALUnit[1]), kSecondSps);
    ASSERT_EQ(record.pictureParameterSetNALUnit.size(), 1u);
    EXPECT_EQ(Unit(record.pictureParameterSetNALUnit[0]), kPps);
    // The units point into the record rather than into copies.
    EXPECT_EQ(record.pictureParameterSetNALUnit[0].first, kRecord.data() + kRecord.size() - kPps.size());

    // The round trip is exact only because the reserved bits in kRecord are ones, as the writer
    // sets them; the fields themselves do not keep those bits.
    EXPECT_EQ(Written(record), kRecord);
}

// The fifth byte holds the length size, so four bytes are one too few. The SPS count is not needed
// for this part, which is why it succeeds where the full reader would still refuse.
TEST(AvcConfigurationRecord, FixedFieldsNeedFiveBytes) {
    AVCDecoderConfigurationRecord record;
    EXPECT_FALSE(ReadAVCConfigurationFields(kRecord.data(), 4, record));
    ASSERT_TRUE(ReadAVCConfigurationFields(kRecord.data(), 5, record));
    EXPECT_EQ(record.AVCProfileIndication, 100);
    EXPECT_EQ(record.LengthSize(), 2u);
}

TEST(AvcConfigurationRecord, EveryTruncationIsRefusedNamingWhatIsMissing) {
    // The message of the shortest cut of each kind; every longer cut until the next row says the same
    // (with its own byte count where it gives one).
    const struct {
        std::size_t size;
        const char* message;
    } cuts[] = {
        {0, "avcC header is too small"},
        {7, "avcC record ends before the length of SPS 1 of 2"},
        {8, "avcC record: SPS 1 of 2 claims 8 bytes but only 0 are left"},
        {16, "avcC record ends before the length of SPS 2 of 2"},
        {18, "avcC record: SPS 2 of 2 claims 5 bytes but only 0 are left"},
        {23, "avcC record ends before its PPS count"},
        {24, "avcC record ends before the length of PPS 1 of 1"},
        {26, "avcC record: PPS 1 of 1 claims 4 bytes but only 0 are left"},
    };
    for (std::size_t row = 0; row < std::size(cuts); ++row) {
        // A row covers the sizes up to the start of the next one, and the last row stops just
        // short of the complete record, which would be accepted.
        const std::size_t end = row + 1 < std::size(cuts) ? cuts[row + 1].size : kRecord.size();
        const std::string expected = cuts[row].message;
        // Drops the part that varies with the cut: after 10 bytes the first SPS has 2 bytes left
        // instead of 0, but the text before " but only" is the same. Messages without that phrase
        // are kept whole, because find then returns npos.
        const std::string stem = expected.substr(0, expected.find(" but only"));
        for (std::size_t size = cuts[row].size; size < end; ++size) {
            const std::string message =
                ThrownMessage([&] { ReadAVCDecoderConfigurationRecord(kRecord.data(), size); });
            EXPECT_EQ(message.substr(0, stem.size()), stem) << "first " << size << " bytes";
            // Only the shortest cut of a row has the byte count written in the table, so only
            // there can the whole message be compared.
            if (size == cuts[row].size) {
                EXPECT_EQ(message, expected);
            }
        }
    }
}

TEST(AvcConfigurationRecord, WriterRefusesWhatTheFieldsCannotHold) {
    AVCDecoderConfigurationRecord record;
    // The SPS count has five bits, so 31 is the most it can hold, and 32 would be stored as 0 once
    // masked.
    record.sequenceParameterSetNALUnit.assign(32, {kSps.data(), kSps.size()});
    EXPECT_EQ(ThrownMessage([&] { WriteAVCDecoderConfigurationRecord(record); }),
              "avcC record holds at most 31 SPS and 255 PPS, not 32 SPS and 0 PPS");
    // 0x10000 is one more than a 16-bit length can express and would be written as 0. The
    // assignment below also replaces the 32 entries, so the count check passes and the length
    // check is reached.
    const Bytes large(0x10000, 0x67);
    record.sequenceParameterSetNALUnit = {{large.data(), large.size()}};
    EXPECT_EQ(ThrownMessage([&] { WriteAVCDecoderConfigurationRecord(record); }),
              "avcC record: a SPS of 65536 bytes does not fit its 16-bit length field");
}

}  // namespace
}  // namespace Quillo::Proc::CodecParsers
