#include "App/Encode/HevcUnits.h"

#include "App/Heif/ByteWriter.h"
#include "Host/Blob.h"
#include "Proc/CodecParsers/HEVCCodecParser.h"
#include "Proc/CodecParsers/HEVCParameterSets.h"

namespace Tessellix::Encode {

namespace CodecParsers = Quillo::Proc::CodecParsers;

std::vector<uint8_t> VclUnitsLengthPrefixed(const uint8_t* annexB, std::size_t size) {
    CodecParsers::NaluList units;
    CodecParsers::FindAnnexBNalus(annexB, size, units);
    Heif::ByteWriter out;
    for (const auto& unit : units) {
        // A unit needs its two header bytes to have a type.
        if (unit.second >= 2 && CodecParsers::IsHevcVclNalu(unit)) {
            out.U32(static_cast<uint32_t>(unit.second));
            out.Bytes(unit.first, unit.second);
        }
    }
    return out.Data();
}

bool IsIdrPicture(const uint8_t* annexB, std::size_t size) {
    CodecParsers::NaluList units;
    CodecParsers::FindAnnexBNalus(annexB, size, units);
    bool sawSlice = false;
    for (const auto& unit : units) {
        if (unit.second >= 2 && CodecParsers::IsHevcVclNalu(unit)) {
            const CodecParsers::HEVC_NALU_Types type = CodecParsers::GetHevcNaluType(unit.first, unit.second);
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
    return std::vector<uint8_t>(record->GetBytes(), record->GetBytes() + record->GetSize());
}

}  // namespace Tessellix::Encode
