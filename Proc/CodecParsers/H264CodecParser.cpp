/*
 * Tells avcC extradata from Annex B by its first byte and converts, merges or applies it to
 * packets. Both framings are first broken into a NaluList of views, which the filters and lookups
 * work on, and the output is then assembled in a string or packet of its own. The views borrow
 * from the extradata or the packet payload, so those must stay alive until the bytes are copied.
 * Input that needs no change is handed back as the same blob or packet.
 */
#include "Proc/CodecParsers/H264CodecParser.h"

#include <cstring>
#include <string>

#include "Proc/CodecParsers/AvcConfigurationRecord.h"
#include "Proc/CodecParsers/BlobCopy.h"
#include "Proc/Errors/Exceptions.h"

namespace Quillo::Proc::CodecParsers {

namespace {

// Reads the header byte, so the unit must not be empty; the callers here test the size first.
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

// The units in a list carry no framing of their own, so each gets the long start code, whatever
// preceded it in the source.
void AppendAnnexBUnit(std::string& out, const NaluList::value_type& unit) {
    AppendBytes(out, LongStartCode.data(), LongStartCode.size());
    AppendBytes(out, unit.first, unit.second);
}

// The result of converting extradata that holds nothing: the same empty blob, or a new one for none.
boost::intrusive_ptr<const IBlob> EmptyExtradata(const boost::intrusive_ptr<const IBlob>& extradata) {
    return extradata ? extradata : CopyToBlob(std::string());
}

// The first unit of `type` in an avcC record or Annex B data. A unit of the header byte alone is
// passed over: a parameter set needs bytes behind its header to be read. (The HEVC lookup differs:
// Annex B only, and any unit whose two-byte header is whole.)
std::pair<const unsigned char*, std::size_t> GetFirstNaluOfType(const unsigned char* data, std::size_t size,
                                                                NALUTypes type) {
    NaluList nalus;
    // The whole input is split before the search, so a damaged avcC record throws even when the
    // wanted unit lies ahead of the damage. Empty input leaves the list empty and ends in the
    // exception below.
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
    // An avcC record opens with its version, 1, while Annex B data opens with the zero byte of a
    // start code, so one byte is enough to tell them apart.
    return data[0] == 1;
}

// A result of 0 means Annex B, where samples have no length prefix. For an avcC record only the
// first five bytes are needed, and a fifth byte of 0xFF gives 4.
std::size_t GetAvccNALULengthSize(const unsigned char* data, std::size_t size) {
    if (!IsAvcCHeader(data, size)) {
        return 0;
    }
    AVCDecoderConfigurationRecord record;
    if (!ReadAVCConfigurationFields(data, size, record)) {
        QUILLO_THROW(Exception, "Not enougth data to determine h264 NALU length size");
    }
    return record.LengthSize();
}

void FindAvccHeaderNalus(const unsigned char* data, std::size_t size, NaluList& nalus) {
    // Parsed completely before the caller's list is touched, so a refused record adds nothing to
    // it. The units point into `data`, not into this local record, and stay valid after it is
    // gone.
    const AVCDecoderConfigurationRecord record = ReadAVCDecoderConfigurationRecord(data, size);
    nalus.insert(nalus.end(), record.sequenceParameterSetNALUnit.begin(),
                 record.sequenceParameterSetNALUnit.end());
    nalus.insert(nalus.end(), record.pictureParameterSetNALUnit.begin(),
                 record.pictureParameterSetNALUnit.end());
}

NaluList::value_type FirstH264NaluWithPayload(const unsigned char* data, std::size_t size, NALUTypes type) {
    return GetFirstNaluOfType(data, size, type);
}

void FindH264ExtradataNalus(const unsigned char* data, std::size_t size, NaluList& nalus) {
    // Has to come before the framing test, which throws on empty data.
    if (data == nullptr || size == 0) {
        return;
    }
    if (IsAvcCHeader(data, size)) {
        FindAvccHeaderNalus(data, size, nalus);
    } else {
        FindAnnexBNalus(data, size, nalus);
    }
}

// Keeps the order and drops empty units, which have no header byte to give a type. The result
// holds views of the same bytes as the input list.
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
    // Anything that does not start as an avcC record is taken to be Annex B already.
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
    // One of each is required, and the first SPS also supplies the record's profile and level
    // below.
    if (spsList.empty() || ppsList.empty()) {
        QUILLO_THROW(Exception, "No sps or pps found!");
    }
    // Bytes 1 to 3 behind the header byte are read below. An SPS starting 67 64 00 1F gives
    // profile 100, compatibility 0 and level 31.
    if (spsList.front().second < 4) {
        QUILLO_THROW(Exception, "At least 4 bytes requires from first sps to form the avcc header");
    }
    if (spsList.size() > kMaxAvcRecordSpsCount || ppsList.size() > kMaxAvcRecordPpsCount) {
        QUILLO_THROW(Exception, "avcC record holds at most 31 SPS and 255 PPS, the extradata has " +
                                    std::to_string(spsList.size()) + " SPS and " +
                                    std::to_string(ppsList.size()) + " PPS");
    }
    // The version and lengthSizeMinusOne keep their defaults, 1 and 3, so the record announces
    // samples with 4-byte lengths.
    AVCDecoderConfigurationRecord record;
    record.AVCProfileIndication = spsList.front().first[1];
    record.profile_compatibility = spsList.front().first[2];
    record.AVCLevelIndication = spsList.front().first[3];
    record.sequenceParameterSetNALUnit = spsList;
    record.pictureParameterSetNALUnit = ppsList;
    return CopyToBlob(WriteAVCDecoderConfigurationRecord(record));
}

// The first extradata decides the framing of the result: an avcC record if it is one, otherwise
// Annex B, even when the first is empty and the second is an avcC record.
boost::intrusive_ptr<const IBlob> MergeH264Extradata(const boost::intrusive_ptr<const IBlob>& first,
                                                     const boost::intrusive_ptr<const IBlob>& second) {
    const auto [firstBytes, firstSize] = BlobView(first);
    const auto [secondBytes, secondSize] = BlobView(second);
    std::string merged;
    if (firstSize != 0 && IsAvcCHeader(firstBytes, firstSize)) {
        // The five bytes copied next and the two count bytes must be there.
        if (firstSize < 7) {
            QUILLO_THROW(Exception, "avcC header is too small");
        }
        // The first record's fixed fields as it stored them, reserved bits included.
        AppendBytes(merged, firstBytes, 5);
        // Only the first SPS and first PPS of each side are carried over, and an equal pair is
        // stored twice, so both counts are 2. The second side may be in either framing, but it
        // must hold both kinds or the lookup throws.
        AVCDecoderConfigurationRecord record;
        record.sequenceParameterSetNALUnit = {GetFirstNaluOfType(firstBytes, firstSize, NALU_TYPE_SPS),
                                              GetFirstNaluOfType(secondBytes, secondSize, NALU_TYPE_SPS)};
        record.pictureParameterSetNALUnit = {GetFirstNaluOfType(firstBytes, firstSize, NALU_TYPE_PPS),
                                             GetFirstNaluOfType(secondBytes, secondSize, NALU_TYPE_PPS)};
        AppendAVCParameterSetLists(merged, record);
    } else {
        AppendBytes(merged, firstBytes, firstSize);
        if (secondSize != 0 && IsAvcCHeader(secondBytes, secondSize)) {
            NaluList nalus;
            FindAvccHeaderNalus(secondBytes, secondSize, nalus);
            // The record's units are reframed with start codes so that they can follow the first
            // side's Annex B bytes.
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
    // Only Annex B extradata can be put in front of the payload as it stands, since the payload is
    // read as Annex B too.
    if (size == 0 || IsAvcCHeader(data, size)) {
        return packet;
    }
    if (!packet || !packet->IsKeyFrame()) {
        return packet;
    }
    const auto payload = GetPacketPayload(*packet);
    NaluList nalus;
    FindAnnexBNalus(payload.first, payload.second, nalus);
    // A single SPS or PPS in the payload is enough to leave the packet as it is; the extradata is
    // not compared with it.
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

    // The extradata's parameter sets go first, since the slices refer to them, then the payload's
    // other units in their old order. With a payload of SPS, PPS, SEI, IDR, the result is the new
    // SPS and PPS, then SEI and IDR. Other units of the extradata are not taken over.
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
    // The new packet is created with its final size, so the units are joined here first and copied
    // in one go.
    std::string bytes;
    for (const auto& unit : kept) {
        AppendAnnexBUnit(bytes, unit);
    }
    return CreatePacketLike(*packet, bytes.size(),
                            [&](unsigned char* out) { std::memcpy(out, bytes.data(), bytes.size()); });
}

}  // namespace Quillo::Proc::CodecParsers
