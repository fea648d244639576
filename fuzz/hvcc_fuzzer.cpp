// The hvcC decoder configuration record: recognition, the stray-zero repair, the length size,
// the unit arrays, the record's fields written and read again (a record written from what was read
// reads back the same), and the conversion to Annex B extradata with the parameter sets read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "App/Heif/HevcConfigurationRecord.h"
#include "Host/Blob.h"
#include "Proc/CodecParsers/HEVCCodecParser.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    namespace CP = Quillo::Proc::CodecParsers;
    using Tessellix::Fuzz::ExpectCleanFailure;

    ExpectCleanFailure([&] { CP::IsHvcCHeader(data, size); });
    ExpectCleanFailure([&] {
        namespace Heif = Tessellix::Heif;
        const std::vector<uint8_t> written =
            Heif::WriteHevcDecoderConfigurationRecord(Heif::ReadHevcDecoderConfigurationRecord(data, size));
        if (Heif::WriteHevcDecoderConfigurationRecord(Heif::ReadHevcDecoderConfigurationRecord(written)) !=
            written) {
            std::abort();  // the writer and the reader disagree about the layout
        }
    });
    ExpectCleanFailure([&] { CP::GetHvccNALULengthSize(data, size); });
    ExpectCleanFailure([&] {
        CP::NaluList units;
        CP::FindHvccHeaderNalus(data, size, units);
        for (const auto& unit : units) {
            CP::NaluToRbsp(unit.first, unit.second);
        }
    });
    ExpectCleanFailure([&] {
        std::vector<unsigned char> copy(data, data + size);
        CP::RecoverHvcCHeader(copy.data(), copy.size());
    });
    ExpectCleanFailure([&] {
        const boost::intrusive_ptr<const Quillo::IBlob> record = Quillo::BlobFF::Create(data, size);
        if (!record) {
            return;
        }
        const boost::intrusive_ptr<const Quillo::IBlob> annexB = CP::HEVC_Extradata_hvcCtoAnnexB(record);
        CP::HevcVpsInfo vps;
        ExpectCleanFailure([&] { CP::ParseHevcVps(annexB->GetBytes(), annexB->GetSize(), vps); });
        CP::HevcSpsInfo sps;
        ExpectCleanFailure([&] { CP::ParseHevcSps(annexB->GetBytes(), annexB->GetSize(), sps); });
        CP::HEVC_Extradata_AnnexBtohvcC(annexB);
    });
    return 0;
}
