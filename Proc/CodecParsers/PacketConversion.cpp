// Conversion of whole packets between length-prefixed and Annex B framing.
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/packet.h>
}

#include "Host/FFmpegOwners.h"
#include "Host/Format.h"
#include "Proc/CodecParsers/H264CodecParser.h"
#include "Proc/CodecParsers/H264_HEVC_Common.h"
#include "Proc/CodecParsers/HEVCCodecParser.h"
#include "Proc/Errors/Exceptions.h"

namespace Quillo::Proc::CodecParsers {

namespace {

// Rewrites whole coded packets so that NAL units are marked by Annex B start codes or by
// big-endian lengths, and can put parameter sets in front. Mp4toAnnexB chooses between overwriting
// the prefixes inside the packet and building a new one. The paths that reframe into a new packet
// first find the units, then add up the exact output size, and then hand CreatePacketLike a
// callback that must fill just that many bytes. Sizing and filling walk the same unit list, so
// they have to change together.
constexpr std::size_t kMaxLengthSize = 4;

// A width outside 1 to 4 is a caller's mistake, hence a logic error rather than an Exception. The
// upper bound also keeps the 64-bit shift in AnnexBtoMp4 at 32 bits or fewer.
void CheckLengthSize(std::size_t lengthSize) {
    if (lengthSize == 0) {
        QUILLO_THROW_LOGIC(std::logic_error, "Invalid header size");
    }
    if (lengthSize > kMaxLengthSize) {
        QUILLO_THROW_LOGIC(std::logic_error, "Invalid header size " + std::to_string(lengthSize) +
                                                 ": length prefixes are 1 to 4 bytes wide");
    }
}

template <class P>
void CheckPacket(const boost::intrusive_ptr<P>& packet) {
    if (!packet) {
        QUILLO_THROW(Exception, "Can't convert the framing of a null packet");
    }
}

boost::intrusive_ptr<const IBlob> ExtradataToAnnexB(const boost::intrusive_ptr<const IBlob>& extradata,
                                                    const std::string& codecId) {
    if (!extradata) {
        QUILLO_THROW(Exception, "Can't insert the parameter sets of null extradata");
    }
    if (codecId == Conf::IFormatCodecVideo::CODEC_ID_H264) {
        return H264_Extradata_Mp4toAnnexB(extradata);
    }
    // Every codec id other than H.264 lands here, so callers must pass only H.264 or HEVC.
    return HEVC_Extradata_hvcCtoAnnexB(extradata);
}

// Returns the position after the copied bytes so that calls can be chained; the caller must have
// counted those bytes when it sized the buffer.
unsigned char* Append(unsigned char* out, const unsigned char* bytes, std::size_t size) {
    // memcpy must not be given a null pointer even for zero bytes, and GetPacketPayload returns
    // null for an empty payload.
    if (size != 0) {
        std::memcpy(out, bytes, size);
    }
    return out + size;
}

}  // namespace

// The pointer is borrowed from the packet's buffer and holds no reference, so the packet must
// outlive its use. It is writable although the packet is const, which Mp4toAnnexBInPlace relies
// on.
std::pair<unsigned char*, std::size_t> GetPacketPayload(const IDataPacket& packet) {
    const boost::intrusive_ptr<IBlob> blob = packet.GetBlob();
    const int payloadSize = packet.GetPayloadSize();
    const std::size_t blobSize = blob ? blob->GetSize() : 0;
    // The sign is tested before the cast, since -1 would become a huge size. A missing buffer
    // counts as 0 bytes, so a payload size of 10 without one throws, while a payload size of 0
    // passes.
    if (payloadSize < 0 || static_cast<std::size_t>(payloadSize) > blobSize) {
        QUILLO_THROW(Exception, "packet payload size " + std::to_string(payloadSize) +
                                    " does not fit its buffer of " + std::to_string(blobSize) + " bytes");
    }
    if (payloadSize == 0) {
        return {nullptr, 0};
    }
    return {blob->GetWritableBytes(), static_cast<std::size_t>(payloadSize)};
}

boost::intrusive_ptr<IDataPacket> CreatePacketLike(const IDataPacket& source, std::size_t payloadSize,
                                                   const std::function<void(unsigned char*)>& fill) {
    // A host packet need not sit on an FFmpeg packet; without one there are no properties (key
    // flag included) to carry over, and a packet without them would be wrong, so it is refused.
    const AVPacket* sourceProperties = source.GetAVPacket();
    if (sourceProperties == nullptr) {
        QUILLO_THROW(Exception, "Can't copy packet properties");
    }
    // This owner frees the new packet if `fill` or the property copy throws.
    AVPacketPtr created(CreatePacket(payloadSize));
    if (!created) {
        QUILLO_THROW(Exception, "Can't allocate new AVPacket");
    }
    fill(created->data);
    // Copies timestamps, flags and side data but not the payload, so the bytes just filled in
    // stay.
    if (av_packet_copy_props(created.get(), sourceProperties) != 0) {
        QUILLO_THROW(Exception, "Can't copy packet properties");
    }
    // release() gives the packet up to the host packet; the host's own times are passed separately
    // from the properties copied above.
    return DataPacketFF::Create(created.release(), MEDIA_TYPE_VIDEO, source.GetTime(),
                                source.GetSecondTimestamp(), source.GetDuration());
}

boost::intrusive_ptr<IDataPacket> CreatePacketWithPrefix(const IDataPacket& source, const IBlob& prefix,
                                                         const unsigned char* payload,
                                                         std::size_t payloadSize) {
    // A 30-byte prefix and a 100-byte payload make a packet of 130 bytes. The payload is copied as
    // it stands, so it must already have the framing that the prefix has.
    return CreatePacketLike(source, prefix.GetSize() + payloadSize, [&](unsigned char* out) {
        out = Append(out, prefix.GetBytes(), prefix.GetSize());
        Append(out, payload, payloadSize);
    });
}

template <class P>
boost::intrusive_ptr<P> Mp4toAnnexB(const boost::intrusive_ptr<P>& packet, std::size_t lengthSize,
                                    const boost::intrusive_ptr<const IBlob> extradata,
                                    const std::string& codecId) {
    CheckLengthSize(lengthSize);
    CheckPacket(packet);
    // A prefix of 3 or 4 bytes has room for a start code of the same width, so a packet that needs
    // no parameter sets is rewritten where it lies. Prefixes of 1 or 2 bytes are too narrow, and a
    // key frame grows by its parameter sets; both need a new packet.
    if (lengthSize > 2 && !packet->IsKeyFrame()) {
        return Mp4toAnnexBInPlace(packet, lengthSize);
    }
    return InsertAnnexBHeader(packet, lengthSize, extradata, codecId);
}

// Returns the same packet, not a copy: whoever else holds it sees the changed bytes, even where P
// is const.
template <class P>
boost::intrusive_ptr<P> Mp4toAnnexBInPlace(const boost::intrusive_ptr<P>& packet, std::size_t lengthSize) {
    CheckPacket(packet);
    const auto payload = GetPacketPayload(*packet);
    ReplaceNaluLengthPrefixes(payload.first, payload.second, lengthSize);
    return packet;
}

boost::intrusive_ptr<IDataPacket> InsertAnnexBHeader(const boost::intrusive_ptr<const IDataPacket> packet,
                                                     std::size_t lengthSize,
                                                     const boost::intrusive_ptr<const IBlob> extradata,
                                                     const std::string& codecId) {
    CheckLengthSize(lengthSize);
    CheckPacket(packet);
    // Done before the key flag is looked at, so null extradata throws for other packets too.
    const boost::intrusive_ptr<const IBlob> header = ExtradataToAnnexB(extradata, codecId);
    const auto payload = GetPacketPayload(*packet);
    NaluList nalus;
    FindMP4Nalus<const unsigned char>(payload.first, payload.second, nalus, lengthSize);

    // For a packet that is not a key frame the size 0 makes the first Append below copy nothing.
    const std::size_t headerSize = packet->IsKeyFrame() ? header->GetSize() : 0;
    std::size_t size = headerSize;
    // With a 4-byte start code, a 30-byte header and units of 100 and 20 bytes give 30 + 104 + 24
    // = 158.
    for (const auto& unit : nalus) {
        size += LongStartCode.size() + unit.second;
    }
    return CreatePacketLike(*packet, size, [&](unsigned char* out) {
        out = Append(out, header->GetBytes(), headerSize);
        for (const auto& unit : nalus) {
            out = Append(out, LongStartCode.data(), LongStartCode.size());
            out = Append(out, unit.first, unit.second);
        }
    });
}

template <class P>
boost::intrusive_ptr<P> AnnexBtoMp4(const boost::intrusive_ptr<P>& packet, std::size_t lengthSize) {
    CheckLengthSize(lengthSize);
    // Null passes through here, where the other conversions throw.
    if (!packet) {
        return nullptr;
    }
    const auto payload = GetPacketPayload(*packet);
    NaluList nalus;
    FindAnnexBNalus(payload.first, payload.second, nalus);

    // The largest size that lengthSize bytes can hold, computed in 64 bits for lengthSize 4.
    const uint64_t maxUnitSize = (uint64_t{1} << (8 * lengthSize)) - 1;
    std::size_t size = 0;
    for (const auto& unit : nalus) {
        // One length byte reaches 255 and two reach 65535. A longer unit would have its size cut
        // off, and a reader would then lose its place for the rest of the packet.
        if (unit.second > maxUnitSize) {
            QUILLO_THROW(Exception, "A NAL unit of " + std::to_string(unit.second) +
                                        " bytes does not fit a " + std::to_string(lengthSize) +
                                        "-byte length prefix");
        }
        // Empty units are left out here and in the writing loop alike; if the two tests differed,
        // the size would not match the bytes written.
        if (unit.second != 0) {
            size += lengthSize + unit.second;
        }
    }
    return CreatePacketLike(*packet, size, [&](unsigned char* out) {
        for (const auto& unit : nalus) {
            if (unit.second == 0) {
                continue;
            }
            // Most significant byte first: a 300-byte unit with lengthSize 2 gives 300 >> 8 = 1
            // and then the low byte 44, so 01 2C. Testing before the decrement lets the unsigned
            // counter stop after byte 0.
            for (std::size_t byte = lengthSize; byte-- > 0;) {
                *out++ = static_cast<unsigned char>(unit.second >> (8 * byte));
            }
            out = Append(out, unit.first, unit.second);
        }
    });
}

// The template bodies are in this source file, so other files can link only the packet types
// instantiated from here on, IDataPacket and const IDataPacket.
template boost::intrusive_ptr<IDataPacket> Mp4toAnnexB(const boost::intrusive_ptr<IDataPacket>&, std::size_t,
                                                       const boost::intrusive_ptr<const IBlob>,
                                                       const std::string&);
template boost::intrusive_ptr<const IDataPacket> Mp4toAnnexB(const boost::intrusive_ptr<const IDataPacket>&,
                                                             std::size_t,
                                                             const boost::intrusive_ptr<const IBlob>,
                                                             const std::string&);
template boost::intrusive_ptr<IDataPacket> Mp4toAnnexBInPlace(const boost::intrusive_ptr<IDataPacket>&,
                                                              std::size_t);
template boost::intrusive_ptr<const IDataPacket> Mp4toAnnexBInPlace(
    const boost::intrusive_ptr<const IDataPacket>&, std::size_t);
template boost::intrusive_ptr<IDataPacket> AnnexBtoMp4(const boost::intrusive_ptr<IDataPacket>&, std::size_t);
template boost::intrusive_ptr<const IDataPacket> AnnexBtoMp4(const boost::intrusive_ptr<const IDataPacket>&,
                                                             std::size_t);

}  // namespace Quillo::Proc::CodecParsers
