// NAL unit framing shared by H.264 and HEVC: splitting length-prefixed (ISO/IEC 14496-15) and
// Annex B byte streams into NAL units, emulation-prevention removal, and packet framing conversion.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <boost/intrusive_ptr.hpp>

#include "Host/Blob.h"
#include "Host/Media.h"

namespace Quillo::Proc::CodecParsers {

// (first byte of a NAL unit behind its prefix or start code, size in bytes) into a buffer that
// the caller keeps alive. Splitters append and never clear.
template <class T>
using NaluListOf = std::vector<std::pair<T*, std::size_t>>;
using NaluList = NaluListOf<const unsigned char>;
using WritableNaluList = NaluListOf<unsigned char>;

// 00 00 01 and 00 00 00 01.
extern const std::vector<unsigned char> ShortStartCode;
extern const std::vector<unsigned char> LongStartCode;

// Splits length-prefixed data (big-endian prefixes of prefixSize bytes). Throws std::logic_error
// "out of range" or "bad naluSize" on malformed data.
template <class T>
void FindMP4Nalus(T* data, std::size_t size, NaluListOf<T>& nalus, std::size_t prefixSize);

// Splits an Annex B byte stream; never fails. The three bytes before each unit are 00 00 01.
void FindAnnexBNalus(const unsigned char* data, std::size_t size, NaluList& nalus);

// Overwrites every length prefix (prefixSize 3 or 4) with a start code of the same width.
void ReplaceNaluLengthPrefixes(unsigned char* data, std::size_t size, std::size_t prefixSize);

// The unit with its emulation-prevention bytes removed (the header bytes stay).
std::vector<unsigned char> NaluToRbsp(const unsigned char* nalu, std::size_t size);

// Packet framing conversion.
template <class P>
boost::intrusive_ptr<P> Mp4toAnnexB(const boost::intrusive_ptr<P>& packet, std::size_t lengthSize,
                                    const boost::intrusive_ptr<const IBlob> extradata, const std::string& codecId);
template <class P>
boost::intrusive_ptr<P> Mp4toAnnexBInPlace(const boost::intrusive_ptr<P>& packet, std::size_t lengthSize);
boost::intrusive_ptr<IDataPacket> InsertAnnexBHeader(const boost::intrusive_ptr<const IDataPacket> packet,
                                                     std::size_t lengthSize,
                                                     const boost::intrusive_ptr<const IBlob> extradata,
                                                     const std::string& codecId);
template <class P>
boost::intrusive_ptr<P> AnnexBtoMp4(const boost::intrusive_ptr<P>& packet, std::size_t lengthSize);

}  // namespace Quillo::Proc::CodecParsers
