#include "Proc/CodecParsers/H264CodecParser.h"

#include <cstring>
#include <string>

#include "Proc/CodecParsers/BlobCopy.h"
#include "Proc/CodecParsers/ByteCursor.h"
#include "Proc/Errors/Exceptions.h"

namespace Quillo::Proc::CodecParsers {

namespace {

// ISO/IEC 14496-15 clause 5.3.3.1: 5 bits of SPS count, 8 bits of PPS count, 16-bit lengths.
constexpr std::size_t kMaxRecordSpsCount = 31;
constexpr std::size_t kMaxRecordPpsCount = 255;
constexpr std::size_t kMaxRecordUnitSize = 0xFFFF;

int GetNaluType(const NaluList::value_type& unit) {
    return static_cast<int>(H264NalUnitType(unit.first[0]));
}

bool IsNonEmptyOfType(const NaluList::value_type& unit, int type) {
    return unit.second > 0 && GetNaluType(unit) == type;
}

bool IsParameterSet(const NaluList::value_type& unit) {
    return IsNonEmptyOfType(unit, NALU_TYPE_SPS) || IsNonEmptyOfType(unit, NALU_TYPE_PPS);
}

void AppendBytes(std::string& out, const unsigned char* bytes, std::size_t size) {
    out.append(reinterpret_cast<const char*>(bytes), size);
}

void AppendByte(std::string& out, unsigned int byte) {
    out.push_back(static_cast<char>(byte & 0xFF));
}

// A record entry: the unit's 16-bit big-endian length, then its bytes.
void AppendRecordUnit(std::string& out, const NaluList::value_type& unit, const char* kind) {
    if (unit.second > kMaxRecordUnitSize) {
        QUILLO_THROW(Exception, std::string("avcC record: a ") + kind + " of " + std::to_string(unit.second) +
                                    " bytes does not fit its 16-bit length field");
    }
    AppendByte(out, static_cast<unsigned int>(unit.second >> 8));
    AppendByte(out, static_cast<unsigned int>(unit.second));
    AppendBytes(out, unit.first, unit.second);
}

void AppendAnnexBUnit(std::string& out, const NaluList::value_type& unit) {
    AppendBytes(out, LongStartCode.data(), LongStartCode.size());
    AppendBytes(out, unit.first, unit.second);
}

// The result of converting extradata that holds nothing: the same empty blob, or a new one for none.
boost::intrusive_ptr<const IBlob> EmptyExtradata(const boost::intrusive_ptr<const IBlob>& extradata) {
    return extradata ? extradata : CopyToBlob(std::string());
}

// Reads `count` entries of 16-bit length plus unit from `position`, refusing any that would run
// past the record.
std::size_t ReadRecordUnits(const unsigned char* data, std::size_t size, std::size_t position,
                            std::size_t count, const char* kind, NaluList& nalus) {
    ByteCursor record(data, size);
    record.Skip(position);
    for (std::size_t index = 0; index < count; ++index) {
        uint16_t length = 0;
        if (!record.ReadU16(length)) {
            QUILLO_THROW(Exception, std::string("avcC record ends before the length of ") + kind + " " +
                                        std::to_string(index + 1) + " of " + std::to_string(count));
        }
        const unsigned char* unit = nullptr;
        if (!record.ReadBytes(length, unit)) {
            QUILLO_THROW(Exception, std::string("avcC record: ") + kind + " " + std::to_string(index + 1) +
                                        " of " + std::to_string(count) + " claims " + std::to_string(length) +
                                        " bytes but only " + std::to_string(record.Remaining()) +
                                        " are left");
        }
        nalus.emplace_back(unit, length);
    }
    return record.Position();
}

// The first unit of `type` in an avcC record or Annex B data. A unit of the header byte alone is
// passed over: a parameter set needs bytes behind its header to be read. (The HEVC lookup differs:
// Annex B only, and any unit whose two-byte header is whole.)
std::pair<const unsigned char*, std::size_t> GetFirstNaluOfType(const unsigned char* data, std::size_t size,
                                                                NALUTypes type) {
    NaluList nalus;
    FindH264ExtradataNalus(data, size, nalus);
    for (const auto& unit : nalus) {
        if (unit.second >= 2 && GetNaluType(unit) == type) {
            return unit;
        }
    }
    QUILLO_THROW(Exception, "Can't find nalu of type " + std::to_string(static_cast<int>(type)));
}

}  // namespace

bool IsAvcCHeader(const unsigned char* data, std::size_t size) {
    if (size == 0) {
        QUILLO_THROW(Exception, "Not enougth data to determine h264 header type");
    }
    return data[0] == 1;
}

std::size_t GetAvccNALULengthSize(const unsigned char* data, std::size_t size) {
    if (!IsAvcCHeader(data, size)) {
        return 0;
    }
    if (size < 5) {
        QUILLO_THROW(Exception, "Not enougth data to determine h264 NALU length size");
    }
    return static_cast<std::size_t>(data[4] & 3) + 1;
}

void FindAvccHeaderNalus(const unsigned char* data, std::size_t size, NaluList& nalus) {
    if (size < 7) {
        QUILLO_THROW(Exception, "avcC header is too small");
    }
    if (data[0] != 1) {
        QUILLO_THROW(Exception, "Unknown avcC version");
    }
    const std::size_t spsCount = data[5] & 0x1F;
    std::size_t position = ReadRecordUnits(data, size, 6, spsCount, "SPS", nalus);
    if (position >= size) {
        QUILLO_THROW(Exception, "avcC record ends before its PPS count");
    }
    const std::size_t ppsCount = data[position];
    ReadRecordUnits(data, size, position + 1, ppsCount, "PPS", nalus);
}

NaluList::value_type FirstH264NaluWithPayload(const unsigned char* data, std::size_t size, NALUTypes type) {
    return GetFirstNaluOfType(data, size, type);
}

void FindH264ExtradataNalus(const unsigned char* data, std::size_t size, NaluList& nalus) {
    if (data == nullptr || size == 0) {
        return;
    }
    if (IsAvcCHeader(data, size)) {
        FindAvccHeaderNalus(data, size, nalus);
    } else {
        FindAnnexBNalus(data, size, nalus);
    }
}

NaluList FilterNalusOfType(const NaluList& nalus, NALUTypes type) {
    NaluList filtered;
    for (const auto& unit : nalus) {
        if (IsNonEmptyOfType(unit, type)) {
            filtered.push_back(unit);
        }
    }
    return filtered;
}

boost::intrusive_ptr<const IBlob> H264_Extradata_Mp4toAnnexB(
    const boost::intrusive_ptr<const IBlob>& extradata) {
    const auto [data, size] = BlobView(extradata);
    if (size == 0) {
        return EmptyExtradata(extradata);
    }
    if (!IsAvcCHeader(data, size)) {
        return extradata;
    }
    NaluList nalus;
    FindAvccHeaderNalus(data, size, nalus);
    return NalusToAnnexB(nalus);
}

boost::intrusive_ptr<const IBlob> H264_Extradata_AnnexBtoMp4(
    const boost::intrusive_ptr<const IBlob>& extradata) {
    const auto [data, size] = BlobView(extradata);
    if (size == 0) {
        return EmptyExtradata(extradata);
    }
    if (IsAvcCHeader(data, size)) {
        return extradata;
    }
    NaluList nalus;
    FindAnnexBNalus(data, size, nalus);
    const NaluList spsList = FilterNalusOfType(nalus, NALU_TYPE_SPS);
    const NaluList ppsList = FilterNalusOfType(nalus, NALU_TYPE_PPS);
    if (spsList.empty() || ppsList.empty()) {
        QUILLO_THROW(Exception, "No sps or pps found!");
    }
    if (spsList.front().second < 4) {
        QUILLO_THROW(Exception, "At least 4 bytes requires from first sps to form the avcc header");
    }
    if (spsList.size() > kMaxRecordSpsCount || ppsList.size() > kMaxRecordPpsCount) {
        QUILLO_THROW(Exception, "avcC record holds at most 31 SPS and 255 PPS, the extradata has " +
                                    std::to_string(spsList.size()) + " SPS and " +
                                    std::to_string(ppsList.size()) + " PPS");
    }
    std::string record;
    AppendByte(record, 1);
    AppendBytes(record, spsList.front().first + 1, 3);
    AppendByte(record, 0xFF);
    AppendByte(record, 0xE0 | static_cast<unsigned int>(spsList.size()));
    for (const auto& sps : spsList) {
        AppendRecordUnit(record, sps, "SPS");
    }
    AppendByte(record, static_cast<unsigned int>(ppsList.size()));
    for (const auto& pps : ppsList) {
        AppendRecordUnit(record, pps, "PPS");
    }
    return CopyToBlob(record);
}

boost::intrusive_ptr<const IBlob> MergeH264Extradata(const boost::intrusive_ptr<const IBlob>& first,
                                                     const boost::intrusive_ptr<const IBlob>& second) {
    const auto [firstBytes, firstSize] = BlobView(first);
    const auto [secondBytes, secondSize] = BlobView(second);
    std::string merged;
    if (firstSize != 0 && IsAvcCHeader(firstBytes, firstSize)) {
        if (firstSize < 7) {
            QUILLO_THROW(Exception, "avcC header is too small");
        }
        AppendBytes(merged, firstBytes, 5);
        AppendByte(merged, 0xE2);
        AppendRecordUnit(merged, GetFirstNaluOfType(firstBytes, firstSize, NALU_TYPE_SPS), "SPS");
        AppendRecordUnit(merged, GetFirstNaluOfType(secondBytes, secondSize, NALU_TYPE_SPS), "SPS");
        AppendByte(merged, 0x02);
        AppendRecordUnit(merged, GetFirstNaluOfType(firstBytes, firstSize, NALU_TYPE_PPS), "PPS");
        AppendRecordUnit(merged, GetFirstNaluOfType(secondBytes, secondSize, NALU_TYPE_PPS), "PPS");
    } else {
        AppendBytes(merged, firstBytes, firstSize);
        if (secondSize != 0 && IsAvcCHeader(secondBytes, secondSize)) {
            NaluList nalus;
            FindAvccHeaderNalus(secondBytes, secondSize, nalus);
            for (const auto& unit : nalus) {
                AppendAnnexBUnit(merged, unit);
            }
        } else {
            AppendBytes(merged, secondBytes, secondSize);
        }
    }
    return CopyToBlob(merged);
}

boost::intrusive_ptr<IDataPacket> InsertH264Extradata(const boost::intrusive_ptr<IDataPacket>& packet,
                                                      const boost::intrusive_ptr<const IBlob>& extradata) {
    const auto [data, size] = BlobView(extradata);
    if (size == 0 || IsAvcCHeader(data, size)) {
        return packet;
    }
    if (!packet || !packet->IsKeyFrame()) {
        return packet;
    }
    const auto payload = GetPacketPayload(*packet);
    NaluList nalus;
    FindAnnexBNalus(payload.first, payload.second, nalus);
    for (const auto& unit : nalus) {
        if (IsParameterSet(unit)) {
            return packet;
        }
    }
    return CreatePacketWithPrefix(*packet, *extradata, payload.first, payload.second);
}

boost::intrusive_ptr<IDataPacket> ReplaceH264ParameterSets(const boost::intrusive_ptr<IDataPacket>& packet,
                                                           const unsigned char* extradata, std::size_t size) {
    // Without extradata there is nothing to put in place of the packet's own parameter sets.
    if (!packet || !packet->IsKeyFrame() || extradata == nullptr || size == 0) {
        return packet;
    }
    NaluList extradataUnits;
    FindH264ExtradataNalus(extradata, size, extradataUnits);
    const auto payload = GetPacketPayload(*packet);
    NaluList payloadUnits;
    FindAnnexBNalus(payload.first, payload.second, payloadUnits);

    NaluList kept;
    for (const auto& unit : extradataUnits) {
        if (IsParameterSet(unit)) {
            kept.push_back(unit);
        }
    }
    for (const auto& unit : payloadUnits) {
        if (unit.second > 0 && !IsParameterSet(unit)) {
            kept.push_back(unit);
        }
    }
    std::string bytes;
    for (const auto& unit : kept) {
        AppendAnnexBUnit(bytes, unit);
    }
    return CreatePacketLike(*packet, bytes.size(),
                            [&](unsigned char* out) { std::memcpy(out, bytes.data(), bytes.size()); });
}

}  // namespace Quillo::Proc::CodecParsers
