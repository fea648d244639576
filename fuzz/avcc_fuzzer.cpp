// The avcC decoder configuration record: recognition, the length size, the SPS and PPS lists, the
// record's fields written and read again (a record written from what was read reads back the same),
// the conversion to Annex B and back, merging, and the parameter-set id count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Host/Blob.h"
#include "Proc/CodecParsers/AvcConfigurationRecord.h"
#include "Proc/CodecParsers/H264CodecParser.h"
#include "Proc/CodecParsers/H264ParameterSets.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    namespace CP = Quillo::Proc::CodecParsers;
    using Tessellix::Fuzz::ExpectCleanFailure;

    ExpectCleanFailure([&] { CP::IsAvcCHeader(data, size); });
    ExpectCleanFailure([&] { CP::GetAvccNALULengthSize(data, size); });
    ExpectCleanFailure([&] {
        CP::NaluList units;
        CP::FindAvccHeaderNalus(data, size, units);
        CP::FilterNalusOfType(units, CP::NALU_TYPE_SPS);
    });
    ExpectCleanFailure([&] {
        const std::string written =
            CP::WriteAVCDecoderConfigurationRecord(CP::ReadAVCDecoderConfigurationRecord(data, size));
        const auto* bytes = reinterpret_cast<const unsigned char*>(written.data());
        if (CP::WriteAVCDecoderConfigurationRecord(
                CP::ReadAVCDecoderConfigurationRecord(bytes, written.size())) != written) {
            std::abort();  // the writer and the reader disagree about the layout
        }
    });
    ExpectCleanFailure([&] { CP::FirstH264NaluWithPayload(data, size, CP::NALU_TYPE_PPS); });
    const boost::intrusive_ptr<const Quillo::IBlob> record = Quillo::BlobFF::Create(data, size);
    if (!record) {
        return 0;
    }
    ExpectCleanFailure([&] { CP::GetParameterSetIdCount(record); });
    ExpectCleanFailure([&] {
        const boost::intrusive_ptr<const Quillo::IBlob> annexB = CP::H264_Extradata_Mp4toAnnexB(record);
        ExpectCleanFailure([&] { CP::H264_Extradata_AnnexBtoMp4(annexB); });
        ExpectCleanFailure([&] { CP::MergeH264Extradata(record, annexB); });
    });
    ExpectCleanFailure([&] { CP::H264_Extradata_AnnexBtoMp4(record); });
    return 0;
}
