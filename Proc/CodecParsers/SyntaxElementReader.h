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

    bool Flag();
    uint32_t Bits(unsigned int count);
    void Skip(std::size_t count);
    uint32_t Ue();
    int32_t Se();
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
