// H.264 toolkit: the avcC configuration record and H.264 extradata conversion. The toolkit's one
// header: it also offers the parameter sets and slice headers, the NAL dump and the
// presentation-timestamp restorer, whose declarations live in the headers included below.
#pragma once

#include <cstddef>
#include <utility>

#include <boost/intrusive_ptr.hpp>

#include "Host/Blob.h"
#include "Host/Media.h"
#include "Proc/CodecParsers/CodecParsersExport.h"
#include "Proc/CodecParsers/H264NaluDump.h"
#include "Proc/CodecParsers/H264PTSRestorer.h"
#include "Proc/CodecParsers/H264ParameterSets.h"
#include "Proc/CodecParsers/H264_HEVC_Common.h"

namespace Quillo::Proc::CodecParsers {

// H.264 nal_unit_type values (first byte AND 0x1F), ITU-T H.264 Table 7-1.
enum NALUTypes : int {
    NALU_TYPE_UNSPECIFIED = 0,
    NALU_TYPE_SLICE = 1,
    NALU_TYPE_DPA = 2,
    NALU_TYPE_DPB = 3,
    NALU_TYPE_DPC = 4,
    NALU_TYPE_IDR = 5,
    NALU_TYPE_SEI = 6,
    NALU_TYPE_SPS = 7,
    NALU_TYPE_PPS = 8,
    NALU_TYPE_AUD = 9,
};

QUILLO_CODECPARSERS_API bool IsAvcCHeader(const unsigned char* data, std::size_t size);
QUILLO_CODECPARSERS_API std::size_t GetAvccNALULengthSize(const unsigned char* data, std::size_t size);
// Appends the record's SPS and then PPS units. A count or length that points past the record's
// last byte is refused with Quillo::Exception.
QUILLO_CODECPARSERS_API void FindAvccHeaderNalus(const unsigned char* data, std::size_t size,
                                                 NaluList& nalus);
// Appends the units of extradata in either framing: an avcC record's (FindAvccHeaderNalus) or Annex B
// units. Extradata without a byte holds no units (rather than failing the framing test).
QUILLO_CODECPARSERS_API void FindH264ExtradataNalus(const unsigned char* data, std::size_t size,
                                                    NaluList& nalus);
// The first unit of that type with at least one byte behind its header, in an avcC record or Annex B
// data: the parameter set that the readers read. Throws Quillo::Exception "Can't find nalu of type "
// and the type's number when there is none.
QUILLO_CODECPARSERS_API NaluList::value_type FirstH264NaluWithPayload(const unsigned char* data,
                                                                      std::size_t size, NALUTypes type);
QUILLO_CODECPARSERS_API NaluList FilterNalusOfType(const NaluList& nalus, NALUTypes type);
QUILLO_CODECPARSERS_API boost::intrusive_ptr<const IBlob> H264_Extradata_Mp4toAnnexB(
    const boost::intrusive_ptr<const IBlob>& extradata);
// Writes no high-profile extension fields. More than 31 SPS, more than 255 PPS or a parameter set
// of 65536 bytes or more cannot be stored in a record and is refused with Quillo::Exception.
QUILLO_CODECPARSERS_API boost::intrusive_ptr<const IBlob> H264_Extradata_AnnexBtoMp4(
    const boost::intrusive_ptr<const IBlob>& extradata);
QUILLO_CODECPARSERS_API boost::intrusive_ptr<const IBlob> MergeH264Extradata(
    const boost::intrusive_ptr<const IBlob>& first, const boost::intrusive_ptr<const IBlob>& second);
QUILLO_CODECPARSERS_API boost::intrusive_ptr<IDataPacket> InsertH264Extradata(
    const boost::intrusive_ptr<IDataPacket>& packet, const boost::intrusive_ptr<const IBlob>& extradata);
QUILLO_CODECPARSERS_API boost::intrusive_ptr<IDataPacket> ReplaceH264ParameterSets(
    const boost::intrusive_ptr<IDataPacket>& packet, const unsigned char* extradata, std::size_t size);

}  // namespace Quillo::Proc::CodecParsers
