// Splitting of length-prefixed (ISO/IEC 14496-15) and Annex B (ITU-T H.264/H.265 Annex B) byte
// streams into NAL units, and emulation-prevention removal (H.265 clause 7.3.1.1).
#include <cstring>
#include <stdexcept>
#include <string>

#include "Proc/CodecParsers/BlobCopy.h"
#include "Proc/CodecParsers/ByteCursor.h"
#include "Proc/CodecParsers/H264_HEVC_Common.h"
#include "Proc/Errors/Exceptions.h"

namespace Quillo::Proc::CodecParsers {

const std::vector<unsigned char> ShortStartCode = {0x00, 0x00, 0x01};
const std::vector<unsigned char> LongStartCode = {0x00, 0x00, 0x00, 0x01};

namespace {

// Widest length prefix: the prefix value is accumulated in 32 bits.
constexpr std::size_t kMaxPrefixSize = 4;

// The first position at or after `from` where 00 00 `last` starts, or `end`. The rare third byte
// is searched with memchr so that the scan runs at memory speed; only its hits are inspected.
const unsigned char* FindZeroZeroThen(const unsigned char* from, const unsigned char* end,
                                      unsigned char last) {
    // A pattern takes three bytes, so a shorter range holds none; the test also keeps `from + 2`
    // inside the buffer.
    if (end - from < 3) {
        return end;
    }
    // Starting at the third byte keeps third[-1] and third[-2] at or after `from`, so bytes the
    // caller has already consumed never count towards a pattern.
    const unsigned char* candidate = from + 2;
    while (candidate < end) {
        const void* hit = std::memchr(candidate, last, static_cast<std::size_t>(end - candidate));
        if (hit == nullptr) {
            return end;
        }
        const unsigned char* third = static_cast<const unsigned char*>(hit);
        if (third[-1] == 0 && third[-2] == 0) {
            return third - 2;
        }
        candidate = third + 1;
    }
    return end;
}

}  // namespace

// A null blob and one without bytes both become {nullptr, 0}, which FindMP4Nalus and
// FindAnnexBNalus take as holding no units.
std::pair<const unsigned char*, std::size_t> BlobView(const boost::intrusive_ptr<const IBlob>& blob) {
    if (!blob || blob->GetBytes() == nullptr) {
        return {nullptr, 0};
    }
    return {blob->GetBytes(), blob->GetSize()};
}

// Steps from prefix to prefix until the offset lands exactly on `size`. Units are appended to
// `nalus` as views into `data`, and those found before a malformed prefix stay in the list when it
// throws. With 4-byte prefixes, 00 00 00 02 AA BB gives one unit of 2 bytes at offset 4.
template <class T>
void FindMP4Nalus(T* data, std::size_t size, NaluListOf<T>& nalus, std::size_t prefixSize) {
    if (prefixSize > kMaxPrefixSize) {
        QUILLO_THROW_LOGIC(std::logic_error, "bad prefixSize " + std::to_string(prefixSize) +
                                                 ": length prefixes are at most 4 bytes wide");
    }
    if (data == nullptr) {
        return;
    }
    // Offsets, not pointers: a prefix value near 2^32 must not form an address past the buffer.
    std::size_t offset = 0;
    while (offset < size) {
        if (size - offset < prefixSize) {
            QUILLO_THROW_LOGIC(std::logic_error, "out of range");
        }
        const auto naluSize = static_cast<uint32_t>(LoadBigEndian(data + offset, prefixSize));
        if (naluSize == 0) {
            QUILLO_THROW_LOGIC(std::logic_error, "bad naluSize");
        }
        offset += prefixSize;
        // The offset is at most `size` here, so the subtraction cannot wrap; adding naluSize to
        // the offset instead could overflow where size_t has 32 bits.
        if (naluSize > size - offset) {
            QUILLO_THROW_LOGIC(std::logic_error, "out of range");
        }
        nalus.emplace_back(data + offset, naluSize);
        offset += naluSize;
    }
}

// The template body is visible only in this source file, so callers elsewhere can link against
// just these two element types.
template void FindMP4Nalus<const unsigned char>(const unsigned char*, std::size_t, NaluList&, std::size_t);
template void FindMP4Nalus<unsigned char>(unsigned char*, std::size_t, WritableNaluList&, std::size_t);

void FindNalus(const unsigned char* data, std::size_t size, NaluList& nalus, std::size_t lengthSize) {
    if (lengthSize != 0) {
        FindMP4Nalus(data, size, nalus, lengthSize);
    } else {
        FindAnnexBNalus(data, size, nalus);
    }
}

std::size_t FramingWidth(std::size_t lengthSize) {
    // Annex B counts three bytes even after a four-byte start code, whose extra leading zero
    // belongs to no unit.
    return lengthSize != 0 ? lengthSize : ShortStartCode.size();
}

// Each unit must really have `framingWidth` bytes of framing in front of it, as FindNalus leaves
// them; otherwise the widened view starts in foreign bytes.
NaluList WithFraming(NaluList units, std::size_t framingWidth) {
    for (auto& unit : units) {
        unit.first -= framingWidth;
        unit.second += framingWidth;
    }
    return units;
}

std::size_t NalusSize(const NaluList& units) {
    std::size_t size = 0;
    for (const auto& unit : units) {
        size += unit.second;
    }
    return size;
}

// `out` needs room for NalusSize(units) bytes. The result points just past the last byte written,
// so a caller can go on appending there.
unsigned char* CopyNalus(const NaluList& units, unsigned char* out) {
    for (const auto& unit : units) {
        // An empty unit may carry a null pointer, which memcpy does not allow even for a length of
        // zero.
        if (unit.second != 0) {
            std::memcpy(out, unit.first, unit.second);
        }
        out += unit.second;
    }
    return out;
}

// A start code closes the unit before it and opens the next; bytes ahead of the first one are
// dropped. 00 00 00 01 AA 00 00 01 BB gives the units AA and BB.
void FindAnnexBNalus(const unsigned char* data, std::size_t size, NaluList& nalus) {
    if (data == nullptr || size == 0) {
        return;
    }
    const unsigned char* end = data + size;
    const unsigned char* unitStart = data;
    const unsigned char* searchFrom = data;
    for (;;) {
        const unsigned char* found = FindZeroZeroThen(searchFrom, end, ShortStartCode[2]);
        // While unitStart still equals `data` no start code has been seen; after one it is at
        // least three bytes further on.
        if (unitStart != data) {
            // A four-byte start code leaves its leading zero behind the unit before it.
            const std::size_t trim = (found != end && found[-1] == 0) ? 1 : 0;
            nalus.emplace_back(unitStart, static_cast<std::size_t>(found - unitStart) - trim);
        }
        if (found == end) {
            return;
        }
        unitStart = searchFrom = found + ShortStartCode.size();
        // A start code that ends the buffer opens no unit, whereas two adjacent start codes do
        // yield an empty one.
        if (unitStart == end) {
            return;
        }
    }
}

void ReplaceNaluLengthPrefixes(unsigned char* data, std::size_t size, std::size_t prefixSize) {
    if (prefixSize != ShortStartCode.size() && prefixSize != LongStartCode.size()) {
        QUILLO_THROW_LOGIC(std::logic_error, "bad prefixSize " + std::to_string(prefixSize) +
                                                 ": only 3- and 4-byte prefixes can become start codes");
    }
    WritableNaluList nalus;
    // The whole buffer is walked before the first write, so a malformed prefix throws with the
    // data unchanged. Prefix and start code have the same width, so no unit moves.
    FindMP4Nalus<unsigned char>(data, size, nalus, prefixSize);
    const unsigned char* startCode =
        prefixSize == LongStartCode.size() ? LongStartCode.data() : ShortStartCode.data();
    for (const auto& unit : nalus) {
        std::memcpy(unit.first - prefixSize, startCode, prefixSize);
    }
}

boost::intrusive_ptr<const IBlob> NalusToAnnexB(const NaluList& nalus) {
    // The total must match the copy loop below byte for byte: units of 5 and 0 bytes need 4 + 5 +
    // 4 + 0 = 13.
    std::size_t total = 0;
    for (const auto& unit : nalus) {
        total += LongStartCode.size() + unit.second;
    }
    const boost::intrusive_ptr<IBlob> blob = CreateBlobOfSize(total);
    unsigned char* out = blob->GetWritableBytes();
    for (const auto& unit : nalus) {
        std::memcpy(out, LongStartCode.data(), LongStartCode.size());
        out += LongStartCode.size();
        if (unit.second != 0) {
            std::memcpy(out, unit.first, unit.second);
        }
        out += unit.second;
    }
    return blob;
}

std::vector<unsigned char> NaluToRbsp(const unsigned char* nalu, std::size_t size) {
    std::vector<unsigned char> out;
    if (nalu == nullptr || size == 0) {
        return out;
    }
    out.reserve(size);
    const unsigned char* end = nalu + size;
    const unsigned char* pos = nalu;
    while (pos != end) {
        const unsigned char* pattern = FindZeroZeroThen(pos, end, 0x03);
        if (end - pattern < 4) {
            out.insert(out.end(), pos, end);
            break;
        }
        // The 03 is dropped only before a byte of 00 to 03: 00 00 03 01 becomes 00 00 01, while 00
        // 00 03 04 is copied whole. The search resumes at the byte after the 03, which may itself
        // begin the next pattern.
        if (pattern[3] <= 0x03) {
            out.insert(out.end(), pos, pattern + 2);
            pos = pattern + 3;
        } else {
            out.insert(out.end(), pos, pattern + 4);
            // The fourth byte is above 03 and so not zero; no pattern can begin at or before it,
            // and skipping it misses nothing.
            pos = pattern + 4;
        }
    }
    return out;
}

}  // namespace Quillo::Proc::CodecParsers
