// The hvcC record read into its syntax elements: a crafted record field by field, every truncation
// of it refused, and the records of real files.
#include "App/Heif/HevcConfigurationRecord.h"

#include <string>

#include <gtest/gtest.h>

#include "App/Heif/HeifFile.h"
#include "App/Heif/HeifImage.h"
#include "tests/App/Heif/HeifTestFiles.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Test {
namespace {

using Heif::HevcDecoderConfigurationRecord;
using Heif::ReadHevcDecoderConfigurationRecord;

// MakeHvcC leaves most bytes zero, so the test sets the packed ones by hand. A nonzero coded width
// also makes it append one array holding one SPS, which the last checks look at.
TEST(HevcConfigurationRecord, CraftedRecordGivesEachField) {
    Bytes bytes = Detail::MakeHvcC(0x62, 64, 32);  // profile space 1, tier high, general_profile_idc 2
    bytes[12] = 93;                                // general_level_idc: level 3.1
    // The low two bits are the chroma format and the six above them are reserved and set, so the
    // byte is 0xfd and must read as 1.
    bytes[16] = 0xfc | 1;                          // 4:2:0
    // The depth is stored less 8 in the low three bits: 2 reads as 10 bits here, and 4 as 12 bits
    // in the next byte. Different values show a mix-up of luma and chroma.
    bytes[17] = 0xf8 | 2;                          // 10-bit luma
    bytes[18] = 0xf8 | 4;                          // 12-bit chroma
    // In bits this is 00 001 1 01. The last two hold the length size less one, so 1 gives
    // LengthSize() 2.
    bytes[21] = 0x0d;                              // constantFrameRate 0, 1 layer, nested, 2-byte lengths
    const HevcDecoderConfigurationRecord record = ReadHevcDecoderConfigurationRecord(bytes);
    EXPECT_EQ(record.configurationVersion, 1);
    EXPECT_EQ(record.general_profile_space, 1);
    EXPECT_EQ(record.general_tier_flag, 1);
    EXPECT_EQ(record.general_profile_idc, 2);
    EXPECT_EQ(record.general_level_idc, 93);
    EXPECT_EQ(record.chromaFormat, 1);
    EXPECT_EQ(record.BitDepthLuma(), 10u);
    EXPECT_EQ(record.BitDepthChroma(), 12u);
    EXPECT_EQ(record.numTemporalLayers, 1);
    EXPECT_EQ(record.temporalIdNested, 1);
    EXPECT_EQ(record.LengthSize(), 2u);
    // Format 4:2:0 has one luma and two chroma planes, hence 3.
    EXPECT_EQ(record.Channels(), 3u);
    ASSERT_EQ(record.arrays.size(), 1u);
    // MakeHvcC writes the array header as 0x80 | 33: the top bit is array_completeness and the low
    // six bits are the unit type, 33 for an SPS.
    EXPECT_TRUE(record.arrays[0].array_completeness);
    EXPECT_EQ(record.arrays[0].NAL_unit_type, 33);
    ASSERT_EQ(record.arrays[0].nalUnits.size(), 1u);
    // Units are kept without a start code or their length prefix, the same form MakeSps returns.
    EXPECT_EQ(record.arrays[0].nalUnits[0], Detail::MakeSps(64, 32));
}

TEST(HevcConfigurationRecord, EveryTruncationIsRefusedNamingTheBox) {
    const Bytes whole = Detail::MakeHvcC(1, 64, 32);
    // The cuts run from an empty record to one byte short of the whole, so they fall in the fixed
    // 23 bytes, in the array header, in the unit's length and inside the SPS itself.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        try {
            ReadHevcDecoderConfigurationRecord(whole.data(), size);
            // Reached only when nothing was thrown. The failure is not fatal, so the loop goes on
            // and reports each size that was read.
            ADD_FAILURE() << "a record cut to " << size << " bytes was read";
        } catch (const Heif::HeifError& error) {
            // A result of 0 from rfind with position 0 means the message starts with this text;
            // what follows it is left free.
            EXPECT_EQ(std::string(error.what()).rfind("'hvcC' box: truncated", 0), 0u) << error.what();
        }
    }
}

