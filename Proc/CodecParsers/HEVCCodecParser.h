// HEVC toolkit: NAL unit types, the hvcC configuration record, parameter sets.
#pragma once

#include <cstddef>
#include <cstdint>

#include <boost/intrusive_ptr.hpp>

#include "Host/Blob.h"
#include "Host/Media.h"
#include "Proc/CodecParsers/CodecParsersExport.h"
#include "Proc/CodecParsers/H264_HEVC_Common.h"
#include "Proc/CodecParsers/HEVCParameterSets.h"

namespace Quillo::Proc::CodecParsers {

// HEVC nal_unit_type values that the toolkit recognises (ITU-T H.265 Table 7-1).
// clang-format off
enum HEVC_NALU_Types : int {
    TRAIL_N = 0, TRAIL_R = 1, TSA_N = 2, TSA_R = 3, STSA_N = 4, STSA_R = 5,
    RADL_N = 6, RADL_R = 7, RASL_N = 8, RASL_R = 9,
    BLA_W_LP = 16, BLA_W_RADL = 17, BLA_N_LP = 18, IDR_W_RADL = 19, IDR_N_LP = 20, CRA_NUT = 21,
    VPS_NUT = 32, SPS_NUT = 33, PPS_NUT = 34, AUD_NUT = 35, EOS_NUT = 36, EOB_NUT = 37, FD_NUT = 38,
    PREFIX_SEI_NUT = 39, SUFFIX_SEI_NUT = 40,
    NALU_UNKNOWN = 64,
};
// clang-format on

// NALU_UNKNOWN for reserved and unspecified types and for units shorter than the 2-byte header.
QUILLO_CODECPARSERS_API HEVC_NALU_Types GetHevcNaluType(const unsigned char* nalu, std::size_t size);
// True for the sixteen recognised slice types.
QUILLO_CODECPARSERS_API bool IsHevcVclNalu(const NaluList::value_type& unit);
// True for data that begins with configurationVersion 1, or with zero bytes and then 01 (records
// written with a stray leading zero) but not with a start code. Throws Quillo::Exception for empty
// data, and for 1 to 3 bytes that do not begin with 01.
QUILLO_CODECPARSERS_API bool IsHvcCHeader(const unsigned char* data, std::size_t size);
// Moves a record that begins 00 01 back to configurationVersion 1, in place. False only for null
// data or a recoverable record too short to repair.
QUILLO_CODECPARSERS_API bool RecoverHvcCHeader(unsigned char* data, std::size_t size);
// The length size (1 to 4) of the packets, 0 when the extradata is Annex B.
QUILLO_CODECPARSERS_API std::size_t GetHvccNALULengthSize(const unsigned char* data, std::size_t size);
// Appends the record's units in record order. Every count and length is checked against the bytes
// that are left; a record that would be read past its end fails with Quillo::Exception.
QUILLO_CODECPARSERS_API void FindHvccHeaderNalus(const unsigned char* data, std::size_t size,
                                                 NaluList& nalus);
// Annex B extradata (each unit behind 00 00 00 01) for an hvcC record; other extradata is returned
// as it is. The caller's blob is never changed, and null extradata is refused.
QUILLO_CODECPARSERS_API boost::intrusive_ptr<const IBlob> HEVC_Extradata_hvcCtoAnnexB(
    const boost::intrusive_ptr<const IBlob>& extradata);
// Puts Annex B extradata in front of a key packet that carries no VPS, SPS or PPS; otherwise the
// packet itself comes back. hvcC extradata is refused.
QUILLO_CODECPARSERS_API boost::intrusive_ptr<IDataPacket> InsertHEVCExtradata(
    const boost::intrusive_ptr<IDataPacket>& packet, const boost::intrusive_ptr<const IBlob>& extradata);

}  // namespace Quillo::Proc::CodecParsers
