// Building blocks of the H.264 toolkit's tests: byte blobs, packets, a bit writer for hand-made
// parameter sets and the message of a thrown host exception.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <boost/intrusive_ptr.hpp>

extern "C" {
#include <libavcodec/packet.h>
}

#include "Host/Blob.h"
#include "Host/Exception.h"
#include "Host/Media.h"
#include "tests/Support/TestData.h"

namespace Tessellix::Test {

using Bytes = std::vector<unsigned char>;

inline boost::intrusive_ptr<const Quillo::IBlob> MakeBlob(const Bytes& bytes) {
    return Quillo::BlobFF::Create(bytes.data(), bytes.size());
}

inline Bytes BlobBytes(const boost::intrusive_ptr<const Quillo::IBlob>& blob) {
    return Bytes(blob->GetBytes(), blob->GetBytes() + blob->GetSize());
}

inline boost::intrusive_ptr<Quillo::Proc::IDataPacket> MakePacket(const Bytes& payload, bool key,
                                                                  int64_t dts = 0, int64_t duration = 40000) {
    AVPacket* packet = Quillo::CreatePacket(payload.size());
    if (!payload.empty()) {
        std::memcpy(packet->data, payload.data(), payload.size());
    }
    packet->flags = key ? AV_PKT_FLAG_KEY : 0;
    return Quillo::Proc::DataPacketFF::Create(packet, Quillo::Proc::MEDIA_TYPE_VIDEO, Quillo::NO_TIME, dts,
                                              duration);
}

inline Bytes PacketBytes(const boost::intrusive_ptr<Quillo::Proc::IDataPacket>& packet) {
    const unsigned char* data = packet->GetBlob()->GetBytes();
    return Bytes(data, data + packet->GetPayloadSize());
}

// The message of the Quillo::Exception that `action` throws, or a text saying it threw none.
template <class Action>
std::string ThrownMessage(Action&& action) {
    try {
        action();
    } catch (const Quillo::Exception& failure) {
        return failure.what();
    }
    return "<nothing thrown>";
}

// Writes RBSP bits most significant first, as a NAL unit's payload is laid out.
class RbspWriter {
public:
    RbspWriter& U(unsigned int bits, uint64_t value) {
        for (unsigned int bit = bits; bit-- > 0;) {
            Push(((value >> bit) & 1) != 0);
        }
        return *this;
    }
    RbspWriter& Flag(bool value) { return U(1, value ? 1 : 0); }
    RbspWriter& Ue(uint32_t value) {
        const uint64_t code = uint64_t{value} + 1;
        unsigned int length = 0;
        while ((code >> length) > 1) {
            ++length;
        }
        U(length, 0);
        return U(length + 1, code);
    }
    RbspWriter& Se(int32_t value) {
        return Ue(value > 0 ? static_cast<uint32_t>(2 * int64_t{value} - 1)
                            : static_cast<uint32_t>(-2 * int64_t{value}));
    }
    // rbsp_trailing_bits, then the bytes.
    Bytes Finish() {
        Push(true);
        while (m_bitCount % 8 != 0) {
            Push(false);
        }
        return m_bytes;
    }

private:
    void Push(bool bit) {
        if (m_bitCount % 8 == 0) {
            m_bytes.push_back(0);
        }
        if (bit) {
            m_bytes.back() = static_cast<unsigned char>(m_bytes.back() | (0x80 >> (m_bitCount % 8)));
        }
        ++m_bitCount;
    }

    Bytes m_bytes;
    std::size_t m_bitCount = 0;
};

// 00 00 00 01, the header byte, then the RBSP with emulation-prevention bytes inserted (H.264
// clause 7.4.1).
inline Bytes AnnexBUnit(unsigned char header, const Bytes& rbsp) {
    Bytes unit = {0, 0, 0, 1, header};
    int zeros = 0;
    for (const unsigned char byte : rbsp) {
        if (zeros == 2 && byte <= 3) {
            unit.push_back(3);
            zeros = 0;
        }
        unit.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return unit;
}

// The test file grid/<name><suffix>, a fixture or a real file.
inline Bytes ReadGridFile(const std::string& name, const std::string& suffix) {
    return ReadBinaryFile(FindSample("grid/" + name + suffix));
}

// The grid parts there are: the fixtures (limited range with whole tiles; full range with edge
// tiles cut), then the real files' when they are there.
inline std::vector<std::string> GridSampleNames() {
    return AvailableCases<std::string>({"grid_2x2", "photo", "grid_960x640", "xiaomi"},
                                       [](const std::string& name) { return "grid/" + name + ".json"; });
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

}  // namespace Tessellix::Test
