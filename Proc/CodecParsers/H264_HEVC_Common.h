// NAL unit framing shared by H.264 and HEVC: splitting length-prefixed (ISO/IEC 14496-15) and
// Annex B byte streams into NAL units, emulation-prevention removal, and packet framing conversion.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "Host/Blob.h"
#include "Host/Media.h"
#include "Proc/CodecParsers/CodecParsersExport.h"

namespace Quillo::Proc::CodecParsers {

// nal_unit_type from the first byte of a unit's header: five bits in H.264 (7.3.1), six after the
// forbidden_zero_bit in HEVC (7.3.1.2).
constexpr unsigned H264NalUnitType(unsigned char header) {
    return header & 0x1Fu;
}
constexpr unsigned HevcNalUnitType(unsigned char header) {
    return (header >> 1) & 0x3Fu;
}

// (first byte of a NAL unit behind its prefix or start code, size in bytes) into a buffer that
// the caller keeps alive. Splitters append and never clear.
template <class T>
using NaluListOf = std::vector<std::pair<T*, std::size_t>>;
using NaluList = NaluListOf<const unsigned char>;
using WritableNaluList = NaluListOf<unsigned char>;

// The bytes and size of `blob`; (nullptr, 0) for a null blob or one without bytes, so that missing
// and empty extradata read alike.
QUILLO_CODECPARSERS_API std::pair<const unsigned char*, std::size_t> BlobView(
    const boost::intrusive_ptr<const IBlob>& blob);

// 00 00 01 and 00 00 00 01.
extern QUILLO_CODECPARSERS_API const std::vector<unsigned char> ShortStartCode;
extern QUILLO_CODECPARSERS_API const std::vector<unsigned char> LongStartCode;

// Splits length-prefixed data (big-endian prefixes of prefixSize bytes). Throws std::logic_error
// "out of range" or "bad naluSize" on malformed data; an empty buffer (or a null one) yields nothing. A
// prefixSize above 4 cannot be accumulated in the 32-bit prefix value and is refused with std::logic_error
// "bad prefixSize ..." whatever the buffer holds.
template <class T>
QUILLO_CODECPARSERS_API void FindMP4Nalus(T* data, std::size_t size, NaluListOf<T>& nalus,
                                          std::size_t prefixSize);

// Splits an Annex B byte stream; never fails, and a null buffer yields nothing. The three bytes before each
// unit are 00 00 01. Only one zero byte before a start code is cut from the unit in front of it (the leading
// zero of a four-byte start code); bytes before the first start code form no unit.
QUILLO_CODECPARSERS_API void FindAnnexBNalus(const unsigned char* data, std::size_t size, NaluList& nalus);

// Splits data in the framing that a configuration record's length size names: length prefixes of
// lengthSize bytes (FindMP4Nalus), or Annex B when lengthSize is 0 (FindAnnexBNalus), as
// GetHvccNALULengthSize and GetAvccNALULengthSize report Annex B extradata.
QUILLO_CODECPARSERS_API void FindNalus(const unsigned char* data, std::size_t size, NaluList& nalus,
                                       std::size_t lengthSize);

// The bytes in front of every unit that FindNalus finds for `lengthSize` and that belong to its
// framing: the length prefix, or the three bytes 00 00 01 of a start code.
QUILLO_CODECPARSERS_API std::size_t FramingWidth(std::size_t lengthSize);

// Each unit together with the `framingWidth` bytes in front of it, so that a unit can be handed on
// in the framing it came in.
QUILLO_CODECPARSERS_API NaluList WithFraming(NaluList units, std::size_t framingWidth);

// The bytes of all `units`, and a copy of them one after the other to `out` (which returns the
// byte behind the last one copied).
QUILLO_CODECPARSERS_API std::size_t NalusSize(const NaluList& units);
QUILLO_CODECPARSERS_API unsigned char* CopyNalus(const NaluList& units, unsigned char* out);

// Overwrites every length prefix (prefixSize 3 or 4) with a start code of the same width. Any other
// prefixSize has no start code of its width and is refused with std::logic_error "bad prefixSize
// ..."; malformed data fails as FindMP4Nalus does. Either way no byte has changed.
QUILLO_CODECPARSERS_API void ReplaceNaluLengthPrefixes(unsigned char* data, std::size_t size,
                                                       std::size_t prefixSize);

// A new blob holding every unit behind LongStartCode, in order (the Annex B form of extradata).
// Throws Quillo::Exception "Can't create BlobFF" when the blob cannot be had.
QUILLO_CODECPARSERS_API boost::intrusive_ptr<const IBlob> NalusToAnnexB(const NaluList& nalus);

// The unit with its emulation-prevention bytes removed (the header bytes stay).
QUILLO_CODECPARSERS_API std::vector<unsigned char> NaluToRbsp(const unsigned char* nalu, std::size_t size);

// A packet's payload bytes (writable, as the in-place conversions need) and its payload size.
// Throws Quillo::Exception when the packet claims more payload than its buffer holds.
QUILLO_CODECPARSERS_API std::pair<unsigned char*, std::size_t> GetPacketPayload(const IDataPacket& packet);

// Packet framing conversion. Packets built here carry the source packet's properties, time,
// second timestamp and duration. A lengthSize outside 1 to 4 is refused with std::logic_error
// "Invalid header size" (with the size appended when it is above 4); null packets or extradata
// that a conversion needs are refused with Quillo::Exception.
//
// Mp4toAnnexB: a packet that is not a key frame with 3- or 4-byte prefixes is rewritten in place
// (and returned); otherwise InsertAnnexBHeader builds a new packet.
template <class P>
QUILLO_CODECPARSERS_API boost::intrusive_ptr<P> Mp4toAnnexB(const boost::intrusive_ptr<P>& packet,
                                                            std::size_t lengthSize,
                                                            const boost::intrusive_ptr<const IBlob> extradata,
                                                            const std::string& codecId);
// Mp4toAnnexBInPlace: ReplaceNaluLengthPrefixes over the payload (lengthSize 3 or 4); no byte is
// copied, and a refused payload is left as it was.
template <class P>
QUILLO_CODECPARSERS_API boost::intrusive_ptr<P> Mp4toAnnexBInPlace(const boost::intrusive_ptr<P>& packet,
                                                                   std::size_t lengthSize);
// A new Annex B packet; a key frame gets the extradata (converted to Annex B as its codec needs)
// in front. Every payload byte is copied exactly once.
QUILLO_CODECPARSERS_API boost::intrusive_ptr<IDataPacket> InsertAnnexBHeader(
    const boost::intrusive_ptr<const IDataPacket> packet, std::size_t lengthSize,
    const boost::intrusive_ptr<const IBlob> extradata, const std::string& codecId);
// A new length-prefixed packet, or null for a null packet. Units of size 0 and bytes before the
// first start code are dropped. A unit whose size does not fit lengthSize bytes is refused with
// Quillo::Exception rather than given a truncated prefix.
template <class P>
QUILLO_CODECPARSERS_API boost::intrusive_ptr<P> AnnexBtoMp4(const boost::intrusive_ptr<P>& packet,
                                                            std::size_t lengthSize);

// A new video packet of payloadSize bytes, filled by `fill`, with the properties (av_packet_copy_props),
// time, second timestamp and duration of `source`. Throws Quillo::Exception "Can't allocate new
// AVPacket" or "Can't copy packet properties".
QUILLO_CODECPARSERS_API boost::intrusive_ptr<IDataPacket> CreatePacketLike(
    const IDataPacket& source, std::size_t payloadSize, const std::function<void(unsigned char*)>& fill);
// CreatePacketLike with `prefix` followed by the payloadSize bytes at `payload`, both unchanged.
QUILLO_CODECPARSERS_API boost::intrusive_ptr<IDataPacket> CreatePacketWithPrefix(const IDataPacket& source,
                                                                                 const IBlob& prefix,
                                                                                 const unsigned char* payload,
                                                                                 std::size_t payloadSize);

}  // namespace Quillo::Proc::CodecParsers
