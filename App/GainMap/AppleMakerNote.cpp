/*
 * Walks a TIFF-structured EXIF block down to the maker note's own directory and reads two numbers
 * from it. FindEntry locates a tag and checks that its value lies inside the view, and NumberOf
 * then decodes that value. Two TiffViews are used, one over the whole block and one over the maker
 * note, since each has its own byte order and offset origin. A missing link in the chain gives an
 * empty result, while damaged data throws GainMapError.
 */
#include "App/GainMap/AppleMakerNote.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "App/GainMap/GainMapMetadata.h"

namespace Tessellix::GainMap {
namespace {

constexpr uint16_t kExifIfdPointer = 0x8769;
constexpr uint16_t kMakerNote = 0x927C;
constexpr uint16_t kHeadroomTag = 33;
constexpr uint16_t kGainTag = 48;
constexpr char kAppleSignature[] = "Apple iOS";  // with its zero: 10 bytes
constexpr std::size_t kAppleHeaderSize = 14;     // signature, 2-byte version, "MM"
// A directory holds fewer entries than this; more means the walk has left the real data.
constexpr uint32_t kMaxEntries = 1000;

// TIFF field types (TIFF 6.0 section 2) and their sizes.
enum FieldType : uint16_t {
    // The numbers are those stored in the file and count up from 1, so the order of the names must
    // not change.
    Byte = 1,
    Ascii,
    Short,
    Long,
    Rational,
    SByte,
    Undefined,
    SShort,
    SLong,
    SRational,
    Float,
    Double
};
// Gives 0 for a type it does not know, which FindEntry turns into an error.
std::size_t TypeSize(uint16_t type) {
    switch (type) {
        case Byte:
        case Ascii:
        case SByte:
        case Undefined:
            return 1;
        case Short:
        case SShort:
            return 2;
        case Long:
        case SLong:
        case Float:
            return 4;
        case Rational:
        case SRational:
        case Double:
            return 8;
        default:
            return 0;
    }
}

// A range of the block read in one byte order; every read checks its bounds.
class TiffView {
public:
    TiffView(const uint8_t* data, std::size_t size, bool bigEndian)
        : m_data(data), m_size(size), m_big(bigEndian) {}