// The fields alone take a record whose arrays are cut, but not one cut before numOfArrays.
TEST(HevcConfigurationRecord, FieldsAloneNeedTheFirstTwentyThreeBytes) {
    const Bytes whole = Detail::MakeHvcC(2, 64, 32);
    // Byte 22 of this record says that one array follows, yet the 23 bytes end right there. The
    // fields reader must not go after that array, and returns an empty list.
    EXPECT_EQ(Heif::ReadHevcConfigurationFields(whole.data(), 23).general_profile_idc, 2);
    EXPECT_TRUE(Heif::ReadHevcConfigurationFields(whole.data(), 23).arrays.empty());
    EXPECT_THROW(Heif::ReadHevcConfigurationFields(whole.data(), 22), Heif::HeifError);
}

TEST(HevcConfigurationRecord, RecordsOfTheFiles) {
    struct Case {
        const char* file;
        unsigned bitDepth;
        std::size_t units;  // VPS, SPS, PPS and any SEI
    };
    for (const Case& test :
         {Case{"photo.heic", 8, 3}, Case{"slices_10bit.heic", 10, 3}, Case{"yuv420_12bit.heic", 12, 3},
          Case{"pug.heic", 8, 3}, Case{"Sony.HIF", 10, 3}}) {
        if (!HeifSampleThere(test.file)) {
            continue;
        }
        const Heif::HeifFile file(HeifSample(test.file));
        const HevcDecoderConfigurationRecord record =
            ReadHevcDecoderConfigurationRecord(Heif::DescribePrimaryImage(file).hvcC);
        EXPECT_EQ(record.BitDepthLuma(), test.bitDepth) << test.file;
        EXPECT_EQ(record.LengthSize(), 4u) << test.file;
        // Units are added up over the arrays, so the expected count does not depend on how a file
        // groups them.
        std::size_t units = 0;
        for (const auto& array : record.arrays) {
            units += array.nalUnits.size();
        }
        EXPECT_EQ(units, test.units) << test.file;
    }
}

// The values are nonzero, so a field that the writer or the reader drops does not pass as a
// default.
TEST(HevcConfigurationRecord, WrittenRecordReadsBackFieldByField) {
    HevcDecoderConfigurationRecord record;
    record.configurationVersion = 1;
    record.general_profile_space = 2;
    record.general_tier_flag = 1;
    record.general_profile_idc = 4;
    record.general_profile_compatibility_flags = 0x08000001u;
    // The field is 48 bits wide and this value has its top bit set, so keeping only 32 bits would
    // show.
    record.general_constraint_indicator_flags = 0x9fc800000002ull;
    record.general_level_idc = 153;
    // The value fills the 12 bits of the field: its top four bits share byte 13 with four reserved
    // ones, giving 0xfa, and byte 14 is 0xbc.
    record.min_spatial_segmentation_idc = 0xabc;
    record.parallelismType = 2;
    record.chromaFormat = 3;
    record.bitDepthLumaMinus8 = 4;
    record.bitDepthChromaMinus8 = 2;
    record.avgFrameRate = 0x1234;
    // This field and the next three share byte 21: 2, 5, 1 and 1 pack as 10 101 1 01, which is
    // 0xad.
    record.constantFrameRate = 2;
    record.numTemporalLayers = 5;
    record.temporalIdNested = 1;
    record.lengthSizeMinusOne = 1;
    // The two arrays differ in completeness, reserved bit, type and number of units. Their header
    // bytes come to 0xa0 and 0x61, and the second array needs a length for each of its two units.
    record.arrays = {{true, 0, 32, {{0x40, 0x01, 0x0c}}},
                     {false, 1, 33, {Detail::MakeSps(64, 32), {0x42, 0x01}}}};
    const std::vector<uint8_t> bytes = Heif::WriteHevcDecoderConfigurationRecord(record);
    const HevcDecoderConfigurationRecord read = ReadHevcDecoderConfigurationRecord(bytes);
    EXPECT_EQ(read.general_profile_space, 2);
    EXPECT_EQ(read.general_tier_flag, 1);
    EXPECT_EQ(read.general_profile_idc, 4);
    EXPECT_EQ(read.general_profile_compatibility_flags, 0x08000001u);
    EXPECT_EQ(read.general_constraint_indicator_flags, 0x9fc800000002ull);
    EXPECT_EQ(read.general_level_idc, 153);
    EXPECT_EQ(read.min_spatial_segmentation_idc, 0xabc);
    EXPECT_EQ(read.parallelismType, 2);
    EXPECT_EQ(read.chromaFormat, 3);
    EXPECT_EQ(read.bitDepthLumaMinus8, 4);
    EXPECT_EQ(read.bitDepthChromaMinus8, 2);
    EXPECT_EQ(read.avgFrameRate, 0x1234);
    EXPECT_EQ(read.constantFrameRate, 2);
    EXPECT_EQ(read.numTemporalLayers, 5);
    EXPECT_EQ(read.temporalIdNested, 1);
    EXPECT_EQ(read.lengthSizeMinusOne, 1);
    // The loop indexes both lists up to 2, so the size has to be certain first.
    ASSERT_EQ(read.arrays.size(), 2u);
    for (std::size_t a = 0; a < 2; ++a) {
        EXPECT_EQ(read.arrays[a].array_completeness, record.arrays[a].array_completeness);
        // The reserved bit of an array header is carried through as read; a record stored with it
        // set could not be written back unchanged otherwise.
        EXPECT_EQ(read.arrays[a].reserved, record.arrays[a].reserved);
        EXPECT_EQ(read.arrays[a].NAL_unit_type, record.arrays[a].NAL_unit_type);
        EXPECT_EQ(read.arrays[a].nalUnits, record.arrays[a].nalUnits);
    }
    // Reserved bits are written set: the byte holding lengthSizeMinusOne and the others.
    EXPECT_EQ(bytes[13] >> 4, 0xf);
    // Chroma format 3 under the six reserved ones gives 0xff.
    EXPECT_EQ(bytes[16], 0xfc | 3);
    // Writing what was read must give the same bytes, which also covers the parts not compared
    // above.
    EXPECT_EQ(Heif::WriteHevcDecoderConfigurationRecord(read), bytes);
}

