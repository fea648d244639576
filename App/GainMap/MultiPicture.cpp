/*
 * Writes and reads the MPF segment that lists the pictures stored one after another in a JPEG
 * file. The segment is an identifier followed by a small TIFF structure: a header, one IFD and a
 * list of 16-byte picture entries. Offsets inside it count from the TIFF header, four bytes after
 * the segment's start, so both directions need the segment's position in the file. The writer
 * produces big-endian data, while the reader takes either byte order through TiffReader and
 * returns positions counted from the start of the file.
 */
#include "App/GainMap/MultiPicture.h"

#include <cstring>
#include <stdexcept>

#include "App/GainMap/GainMapMetadata.h"

#include "App/Heif/ByteWriter.h"

namespace Tessellix::GainMap {
namespace {

constexpr char kIdentifier[4] = {'M', 'P', 'F', '\0'};
constexpr std::size_t kTiffHeaderSize = 8;
constexpr std::size_t kEntryCount = 3;  // MPFVersion, NumberOfImages, MPEntry
// A 2-byte entry count, 12 bytes for each entry and the 4-byte offset of the next IFD: 42 bytes.
constexpr std::size_t kIfdSize = 2 + 12 * kEntryCount + 4;
constexpr std::size_t kPictureEntrySize = 16;
// Individual Image Attribute: JPEG data, type "Baseline MP Primary Image" for the first picture;
// the gain map's type is left undefined, as Ultra HDR files have it.
constexpr uint32_t kPrimaryAttribute = 0x030000;
constexpr uint32_t kOtherAttribute = 0;
// A limit for the reader, which bounds the entry list to 1024 bytes.
constexpr std::size_t kMaxPictures = 64;

enum Tag : uint16_t { MpfVersion = 0xB000, NumberOfImages = 0xB001, MpEntry = 0xB002 };
enum Type : uint16_t { Long = 4, Undefined = 7 };

void Entry(Heif::ByteWriter& out, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    out.U16(tag);
    out.U16(type);
    out.U32(count);
    out.U32(value);
}

}  // namespace

// Depends on the number of pictures alone, so room can be reserved before their sizes are known:
// two pictures take 4 + 8 + 42 + 32 = 86 bytes.
std::size_t MultiPictureSegmentSize(std::size_t pictures) {
    return sizeof kIdentifier + kTiffHeaderSize + kIfdSize + kPictureEntrySize * pictures;
}

// `sizes` must follow the order of the pictures in the file, without gaps, and the first must
// include this segment itself. `segmentOffset` is where the identifier begins.
std::vector<uint8_t> MultiPictureSegment(const std::vector<uint32_t>& sizes, std::size_t segmentOffset) {
    if (sizes.empty()) {
        throw std::invalid_argument("MultiPictureSegment: no pictures");
    }
    Heif::ByteWriter out;
    out.Bytes(kIdentifier, sizeof kIdentifier);
    out.U32(0x4D4D002A);       // "MM", 42: a big-endian TIFF header
    out.U32(kTiffHeaderSize);  // the MP Index IFD follows the header
    out.U16(kEntryCount);
    // TIFF holds a value of up to four bytes in the entry itself, so the version "0100" stands
    // here in place of an offset.
    Entry(out, MpfVersion, Undefined, 4,
          uint32_t{'0'} << 24 | uint32_t{'1'} << 16 | uint32_t{'0'} << 8 | '0');
    Entry(out, NumberOfImages, Long, 1, static_cast<uint32_t>(sizes.size()));
    // The list is longer than four bytes, so the entry holds its offset from the TIFF header: 8 +
    // 42 = 50, right after the IFD.
    Entry(out, MpEntry, Undefined, static_cast<uint32_t>(kPictureEntrySize * sizes.size()),
          static_cast<uint32_t>(kTiffHeaderSize + kIfdSize));
    out.U32(0);  // no further IFD
    const uint64_t tiffHeader = uint64_t(segmentOffset) + sizeof kIdentifier;
    uint64_t start = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        out.U32(i == 0 ? kPrimaryAttribute : kOtherAttribute);
        out.U32(sizes[i]);
        // The first picture's offset is 0 by definition; the others count from the TIFF header.
        const uint64_t offset = i == 0 ? 0 : start - tiffHeader;
        // With the segment at 30 the TIFF header is at 34, so a second picture starting at 100000
        // gets the offset 99966. A start before the header would wrap in the unsigned subtraction.
        if (offset > UINT32_MAX || (i != 0 && start < tiffHeader)) {
            throw std::length_error("MultiPictureSegment: a picture lies beyond 4 GiB");
        }
        out.U32(static_cast<uint32_t>(offset));
        out.U16(0);  // dependent image entries
        out.U16(0);
        start += sizes[i];
    }
    return out.Data();
}

