/*
 * Tells HEVC NAL unit types and extradata framings apart, and turns hvcC records into Annex B
 * extradata that can go in front of key packets. IsHvcCHeader decides the framing, and both the
 * length size and the conversion follow its answer. A record passes through an optional repair,
 * then FindHvccHeaderNalus, whose units point into the bytes they were read from, then
 * NalusToAnnexB. InsertHEVCExtradata refuses hvcC, so conversion has to come before insertion.
 */
#include "Proc/CodecParsers/HEVCCodecParser.h"

#include <cstring>
#include <vector>

#include "Proc/CodecParsers/ByteCursor.h"
#include "Proc/CodecParsers/H264CodecParser.h"
#include "Proc/Errors/Exceptions.h"

namespace Quillo::Proc::CodecParsers {

namespace {

// Bit n set: nal_unit_type n is one of HEVC_NALU_Types (ITU-T H.265 Table 7-1).
constexpr uint64_t kRecognisedTypes = 0x1FF003F03FFull;
constexpr unsigned kLastRecognisedType = SUFFIX_SEI_NUT;

// ISO/IEC 14496-15 clause 8.3.3.1: the fixed part of the record up to numOfArrays.
constexpr std::size_t kHvccFixedSize = 23;
constexpr std::size_t kLengthSizeByte = 21;
constexpr std::size_t kArrayCountByte = 22;

bool IsAnnexB(const unsigned char* data, std::size_t size) {
    // Four bytes are required even for the three-byte start code, so 00 00 01 alone throws. The
    // check also keeps both comparisons inside the buffer.
    if (size < LongStartCode.size()) {
        QUILLO_THROW(Exception, "Not enougth data to determine h264 format type");
    }
    return std::memcmp(data, LongStartCode.data(), LongStartCode.size()) == 0 ||
           std::memcmp(data, ShortStartCode.data(), ShortStartCode.size()) == 0;
}

// Records written with a leading zero byte (00 01 ...) instead of configurationVersion 1.
bool IsRecoverableHvcCHeader(const unsigned char* data, std::size_t size) {
    if (IsAnnexB(data, size) || data[0] == 1) {
        return false;
    }
    // The first non-zero byte decides: 00 01 is a recoverable record, 00 02 is not. Start codes
    // would also pass this test, so they are ruled out above.
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != 0) {
            return data[i] == 1;
        }
    }
    return true;
}

}  // namespace

HEVC_NALU_Types GetHevcNaluType(const unsigned char* nalu, std::size_t size) {
    if (nalu == nullptr || size < 2) {
        return NALU_UNKNOWN;
    }
    const unsigned type = HevcNalUnitType(nalu[0]);
    // A first header byte of 0x42 gives type 33, whose bit is set, so SPS_NUT is returned; type 10
    // falls in a gap of the mask and becomes NALU_UNKNOWN.
    if (type <= kLastRecognisedType && ((kRecognisedTypes >> type) & 1) != 0) {
        return static_cast<HEVC_NALU_Types>(type);
    }
    return NALU_UNKNOWN;
}

bool IsHevcVclNalu(const NaluList::value_type& unit) {
    // The slice types lie below 32 and NALU_UNKNOWN is 64, so short or unrecognised units give
    // false.
    return GetHevcNaluType(unit.first, unit.second) < VPS_NUT;
}

bool IsHvcCHeader(const unsigned char* data, std::size_t size) {
    if (size == 0) {
        QUILLO_THROW(Exception, "Not enougth data to determine HEVC header type");
    }
    // The test for 01 comes first because IsRecoverableHvcCHeader throws for fewer than four
    // bytes.
    return data[0] == 1 || IsRecoverableHvcCHeader(data, size);
}

bool RecoverHvcCHeader(unsigned char* data, std::size_t size) {
    if (data == nullptr) {
        return false;
    }
    if (!IsRecoverableHvcCHeader(data, size)) {
        return true;
    }
    if (size < 3) {
        return false;
    }
    const unsigned char second = data[1];
    const unsigned char third = data[2];
    // Only the first two bytes change: 00 01 0A 0B becomes 01 0A 0A 0B. The size and the offsets
    // from byte 2 on stay as they were.
    data[0] = second;
    data[1] = third;
    return true;
}

