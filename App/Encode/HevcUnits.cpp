/*
 * Reframes an encoder's Annex B output for storage in HEIF and tells whether a packet is an IDR
 * picture. VclUnitsLengthPrefixed and HvccFromAnnexB depend on one shared constant: the first
 * writes lengths of that size, the second records it for the reader, so neither may change alone.
 */
#include "App/Encode/HevcUnits.h"

#include "App/Heif/ByteWriter.h"
#include "App/Heif/HevcConfigurationRecord.h"
#include "Host/Blob.h"
#include "Proc/CodecParsers/HEVCCodecParser.h"
#include "Proc/CodecParsers/HEVCParameterSets.h"

namespace Tessellix::Encode {

namespace CodecParsers = Quillo::Proc::CodecParsers;

namespace {

// Bytes of the length before each unit in 'mdat'; the record says the same.
constexpr uint32_t kSampleLengthSize = 4;

}  // namespace

std::vector<uint8_t> VclUnitsLengthPrefixed(const uint8_t* annexB, std::size_t size) {
    CodecParsers::NaluList units;
    CodecParsers::FindAnnexBNalus(annexB, size, units);
    Heif::ByteWriter out;
    for (const auto& unit : units) {
        // A unit needs its two header bytes to have a type.
        if (unit.second >= 2 && CodecParsers::IsHevcVclNalu(unit)) {
            // A unit of 300 bytes becomes 00 00 01 2C followed by those 300 bytes.
            out.Unsigned(unit.second, kSampleLengthSize);
            out.Bytes(unit.first, unit.second);
        }
    }
    return out.Data();
}

bool IsIdrPicture(const uint8_t* annexB, std::size_t size) {
    CodecParsers::NaluList units;
    CodecParsers::FindAnnexBNalus(annexB, size, units);
    // Stays false for an empty packet or one with parameter sets alone, which therefore does not
    // count as an IDR picture.
    bool sawSlice = false;
    for (const auto& unit : units) {
        if (unit.second >= 2 && CodecParsers::IsHevcVclNalu(unit)) {
            const CodecParsers::HEVC_NALU_Types type = CodecParsers::GetHevcNaluType(unit.first, unit.second);
            // A single slice of another type, even a CRA one, rejects the whole packet.
            if (type != CodecParsers::IDR_W_RADL && type != CodecParsers::IDR_N_LP) {
                return false;
            }
            sawSlice = true;
        }
    }
    return sawSlice;
}

std::vector<uint8_t> HvccFromAnnexB(const uint8_t* annexB, std::size_t size) {
    const boost::intrusive_ptr<const Quillo::IBlob> record =
        CodecParsers::HEVC_Extradata_AnnexBtohvcC(Quillo::BlobFF::Create(annexB, size));
    Heif::HevcDecoderConfigurationRecord fields =
        Heif::ReadHevcDecoderConfigurationRecord(record->GetBytes(), record->GetSize());
    // The field holds the size minus one, so 4 is stored as 3, replacing whatever the converted
    // record said.
    fields.lengthSizeMinusOne = kSampleLengthSize - 1;
    return Heif::WriteHevcDecoderConfigurationRecord(fields);
}

}  // namespace Tessellix::Encode
