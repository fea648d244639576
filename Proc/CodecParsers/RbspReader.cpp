/*
 * Unescapes a NAL unit into an owned buffer first, then creates the bit reader over those bytes.
 */
#include "Proc/CodecParsers/RbspReader.h"

#include "Proc/CodecParsers/H264_HEVC_Common.h"

namespace Quillo::Proc::CodecParsers {

RbspReader::RbspReader(const unsigned char* unit, std::size_t size)
    : m_rbsp(NaluToRbsp(unit, size)), m_bits(Core::DataInputMemory::Create(m_rbsp.data(), m_rbsp.size())) {}

}  // namespace Quillo::Proc::CodecParsers
