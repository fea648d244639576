// Bit-level reading and writing, most significant bit first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Host/HostExport.h"
#include "Host/RefCount.h"

namespace Quillo::Core {

// A read-only view of caller-owned bytes; the bytes must outlive the object. Create throws
// Quillo::Exception for null bytes with a non-zero size.
class QUILLO_HOST_API DataInputMemory final : public virtual IRefCountable {
    QUILLO_IMPLEMENT_REFCOUNT
public:
    static boost::intrusive_ptr<DataInputMemory> Create(const unsigned char* bytes, std::size_t size);

    const unsigned char* GetBytes() const { return m_bytes; }
    std::size_t GetSize() const { return m_size; }

private:
    DataInputMemory(const unsigned char* bytes, std::size_t size) : m_bytes(bytes), m_size(size) {}
    ~DataInputMemory() override = default;

    const unsigned char* m_bytes;
    std::size_t m_size;
};

// Reads bits from a DataInputMemory, most significant first. It never reads outside the input:
// a read or skip that needs more bits than are left throws Quillo::Exception ("DataBitInput:
// read of N bits past the end of data (M bits left)") and consumes nothing.
class QUILLO_HOST_API DataBitInput {
public:
    // By value: the reference that Create hands over is moved in, not counted up and down again.
    explicit DataBitInput(boost::intrusive_ptr<DataInputMemory> input);

    // The next n bits as an unsigned number. n from 0 to 64 reads; n from 65 to 88 only skips
    // n bits and returns 0 (profile syntax skips 88-bit blocks); a larger n is refused with
    // Quillo::Exception.
    uint64_t ReadBits(unsigned int n);
    void SkipBits(std::size_t n);

    std::size_t GetBitsLeft() const { return m_bitsTotal - m_bitPosition; }
    std::size_t GetBitPosition() const { return m_bitPosition; }

private:
    // Inline, so that the check of every read costs a comparison rather than a call.
    void Require(std::size_t n) const {
        if (n > GetBitsLeft()) {
            ThrowPastEnd(n);
        }
    }
    [[noreturn]] void ThrowPastEnd(std::size_t n) const;

    boost::intrusive_ptr<DataInputMemory> m_input;
    std::size_t m_bitsTotal;
    std::size_t m_bitPosition = 0;
};

// Appends to a caller-owned std::string, which must outlive the object.
class QUILLO_HOST_API DataOutputString final : public virtual IRefCountable {
    QUILLO_IMPLEMENT_REFCOUNT
public:
    static boost::intrusive_ptr<DataOutputString> Create(std::string* target);

    void Append(const unsigned char* bytes, std::size_t count);
    void Append(unsigned char byte) { m_target->push_back(static_cast<char>(byte)); }

private:
    explicit DataOutputString(std::string* target) : m_target(target) {}
    ~DataOutputString() override = default;

    std::string* m_target;
};

// Writes bits to a DataOutputString, most significant first. A value wider than its field keeps
// only its low n bits. Nothing reaches the string of a partial last byte until Flush, which pads it
// with zero bits; the destructor writes nothing (a partial byte that was not flushed is lost).
class QUILLO_HOST_API DataBitOutput {
public:
    explicit DataBitOutput(const boost::intrusive_ptr<DataOutputString>& output);
    ~DataBitOutput();
    DataBitOutput(const DataBitOutput&) = delete;
    DataBitOutput& operator=(const DataBitOutput&) = delete;

    // Appends the low n bits (n from 0 to 8) of value; a larger n is refused with Quillo::Exception.
    void WriteBits(unsigned char value, unsigned int n);
    // Appends whole bytes; when the output is not at a byte boundary each byte is written as 8 bits.
    void WriteData(const unsigned char* bytes, std::size_t count);
    void Flush();

private:
    boost::intrusive_ptr<DataOutputString> m_output;
    unsigned int m_pending = 0;
    unsigned int m_pendingBits = 0;
};

}  // namespace Quillo::Core