// Every record the files store (those of every coded item, and the grid parts') is written again
// byte for byte: x265's as make_fixtures.sh puts them in, the project encoder's, and the real ones.
TEST(HevcConfigurationRecord, StoredRecordsAreWrittenAsStored) {
    // Each record goes with a label naming its file, and its item where it has one, so a mismatch
    // can be traced to its source.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> records;
    for (const char* name : {"photo.heic",
                             "slices_10bit.heic",
                             "yuv420_12bit.heic",
                             "yuv422_10bit.heic",
                             "yuv444.heic",
                             "gbr.heic",
                             "mono.heic",
                             "alpha_grid.heic",
                             "encoded_gbr_lossless.heic",
                             "large_grid.heic",
                             "gainmap_iso.heic",
                             "pug.heic",
                             "Sony.HIF",
                             "xiaomi.heic",
                             "grid_960x640.heic",
                             "200MP.heic",
                             "with-alpha-512x512.heic",
                             "zPug_3.heic",
                             "autumn_1440x960.heic",
                             "blue_alpha.heic",
                             "overlay_1000x680.heic",
                             "L_exif_xmp_iptc.heic",
                             "empty_icc.heic"}) {
        if (!HeifSampleThere(name)) {
            continue;
        }
        const Heif::HeifFile file(HeifSample(name));
        // All items are visited, not just the primary one, so a grid adds a record for each tile
        // that has one. Items without an 'hvcC' are passed over.
        for (const auto& [id, item] : file.Model().items) {
            if (item.properties.hvcC) {
                records.emplace_back(std::string(name) + " item " + std::to_string(id),
                                     *item.properties.hvcC);
            }
        }
    }
    // These files hold a bare record with no HEIF boxes around it, so their bytes go in as they
    // are.
    for (const char* name :
         {"grid/photo.hvcc", "grid/grid_2x2.hvcc", "grid/xiaomi.hvcc", "grid/grid_960x640.hvcc"}) {
        if (SampleAvailable(name)) {
            records.emplace_back(name, ReadBinaryFile(FindSample(name)));
        }
    }
    // Absent samples are skipped above, so without this check the loop below could pass with
    // little or nothing to compare.
    ASSERT_GT(records.size(), 14u);
    for (const auto& [name, stored] : records) {
        EXPECT_EQ(Heif::WriteHevcDecoderConfigurationRecord(ReadHevcDecoderConfigurationRecord(stored)),
                  stored)
            << name;
    }
}

}  // namespace
}  // namespace Tessellix::Test
