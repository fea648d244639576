// HEVC toolkit: NAL unit types, the hvcC configuration record, parameter sets.
#pragma once

#include <cstddef>
#include <cstdint>

#include <boost/intrusive_ptr.hpp>

#include "Host/Blob.h"
#include "Host/Media.h"
#include "Proc/CodecParsers/H264_HEVC_Common.h"

namespace Quillo::Core {
class DataBitInput;
class DataBitOutput;
}  // namespace Quillo::Core

namespace Quillo::Proc::CodecParsers {

// HEVC nal_unit_type values that the toolkit recognises (ITU-T H.265 Table 7-1).
enum HEVC_NALU_Types : int {
    TRAIL_N = 0, TRAIL_R = 1, TSA_N = 2, TSA_R = 3, STSA_N = 4, STSA_R = 5,
    RADL_N = 6, RADL_R = 7, RASL_N = 8, RASL_R = 9,
    BLA_W_LP = 16, BLA_W_RADL = 17, BLA_N_LP = 18, IDR_W_RADL = 19, IDR_N_LP = 20, CRA_NUT = 21,
    VPS_NUT = 32, SPS_NUT = 33, PPS_NUT = 34, AUD_NUT = 35, EOS_NUT = 36, EOB_NUT = 37, FD_NUT = 38,
    PREFIX_SEI_NUT = 39, SUFFIX_SEI_NUT = 40,
    NALU_UNKNOWN = 64,
};

HEVC_NALU_Types GetHevcNaluType(const unsigned char* nalu, std::size_t size);
bool IsHevcVclNalu(const NaluList::value_type& unit);
bool IsHvcCHeader(const unsigned char* data, std::size_t size);
bool RecoverHvcCHeader(unsigned char* data, std::size_t size);
std::size_t GetHvccNALULengthSize(const unsigned char* data, std::size_t size);
void FindHvccHeaderNalus(const unsigned char* data, std::size_t size, NaluList& nalus);
boost::intrusive_ptr<const IBlob> HEVC_Extradata_hvcCtoAnnexB(const boost::intrusive_ptr<const IBlob>& extradata);
boost::intrusive_ptr<IDataPacket> InsertHEVCExtradata(const boost::intrusive_ptr<IDataPacket>& packet,
                                                      const boost::intrusive_ptr<const IBlob>& extradata);

}  // namespace Quillo::Proc::CodecParsers