    std::size_t Size() const { return m_size; }
    const uint8_t* At(std::size_t offset, std::size_t count, const char* what) const {
        // The offset is tested first so that the subtraction cannot wrap, and no sum of offset and
        // count is formed that could overflow.
        if (offset > m_size || count > m_size - offset) {
            throw GainMapError(std::string("Apple maker note: ") + what + " lies outside the EXIF data");
        }
        return m_data + offset;
    }
    uint16_t U16(std::size_t offset, const char* what) const {
        const uint8_t* p = At(offset, 2, what);
        return m_big ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
    }
    uint32_t U32(std::size_t offset, const char* what) const {
        const uint8_t* p = At(offset, 4, what);
        return m_big ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                     : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }

private:
    const uint8_t* m_data;
    std::size_t m_size;
    bool m_big;
};

// Describes a value without decoding it. The offset is valid in the view that FindEntry was given,
// so NumberOf must be called with that same view.
struct Entry {
    uint16_t type = 0;
    uint32_t count = 0;
    std::size_t valueOffset = 0;  // where the value lies, in the view's offsets
};

// The entry of `tag` in the IFD at `ifd`; nothing when the IFD has none. `base` is added to
// offsets stored in the entries (0 for EXIF, the maker note's start for Apple's IFD).
std::optional<Entry> FindEntry(const TiffView& view, std::size_t ifd, uint16_t tag, std::size_t base) {
    const uint16_t count = view.U16(ifd, "an IFD");
    if (count > kMaxEntries) {
        throw GainMapError("Apple maker note: an IFD of " + std::to_string(count) + " entries");
    }
    for (uint32_t i = 0; i < count; ++i) {
        // An IFD is a 2-byte count followed by 12-byte entries: tag, type, count and value field.
        // In an IFD at 14, entry 2 starts at 14 + 2 + 24 = 40. The first entry with the tag is the
        // one used.
        const std::size_t at = ifd + 2 + std::size_t{12} * i;
        if (view.U16(at, "an IFD entry") != tag) {
            continue;
        }
        Entry entry;
        entry.type = view.U16(at + 2, "an IFD entry");
        entry.count = view.U32(at + 4, "an IFD entry");
        const std::size_t size = TypeSize(entry.type);
        if (size == 0) {
            throw GainMapError("Apple maker note: tag " + std::to_string(tag) + " has the unknown type " +
                               std::to_string(entry.type));
        }
        // Computed in 64 bits, as 8 bytes times a 32-bit count can exceed 32 bits.
        const uint64_t bytes = uint64_t(size) * entry.count;
        // Values of up to 4 bytes sit in the entry itself, larger ones where the field points. One
        // Short takes 2 bytes and is read at `at + 8`; one Rational takes 8, so the field holds
        // its offset.
        entry.valueOffset = bytes <= 4 ? at + 8 : base + view.U32(at + 8, "an IFD entry");
        // Capping the length at one more than the view's size keeps the cast from cutting a huge
        // count down to a small one, and the capped length still fails the bounds check.
        view.At(entry.valueOffset, static_cast<std::size_t>(std::min<uint64_t>(bytes, view.Size() + 1)),
                "a tag's value");
        return entry;
    }
    return std::nullopt;
}

double NumberOf(const TiffView& view, const Entry& entry, uint16_t tag) {
    // Refuses a count of 0 too, for which FindEntry's bounds check covered no bytes.
    if (entry.count != 1) {
        throw GainMapError("Apple maker note: tag " + std::to_string(tag) + " holds " +
                           std::to_string(entry.count) + " values (1 expected)");
    }
    const std::size_t at = entry.valueOffset;
    switch (entry.type) {
        case Short:
            return view.U16(at, "a tag's value");
        case SShort:
            return static_cast<int16_t>(view.U16(at, "a tag's value"));
        case Long:
            return view.U32(at, "a tag's value");
        case SLong:
            return static_cast<int32_t>(view.U32(at, "a tag's value"));
        case Rational:
        case SRational: {
            const uint32_t top = view.U32(at, "a tag's value");
            const uint32_t bottom = view.U32(at + 4, "a tag's value");
            if (bottom == 0) {
                throw GainMapError("Apple maker note: tag " + std::to_string(tag) +
                                   " has a denominator of 0");
            }
            // Both halves are read unsigned and must be cast before dividing, or a negative
            // SRational would come out as a large positive number.
            return entry.type == Rational ? double(top) / bottom
                                          : double(static_cast<int32_t>(top)) / static_cast<int32_t>(bottom);
        }
        case Float: {
            const uint32_t bits = view.U32(at, "a tag's value");
            // Copies the bits, already put in host order by U32, since converting the integer
            // would give its numeric value instead.
            float value = 0;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        case Double: {
            const uint64_t bits =
                uint64_t(view.U32(at, "a tag's value")) << 32 | view.U32(at + 4, "a tag's value");
            double value = 0;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        default:
            throw GainMapError("Apple maker note: tag " + std::to_string(tag) + " holds no number (type " +
                               std::to_string(entry.type) + ")");
    }
}

}  // namespace

AppleMakerNoteHdr ReadAppleMakerNoteHdr(const std::vector<uint8_t>& tiff) {
    AppleMakerNoteHdr result;
    if (tiff.size() < 8 || !((tiff[0] == 'I' && tiff[1] == 'I') || (tiff[0] == 'M' && tiff[1] == 'M'))) {
        throw GainMapError("Apple maker note: the EXIF data has no TIFF header");
    }
    const TiffView exif(tiff.data(), tiff.size(), tiff[0] == 'M');
    // Bytes 4 to 7 of the TIFF header hold the offset of IFD0.
    const std::optional<Entry> exifIfd = FindEntry(exif, exif.U32(4, "IFD0"), kExifIfdPointer, 0);
    if (!exifIfd || (exifIfd->type != Long && exifIfd->type != 13)) {
        return result;
    }
    // The entry found above holds a pointer, so its value is read once more to get the place of
    // the Exif IFD.
    const std::optional<Entry> note =
        FindEntry(exif, exif.U32(exifIfd->valueOffset, "the Exif IFD"), kMakerNote, 0);
    // With a 1-byte type the count is the length in bytes. It must cover the 14-byte header and
    // the 2-byte entry count after it, which also keeps the signature and byte order reads below
    // inside the note.
    if (!note || note->count < kAppleHeaderSize + 2 || TypeSize(note->type) != 1) {
        return result;
    }
    const uint8_t* start = exif.At(note->valueOffset, note->count, "the maker note");
    if (std::memcmp(start, kAppleSignature, sizeof kAppleSignature) != 0) {
        return result;  // another maker's note
    }
    // The maker note's own byte order; its offsets count from its start.
    const bool big = start[12] == 'M' && start[13] == 'M';
    if (!big && !(start[12] == 'I' && start[13] == 'I')) {
        throw GainMapError("Apple maker note: no byte order mark");
    }
    // The view ends with the note, so an offset that leaves the note throws even where it would
    // still fall inside the EXIF block.
    const TiffView apple(start, note->count, big);
    for (const uint16_t tag : {kHeadroomTag, kGainTag}) {
        // Each tag is optional by itself: one may be set while the other stays empty.
        const std::optional<Entry> entry = FindEntry(apple, kAppleHeaderSize, tag, 0);
        if (entry) {
            (tag == kHeadroomTag ? result.tag33 : result.tag48) = NumberOf(apple, *entry, tag);
        }
    }
    return result;
}

}  // namespace Tessellix::GainMap
