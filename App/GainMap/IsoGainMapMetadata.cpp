/*
 * Converts gain map metadata between its ISO binary form and GainMapMetadata. Reading runs through
 * FieldReader, whose cursor moves on with each call, so the calls must follow the order of the
 * fields in the data; writing repeats the same order. Both directions run CheckGainMapMetadata,
 * after reading and before writing. The 'tmap' and JPEG functions wrap the same body, the first in
 * a version byte and the second in an identifier.
 */
#include "App/GainMap/IsoGainMapMetadata.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "App/Heif/ByteWriter.h"
#include "Proc/CodecParsers/ByteCursor.h"

namespace Tessellix::GainMap {
namespace {

using Quillo::Proc::CodecParsers::ByteCursor;

constexpr uint8_t kMultichannelFlag = 0x80;
constexpr uint8_t kUseBaseColourSpaceFlag = 0x40;

// Reads big-endian fields in sequence and throws when the data runs out; the field name passed in
// serves only the error message.
class FieldReader {
public:
    FieldReader(const uint8_t* data, std::size_t size) : m_bytes(data, size) {}

    uint32_t U32(const char* field) {
        uint32_t value = 0;
        if (!m_bytes.ReadU32(value)) {
            throw GainMapError(std::string("gain map metadata: cut short in ") + field);
        }
        return value;
    }
    uint16_t U16(const char* field) {
        uint16_t value = 0;
        if (!m_bytes.ReadU16(value)) {
            throw GainMapError(std::string("gain map metadata: cut short in ") + field);
        }
        return value;
    }
    uint8_t U8(const char* field) {
        uint8_t value = 0;
        if (!m_bytes.ReadU8(value)) {
            throw GainMapError(std::string("gain map metadata: cut short in ") + field);
        }
        return value;
    }
    // Both halves are read before the check, eight bytes in all. The sign belongs to the numerator
    // alone: 0xFFFFFFFF over 2 is -0.5 when signed, and the denominator is unsigned in either
    // case.
    double Fraction(const char* field, bool isSigned) {
        const uint32_t numerator = U32(field);
        const uint32_t denominator = U32(field);
        if (denominator == 0) {
            throw GainMapError(std::string("gain map metadata: ") + field + " has a denominator of 0");
        }
        const double top = isSigned ? double(static_cast<int32_t>(numerator)) : double(numerator);
        return top / denominator;
    }

private:
    ByteCursor m_bytes;
};

// The largest power-of-two denominator (at most 2^30) whose numerator still fits.
void WriteFraction(Heif::ByteWriter& out, double value, bool isSigned) {
    const double limit =
        isSigned ? double(std::numeric_limits<int32_t>::max()) : double(std::numeric_limits<uint32_t>::max());
    uint32_t denominator = uint32_t{1} << 30;
    // A signed 2.0 over 2^30 would need the numerator 2^31, one above the limit, so the
    // denominator halves to 2^29 and the numerator is 2^30. Unsigned, 2.0 keeps 2^30.
    while (denominator > 1 && std::fabs(value) * denominator > limit) {
        denominator >>= 1;
    }
    const double numerator = std::round(value * denominator);
    // Reached with a numerator above the limit when even a denominator of 1 was too large, or with
    // a negative value for an unsigned field.
    if (std::fabs(numerator) > limit || (!isSigned && numerator < 0)) {
        throw GainMapError("gain map metadata: a value is out of the range its field can hold");
    }
    // A negative double must pass through int32_t first, since converting it straight to an
    // unsigned type is undefined.
    out.U32(isSigned ? static_cast<uint32_t>(static_cast<int32_t>(numerator))
                     : static_cast<uint32_t>(numerator));
    out.U32(denominator);
}

std::vector<uint8_t> WithUrn(const std::vector<uint8_t>& body) {
    std::vector<uint8_t> payload(kIsoGainMapUrn, kIsoGainMapUrn + kIsoGainMapUrnSize);
    payload.insert(payload.end(), body.begin(), body.end());
    return payload;
}

}  // namespace

GainMapMetadata ReadIsoGainMapMetadata(const uint8_t* data, std::size_t size) {
    FieldReader in(data, size);
    const uint16_t minimumVersion = in.U16("minimum_version");
    // Not used, but it must be read to bring the cursor to the flags. Only the minimum version
    // decides whether the data can be read.
    in.U16("writer_version");
    if (minimumVersion != 0) {
        throw GainMapError("gain map metadata: version " + std::to_string(minimumVersion) +
                           " is not known (0 is)");
    }
    const uint8_t flags = in.U8("the flags");
    GainMapMetadata metadata;
    metadata.useBaseColourSpace = (flags & kUseBaseColourSpaceFlag) != 0;
    metadata.baseHdrHeadroom = in.Fraction("base_hdr_headroom", false);
    metadata.alternateHdrHeadroom = in.Fraction("alternate_hdr_headroom", false);
    // The flag alone sets how many blocks follow. Each block is five fractions, 40 bytes, so the
    // metadata takes 61 bytes with one channel and 141 with three.
    metadata.channels.assign((flags & kMultichannelFlag) != 0 ? 3 : 1, GainMapChannel{});
    for (GainMapChannel& channel : metadata.channels) {
        channel.gainMapMin = in.Fraction("gain_map_min", true);
        channel.gainMapMax = in.Fraction("gain_map_max", true);
        channel.gamma = in.Fraction("gamma", false);
        channel.baseOffset = in.Fraction("base_offset", true);
        channel.alternateOffset = in.Fraction("alternate_offset", true);
    }
    CheckGainMapMetadata(metadata);
    return metadata;
}

std::vector<uint8_t> WriteIsoGainMapMetadata(const GainMapMetadata& metadata) {
    CheckGainMapMetadata(metadata);
    Heif::ByteWriter out;
    out.U16(0);  // minimum_version
    out.U16(0);  // writer_version
    // The flag must agree with the number of blocks the loop below writes, as a reader has no
    // other count to go by.
    const bool multichannel = metadata.channels.size() == 3;
    out.U8((multichannel ? kMultichannelFlag : 0) |
           (metadata.useBaseColourSpace ? kUseBaseColourSpaceFlag : 0));
    WriteFraction(out, metadata.baseHdrHeadroom, false);
    WriteFraction(out, metadata.alternateHdrHeadroom, false);
    for (const GainMapChannel& channel : metadata.channels) {
        WriteFraction(out, channel.gainMapMin, true);
        WriteFraction(out, channel.gainMapMax, true);
        WriteFraction(out, channel.gamma, false);
        WriteFraction(out, channel.baseOffset, true);
        WriteFraction(out, channel.alternateOffset, true);
    }
    return out.Data();
}

GainMapMetadata ReadToneMapItem(const std::vector<uint8_t>& item) {
    if (item.empty()) {
        throw GainMapError("gain map metadata: the 'tmap' item is empty");
    }
    if (item[0] != 0) {
        throw GainMapError("gain map metadata: 'tmap' version " + std::to_string(item[0]) +
                           " is not known (0 is)");
    }
    // Skips the item's own version byte, which is separate from the minimum_version that the
    // metadata starts with. The item is known not to be empty here, so the size cannot wrap.
    return ReadIsoGainMapMetadata(item.data() + 1, item.size() - 1);
}

std::vector<uint8_t> ToneMapItemData(const GainMapMetadata& metadata) {
    std::vector<uint8_t> item = {0};
    const std::vector<uint8_t> body = WriteIsoGainMapMetadata(metadata);
    item.insert(item.end(), body.begin(), body.end());
    return item;
}

std::vector<uint8_t> IsoGainMapSegment(const GainMapMetadata& metadata) {
    return WithUrn(WriteIsoGainMapMetadata(metadata));
}

std::vector<uint8_t> IsoVersionSegment() {
    // Four zero bytes are the two 16-bit versions; no flags or values follow, so
    // ReadIsoGainMapMetadata would find this body cut short.
    return WithUrn({0, 0, 0, 0});  // minimum_version and writer_version
}

}  // namespace Tessellix::GainMap