namespace {

// Bounded reads of a TIFF structure in either byte order.
class TiffReader {
public:
    TiffReader(const uint8_t* data, std::size_t size) : m_data(data), m_size(size) {
        if (size < kTiffHeaderSize) {
            throw GainMapError("MPF segment: no TIFF header");
        }
        if (std::memcmp(data, "MM\0*", 4) == 0) {
            m_bigEndian = true;
        } else if (std::memcmp(data, "II*\0", 4) != 0) {
            throw GainMapError("MPF segment: its TIFF header names no byte order");
        }
    }
    uint16_t U16(std::size_t at) const {
        Need(at, 2);
        return m_bigEndian ? uint16_t(m_data[at] << 8 | m_data[at + 1])
                           : uint16_t(m_data[at + 1] << 8 | m_data[at]);
    }
    uint32_t U32(std::size_t at) const {
        Need(at, 4);
        const uint32_t high = U16(at), low = U16(at + 2);
        // The names fit big-endian data. In little-endian data the first half is the low one: 32
        // 00 00 00 reads as 0x0032 and 0, which gives 50.
        return m_bigEndian ? high << 16 | low : low << 16 | high;
    }
    void Need(std::size_t at, std::size_t bytes) const {
        // Compares with the bytes that remain, as `at + bytes` could overflow for an offset taken
        // from the data.
        if (at > m_size || bytes > m_size - at) {
            throw GainMapError("MPF segment: cut short at byte " + std::to_string(at));
        }
    }

private:
    const uint8_t* m_data;
    std::size_t m_size;
    bool m_bigEndian = false;
};

}  // namespace

std::vector<MultiPictureEntry> ReadMultiPictureSegment(const uint8_t* payload, std::size_t size,
                                                       std::size_t segmentOffset) {
    if (size < sizeof kIdentifier || std::memcmp(payload, kIdentifier, sizeof kIdentifier) != 0) {
        throw GainMapError("MPF segment: no MPF identifier");
    }
    const TiffReader tiff(payload + sizeof kIdentifier, size - sizeof kIdentifier);
    const std::size_t ifd = tiff.U32(4);
    const uint16_t count = tiff.U16(ifd);
    uint32_t entriesAt = 0;
    uint32_t entriesSize = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const std::size_t entry = ifd + 2 + std::size_t{12} * i;
        // Other tags are skipped, the picture count too, since the list's size gives it. If the
        // tag is repeated, the last one counts.
        if (tiff.U16(entry) == MpEntry) {
            entriesSize = tiff.U32(entry + 4);
            entriesAt = tiff.U32(entry + 8);
        }
    }
    // A size of 0 also means that no MPEntry tag was found.
    if (entriesSize == 0 || entriesSize % kPictureEntrySize != 0 ||
        entriesSize / kPictureEntrySize > kMaxPictures) {
        throw GainMapError("MPF segment: no MPEntry list of 1 to " + std::to_string(kMaxPictures) +
                           " pictures");
    }
    tiff.Need(entriesAt, entriesSize);
    const uint64_t tiffHeader = uint64_t(segmentOffset) + sizeof kIdentifier;
    std::vector<MultiPictureEntry> pictures;
    for (uint32_t at = entriesAt; at < entriesAt + entriesSize; at += kPictureEntrySize) {
        const uint32_t offset = tiff.U32(at + 8);
        // The size is at byte 4 of an entry and the offset at byte 8. The first picture starts the
        // file, so its stored offset is ignored; adding the header's position to the others undoes
        // the writer's subtraction.
        pictures.push_back({tiff.U32(at + 4), pictures.empty() ? 0 : tiffHeader + offset});
    }
    return pictures;
}

}  // namespace Tessellix::GainMap
