// Reading syntax elements with their ranges checked, for the slice-header and parameter-set readers
// of the picture order count. Failures name the codec's syntax ("H.264 slice header", "HEVC SPS")
// and the element.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Host/BitIO.h"

namespace Quillo::Proc::CodecParsers {

class SyntaxElementReader {
public:
    // `rbsp` must outlive the reader. `context` starts every failure message.
    SyntaxElementReader(const std::vector<unsigned char>& rbsp, std::string context);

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
    Core::DataBitInput& BitReader() { return m_reader; }

private:
    Core::DataBitInput m_reader;
    std::string m_context;
};

}  // namespace Quillo::Proc::CodecParsers