std::size_t GetHvccNALULengthSize(const unsigned char* data, std::size_t size) {
    if (!IsHvcCHeader(data, size)) {
        return 0;
    }
    if (size < kHvccFixedSize) {
        QUILLO_THROW(Exception, "Not enougth data to determine HEVC NALU length size");
    }
    // The low two bits hold the length size minus one, so 0xFF gives 3 + 1 = 4. RecoverHvcCHeader
    // leaves this byte alone, so the answer is the same before and after a repair.
    return (data[kLengthSizeByte] & 0x03) + 1;
}

void FindHvccHeaderNalus(const unsigned char* data, std::size_t size, NaluList& nalus) {
    if (size < kHvccFixedSize) {
        QUILLO_THROW(Exception, "hvcC header is too small");
    }
    if (data[0] != 1) {
        QUILLO_THROW(Exception, "Unknown hvcC version");
    }
    const std::size_t arrayCount = data[kArrayCountByte];
    ByteCursor record(data, size);
    record.Skip(kHvccFixedSize);
    for (std::size_t array = 0; array < arrayCount; ++array) {
        // array_completeness, reserved, NAL_unit_type; then numNalus.
        uint16_t unitCount = 0;
        if (!record.Skip(1) || !record.ReadU16(unitCount)) {
            QUILLO_THROW(Exception, "hvcC header has wrong structure");
        }
        for (std::size_t unit = 0; unit < unitCount; ++unit) {
            uint16_t length = 0;
            const unsigned char* bytes = nullptr;
            if (!record.ReadU16(length) || !record.ReadBytes(length, bytes)) {
                QUILLO_THROW(Exception, "hvcC header has wrong structure");
            }
            // The pair points into data, which must outlive the list. Units appended before a
            // later throw stay in nalus.
            nalus.emplace_back(bytes, length);
        }
    }
}

boost::intrusive_ptr<const IBlob> HEVC_Extradata_hvcCtoAnnexB(
    const boost::intrusive_ptr<const IBlob>& extradata) {
    if (!extradata) {
        QUILLO_THROW(Exception, "Can't convert null HEVC extradata");
    }
    const unsigned char* data = extradata->GetBytes();
    const std::size_t size = extradata->GetSize();
    if (!IsHvcCHeader(data, size)) {
        return extradata;
    }
    // The caller's blob is never repaired; a damaged record is read from a private copy.
    std::vector<unsigned char> repaired;
    if (IsRecoverableHvcCHeader(data, size)) {
        repaired.assign(data, data + size);
        if (repaired.size() < 3 || !RecoverHvcCHeader(repaired.data(), repaired.size())) {
            QUILLO_THROW(Exception, "Can't recover hvcc header");
        }
        // The size still holds, as the repair keeps the length. The units found below point into
        // this copy, so it has to live until NalusToAnnexB has copied them.
        data = repaired.data();
    }
    NaluList nalus;
    FindHvccHeaderNalus(data, size, nalus);
    return NalusToAnnexB(nalus);
}

boost::intrusive_ptr<IDataPacket> InsertHEVCExtradata(const boost::intrusive_ptr<IDataPacket>& packet,
                                                      const boost::intrusive_ptr<const IBlob>& extradata) {
    if (!extradata || !packet || !packet->IsKeyFrame()) {
        return packet;
    }
    if (IsHvcCHeader(extradata->GetBytes(), extradata->GetSize())) {
        QUILLO_THROW(Exception, "Trying to insert hvcC extradata into annexB packet");
    }
    const auto payload = GetPacketPayload(*packet);
    NaluList nalus;
    FindAnnexBNalus(payload.first, payload.second, nalus);
    for (const auto& unit : nalus) {
        const HEVC_NALU_Types type = GetHevcNaluType(unit.first, unit.second);
        // A single VPS, SPS or PPS is enough to return the packet unchanged.
        if (type == VPS_NUT || type == SPS_NUT || type == PPS_NUT) {
            return packet;
        }
    }
    return CreatePacketWithPrefix(*packet, *extradata, payload.first, payload.second);
}

}  // namespace Quillo::Proc::CodecParsers
