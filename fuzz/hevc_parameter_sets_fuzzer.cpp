// HEVC VPS, SPS and PPS units as Annex B data: the readers of the VPS and SPS, and the building
// of an hvcC record from them (which reads both and writes every unit array). A PPS has no
// reader of its own; it travels through the record builder.
#include <cstddef>
#include <cstdint>

#include "Host/Blob.h"
#include "Proc/CodecParsers/HEVCCodecParser.h"
#include "Proc/CodecParsers/HEVCParameterSets.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    namespace CP = Quillo::Proc::CodecParsers;
    using Tessellix::Fuzz::ExpectCleanFailure;

    ExpectCleanFailure([&] {
        CP::HevcVpsInfo vps;
        CP::ParseHevcVps(data, size, vps);
    });
    ExpectCleanFailure([&] {
        CP::HevcSpsInfo sps;
        CP::ParseHevcSps(data, size, sps);
    });
    ExpectCleanFailure([&] {
        const boost::intrusive_ptr<const Quillo::IBlob> annexB = Quillo::BlobFF::Create(data, size);
        if (!annexB) {
            return;
        }
        const boost::intrusive_ptr<const Quillo::IBlob> record = CP::HEVC_Extradata_AnnexBtohvcC(annexB);
        // What was built must read back.
        CP::NaluList units;
        CP::FindHvccHeaderNalus(record->GetBytes(), record->GetSize(), units);
    });
    return 0;
}
