// The AVC decoder configuration record of an 'avcC' box (ISO/IEC 14496-15 5.3.3.1), read into fields
// named as the syntax names them and written back from them: the one place that knows its layout.
// Nothing after the last picture parameter set is read or written (no high-profile extension).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Proc/CodecParsers/CodecParsersExport.h"
#include "Proc/CodecParsers/H264_HEVC_Common.h"

namespace Quillo::Proc::CodecParsers {

struct AVCDecoderConfigurationRecord {
    uint8_t configurationVersion = 1;
    uint8_t AVCProfileIndication = 0;   // profile_idc of the SPS
    uint8_t profile_compatibility = 0;  // the constraint flags byte of the SPS
    uint8_t AVCLevelIndication = 0;     // level_idc of the SPS
    uint8_t lengthSizeMinusOne = 3;
    // The parameter sets in record order, each with its header byte, without its 16-bit length; a
    // record read keeps them in the caller's bytes.
    NaluList sequenceParameterSetNALUnit;
    NaluList pictureParameterSetNALUnit;

    // Bytes of the length before each NAL unit of the samples.
    std::size_t LengthSize() const { return lengthSizeMinusOne + 1u; }
};

// At most this many of each fit the record's count fields (5 and 8 bits), each below 65536 bytes.
constexpr std::size_t kMaxAvcRecordSpsCount = 31;
constexpr std::size_t kMaxAvcRecordPpsCount = 255;

// The fields before the parameter sets that every record has (the first five bytes); false when
// there are fewer bytes, so that the caller words the failure.
QUILLO_CODECPARSERS_API bool ReadAVCConfigurationFields(const unsigned char* data, std::size_t size,
                                                        AVCDecoderConfigurationRecord& record);

// The whole record. Throws Quillo::Exception: "avcC header is too small" below 7 bytes, "Unknown avcC
// version" for a configurationVersion other than 1, and a message naming the parameter set whose
// length or bytes run past the record.
QUILLO_CODECPARSERS_API AVCDecoderConfigurationRecord
ReadAVCDecoderConfigurationRecord(const unsigned char* data, std::size_t size);

// The record's bytes: the fixed fields with every reserved bit set, then both lists. Throws
// Quillo::Exception for more parameter sets than the counts hold or one that its length cannot.
QUILLO_CODECPARSERS_API std::string WriteAVCDecoderConfigurationRecord(
    const AVCDecoderConfigurationRecord& record);
// The lists alone (numOfSequenceParameterSets onwards), for a record whose first five bytes are
// carried over as another stored them.
QUILLO_CODECPARSERS_API void AppendAVCParameterSetLists(std::string& out,
                                                        const AVCDecoderConfigurationRecord& record);

}  // namespace Quillo::Proc::CodecParsers
