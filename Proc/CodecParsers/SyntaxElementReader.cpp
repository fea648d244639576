/*
 * Reads flags, fixed-length fields and Exp-Golomb codes from one NAL unit. The calls share one bit
 * position, so they must follow the order of the syntax. Fixed-length reads check the remaining
 * bits first, Exp-Golomb reads translate the exception of a failed read, and both report through
 * Refuse.
 */
#include "Proc/CodecParsers/SyntaxElementReader.h"

#include <utility>

#include "Proc/CodecParsers/ExpGolomb.h"
#include "Proc/CodecParsers/FixedLengthFields.h"
#include "Proc/Errors/Exceptions.h"

namespace Quillo::Proc::CodecParsers {

SyntaxElementReader::SyntaxElementReader(const unsigned char* unit, std::size_t size, std::string context)
    : m_rbsp(unit, size), m_context(std::move(context)) {}

void SyntaxElementReader::Refuse(const std::string& what) const {
    QUILLO_THROW(Exception, m_context + ": " + what);
}

void SyntaxElementReader::Require(std::size_t count, const char* element) const {
    // Exactly `count` bits suffice: with 8 left, a request for 8 passes and one for 9 is refused.
    if (m_rbsp.Bits().GetBitsLeft() < count) {
        Refuse(std::string("ends before ") + element);
    }
}

bool SyntaxElementReader::Flag(const char* element) {
    Require(1, element);
    return ReadFlag(m_rbsp.Bits());
}

uint32_t SyntaxElementReader::Bits(unsigned int count, const char* element) {
    Require(count, element);
    return ReadField<uint32_t>(m_rbsp.Bits(), count);
}

void SyntaxElementReader::Skip(std::size_t count) {
    Require(count, "the fields it skips");
    m_rbsp.Bits().SkipBits(count);
}

uint32_t SyntaxElementReader::Ue(const char* element) {
    // An Exp-Golomb code's length shows only while it is read, so no Require can come first.
    try {
        return ReadUe(m_rbsp.Bits());
    } catch (const Exception&) {
        Refuse(std::string("ends inside ") + element);
    }
}

int32_t SyntaxElementReader::Se(const char* element) {
    try {
        return ReadSe(m_rbsp.Bits());
    } catch (const Exception&) {
        // Refuse never returns, so no value is needed after the catch.
        Refuse(std::string("ends inside ") + element);
    }
}

uint32_t SyntaxElementReader::UeAtMost(uint32_t maximum, const char* element) {
    const uint32_t value = Ue(element);
    if (value > maximum) {
        Refuse(std::string(element) + " " + std::to_string(value) + " is outside 0.." +
               std::to_string(maximum));
    }
    return value;
}

int32_t SyntaxElementReader::SeWithin(int32_t minimum, int32_t maximum, const char* element) {
    const int32_t value = Se(element);
    // Both bounds are allowed: for -6..6, -6 is returned and 7 refused, its bits already consumed.
    if (value < minimum || value > maximum) {
        Refuse(std::string(element) + " " + std::to_string(value) + " is outside " + std::to_string(minimum) +
               ".." + std::to_string(maximum));
    }
    return value;
}

}  // namespace Quillo::Proc::CodecParsers
