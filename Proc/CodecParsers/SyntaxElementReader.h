// Reading syntax elements with their ranges checked, for the slice-header and parameter-set readers
// of the picture order count. Failures name the codec's syntax ("H.264 slice header", "HEVC SPS")
// and the element.
#pragma once

#include <cstdint>
#include <string>

#include "Host/BitIO.h"
#include "Proc/CodecParsers/CodecParsersExport.h"
#include "Proc/CodecParsers/RbspReader.h"

namespace Quillo::Proc::CodecParsers {

class QUILLO_CODECPARSERS_API SyntaxElementReader {
public:
    // Reads the RBSP of the `size` bytes of the NAL unit at `unit` (header included), which the reader
    // holds itself. `context` starts every failure message.
    SyntaxElementReader(const unsigned char* unit, std::size_t size, std::string context);

    // `element` names what is read in the failure for data that ends too soon.
    bool Flag(const char* element = "a flag");
    uint32_t Bits(unsigned int count, const char* element = "a fixed-length field");
    void Skip(std::size_t count);
    uint32_t Ue(const char* element = "an Exp-Golomb code");
    int32_t Se(const char* element = "an Exp-Golomb code");
    uint32_t UeAtMost(uint32_t maximum, const char* element);
    int32_t SeWithin(int32_t minimum, int32_t maximum, const char* element);
    [[noreturn]] void Refuse(const std::string& what) const;
    // Fails with "... ends before <element>" when fewer than `count` bits are left.
    void Require(std::size_t count, const char* element) const;
    // For readers of shared syntax structures that take the host's bit reader.
    Core::DataBitInput& BitReader() { return m_rbsp.Bits(); }

private:
    RbspReader m_rbsp;
    std::string m_context;
};

}  // namespace Quillo::Proc::CodecParsers
