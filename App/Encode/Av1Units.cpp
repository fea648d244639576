/*
 * Splits AV1 data into OBUs to filter it, find its sequence header, or check what it holds. The
 * public functions that scan data pass a visitor to ForEachObu, which does all the bounds checking
 * and throws on malformed framing. Av1cFromSequenceHeader instead lets dav1d parse a single
 * sequence header OBU and copies its fields into the configuration record.
 */
#include "App/Encode/Av1Units.h"

#include <stdexcept>
#include <string>

#include <dav1d/dav1d.h>

namespace Tessellix::Encode {
namespace {

// obu_type values (AV1 6.2.2).
constexpr int kObuSequenceHeader = 1;
constexpr int kObuTemporalDelimiter = 2;
constexpr int kObuFrameHeader = 3;
constexpr int kObuFrame = 6;
constexpr int kObuPadding = 15;

// Offsets into the walked data, with the end exclusive. Header and size field are included, so
// copying begin to end keeps the OBU readable on its own.
struct Obu {
    int type = 0;
    std::size_t begin = 0;  // of its header
    std::size_t end = 0;    // past its payload
};

// Walks the OBUs; `visit` gets each. leb128() sizes of at most 8 bytes, as AV1 4.10.5 allows.
template <typename Visit>
void ForEachObu(const uint8_t* data, std::size_t size, Visit visit) {
    std::size_t at = 0;
    while (at < size) {
        const uint8_t header = data[at];
        // Without its size field (bit 0x02) an OBU gives no way to find the next one, so the walk
        // cannot go on.
        if ((header & 0x80) != 0 || (header & 0x02) == 0) {
            throw std::runtime_error(
                "libaom encoder gave an OBU with its forbidden bit set or without a size");
        }
        // Bit 0x04 announces an extension byte between the header and the size.
        std::size_t payload = at + 1 + ((header & 0x04) != 0 ? 1 : 0);
        uint64_t length = 0;
        for (int i = 0;; ++i) {
            // Tested before each read, so a truncated size never reads past the data. Each byte
            // adds seven bits, lowest first: 0x90 0x01 gives 16 + (1 << 7) = 144.
            if (payload >= size || i == 8) {
                throw std::runtime_error("libaom encoder gave an OBU whose size runs past its data");
            }
            const uint8_t byte = data[payload++];
            length |= static_cast<uint64_t>(byte & 0x7f) << (7 * i);
            if ((byte & 0x80) == 0) {
                break;
            }
        }
        // Compared with what remains rather than added to payload, so a huge length cannot
        // overflow the sum.
        if (length > size - payload) {
            throw std::runtime_error("libaom encoder gave an OBU whose size runs past its data");
        }
        visit(Obu{(header >> 3) & 0xf, at, payload + static_cast<std::size_t>(length)});
        at = payload + static_cast<std::size_t>(length);
    }
}

}  // namespace

std::vector<uint8_t> Av1SampleObus(const uint8_t* data, std::size_t size) {
    std::vector<uint8_t> out;
    ForEachObu(data, size, [&](const Obu& obu) {
        if (obu.type != kObuTemporalDelimiter && obu.type != kObuPadding) {
            out.insert(out.end(), data + obu.begin, data + obu.end);
        }
    });
    return out;
}

std::vector<uint8_t> Av1SequenceHeaderObu(const uint8_t* data, std::size_t size) {
    std::vector<uint8_t> out;
    ForEachObu(data, size, [&](const Obu& obu) {
        // Later sequence headers are ignored once one has been kept.
        if (obu.type == kObuSequenceHeader && out.empty()) {
            out.assign(data + obu.begin, data + obu.end);
        }
    });
    return out;
}

// The two may come in any order, with other OBUs between them; empty data gives false.
bool HoldsSequenceHeaderAndFrame(const uint8_t* data, std::size_t size) {
    bool sequence = false;
    bool frame = false;
    ForEachObu(data, size, [&](const Obu& obu) {
        sequence = sequence || obu.type == kObuSequenceHeader;
        frame = frame || obu.type == kObuFrame || obu.type == kObuFrameHeader;
    });
    return sequence && frame;
}

Heif::Av1CodecConfigurationRecord Av1cFromSequenceHeader(const uint8_t* obu, std::size_t size) {
    Dav1dSequenceHeader header;
    // Av1SequenceHeaderObu returns an empty vector when it finds nothing, and that vector's data
    // may be null, so both are checked before dav1d is called.
    if (obu == nullptr || size == 0 || dav1d_parse_sequence_header(&header, obu, size) != 0) {
        throw std::runtime_error("libaom encoder gave no sequence header dav1d can read");
    }
    Heif::Av1CodecConfigurationRecord record;
    record.seq_profile = static_cast<uint8_t>(header.profile);
    const auto& point = header.operating_points[0];
    // dav1d keeps seq_level_idx's two parts as coded: its upper three bits and lower two.
    record.seq_level_idx_0 = static_cast<uint8_t>(point.major_level * 4 + point.minor_level);
    record.seq_tier_0 = static_cast<uint8_t>(point.tier);
    // hbd is 0 for 8 bits, 1 for 10 and 2 for 12, so a 12-bit stream sets both flags and a 10-bit
    // one only the first.
    record.high_bitdepth = header.hbd > 0 ? 1 : 0;
    record.twelve_bit = header.hbd == 2 ? 1 : 0;
    record.monochrome = header.layout == DAV1D_PIXEL_LAYOUT_I400 ? 1 : 0;
    record.chroma_subsampling_x = header.ss_hor != 0 ? 1 : 0;
    record.chroma_subsampling_y = header.ss_ver != 0 ? 1 : 0;
    record.chroma_sample_position = static_cast<uint8_t>(header.chr);
    record.configOBUs.assign(obu, obu + size);
    return record;
}

}  // namespace Tessellix::Encode
