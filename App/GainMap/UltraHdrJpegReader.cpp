/*
 * Finds the gain map by walking JPEG segments at two levels: first those of the file itself, for
 * its MPF segment, then those of each listed picture after the first, loaded into memory, for
 * metadata. A ByteSource hides which of the two is being read, so HeaderSegments serves both.
 * PictureMetadata decides whether a picture is the gain map, and only then is its image decoded.
 * The first picture with metadata ends the search.
 */
#include "App/GainMap/UltraHdrJpegReader.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <vector>

#include "App/Files/InputFile.h"
#include "App/Formats/JpegReader.h"
#include "App/GainMap/IsoGainMapMetadata.h"
#include "App/GainMap/MultiPicture.h"
#include "App/GainMap/UltraHdrXmp.h"
#include "App/Image/ImageError.h"

namespace Tessellix::GainMap {
namespace {

constexpr int kApp1 = 0xE1;
constexpr int kApp2 = 0xE2;
constexpr int kStartOfScan = 0xDA;
constexpr int kEndOfImage = 0xD9;
constexpr char kXmpNamespace[] = "http://ns.adobe.com/xap/1.0/";  // with its NUL
constexpr char kMpfIdentifier[] = "MPF";                          // with its NUL

// Reads `size` bytes at `offset` into `out`; false when the source ends first.
using ByteSource = std::function<bool(uint64_t offset, std::size_t size, uint8_t* out)>;

struct Segment {
    int marker = 0;
    uint64_t payloadOffset = 0;  // the byte after the length field
    std::vector<uint8_t> payload;
};

bool Starts(const std::vector<uint8_t>& payload, const char* prefix, std::size_t size) {
    return payload.size() >= size && std::memcmp(payload.data(), prefix, size) == 0;
}

// The APP1 and APP2 segments before the first scan, whose payloads `wanted` picks; the others are
// passed over unread. Every segment is at most 64 KiB and the walk ends with the source.
std::vector<Segment> HeaderSegments(const ByteSource& read, const std::string& name,
                                    const std::function<bool(const Segment& segment)>& wanted) {
    uint8_t head[2];
    if (!read(0, 2, head) || head[0] != 0xFF || head[1] != 0xD8) {
        throw GainMapError(name + ": no JPEG start of image");
    }
    std::vector<Segment> segments;
    uint64_t at = 2;
    while (true) {
        uint8_t marker[4];
        if (!read(at, 2, marker) || marker[0] != 0xFF) {
            throw GainMapError(name + ": no JPEG marker at byte " + std::to_string(at));
        }
        // Fill bytes may stand before a marker, so the walk moves on one byte and reads the pair
        // again: FF FF E1 is read as FF E1 from the next byte.
        if (marker[1] == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // Coded picture data follows a scan header, where lengths no longer lead from segment to
        // segment. A source that ends before this point throws instead of returning what was found
        // so far.
        if (marker[1] == kStartOfScan || marker[1] == kEndOfImage) {
            return segments;
        }
        if (marker[1] == 0x01 || (marker[1] >= 0xD0 && marker[1] <= 0xD7)) {  // no length
            at += 2;
            continue;
        }
        if (!read(at + 2, 2, marker + 2)) {
            throw GainMapError(name + ": a JPEG segment cut short at byte " + std::to_string(at));
        }
        // The length is big-endian and counts its own two bytes but not the marker. Example: for a
        // marker at byte 20, 01 2C is 300, so the payload is 298 bytes from byte 24 and the next
        // marker is at 322.
        const std::size_t length = std::size_t{marker[2]} << 8 | marker[3];
        // Below 2, the subtraction for the payload's size would wrap around.
        if (length < 2) {
            throw GainMapError(name + ": a JPEG segment of length " + std::to_string(length));
        }
        if (marker[1] == kApp1 || marker[1] == kApp2) {
            Segment segment{marker[1], at + 4, std::vector<uint8_t>(length - 2)};
            if (!read(segment.payloadOffset, segment.payload.size(), segment.payload.data())) {
                throw GainMapError(name + ": a JPEG segment cut short at byte " + std::to_string(at));
            }
            if (wanted(segment)) {
                segments.push_back(std::move(segment));
            }
        }
        at += 2 + length;
    }
}

// The source keeps a reference, so the vector must outlive it; PictureMetadata uses it only within
// its HeaderSegments call.
ByteSource MemorySource(const std::vector<uint8_t>& bytes) {
    return [&bytes](uint64_t offset, std::size_t size, uint8_t* out) {
        if (offset > bytes.size() || size > bytes.size() - offset) {
            return false;
        }
        std::memcpy(out, bytes.data() + offset, size);
        return true;
    };
}

// Does not own the file, which must stay open while the source is used. Each read seeks first, so
// reads may come in any order; a failed seek and a short read both give false.
ByteSource FileSource(FILE* file) {
    return [file](uint64_t offset, std::size_t size, uint8_t* out) {
        return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 &&
               std::fread(out, 1, size, file) == size;
    };
}

// The metadata of a picture whose segments hold some: ISO's binary form first, which Ultra HDR
// 1.1 puts first, then hdrgm XMP. Nothing when neither is there.
std::optional<std::pair<GainMapMetadata, const char*>> PictureMetadata(const std::vector<uint8_t>& jpeg,
                                                                       const std::string& name) {
    const std::vector<Segment> segments =
        HeaderSegments(MemorySource(jpeg), name, [](const Segment&) { return true; });
    std::optional<std::string> isoFailure;
    // A segment that fails to read is remembered and not thrown at once, so a later ISO segment or
    // the XMP can still supply the metadata.
    for (const Segment& segment : segments) {
        if (segment.marker == kApp2 && Starts(segment.payload, kIsoGainMapUrn, kIsoGainMapUrnSize)) {
            try {
                return std::make_pair(ReadIsoGainMapMetadata(segment.payload.data() + kIsoGainMapUrnSize,
                                                             segment.payload.size() - kIsoGainMapUrnSize),
                                      "ISO 21496-1");
            } catch (const GainMapError& error) {
                isoFailure = error.what();
            }
        }
    }
    // ReadHdrgmXmp gives nothing for XMP without a gain map maximum, and the search then goes on
    // to the next segment.
    for (const Segment& segment : segments) {
        if (segment.marker == kApp1 && Starts(segment.payload, kXmpNamespace, sizeof kXmpNamespace)) {
            const std::string xmp(segment.payload.begin() + sizeof kXmpNamespace, segment.payload.end());
            std::optional<GainMapMetadata> metadata = ReadHdrgmXmp(xmp);
            if (metadata) {
                return std::make_pair(*metadata, "XMP");
            }
        }
    }
    // ISO metadata that is there but does not read is reported, so that the picture is not taken
    // for a preview without any.
    if (isoFailure) {
        throw GainMapError(name + ": " + *isoFailure);
    }
    return std::nullopt;
}

}  // namespace

std::optional<JpegGainMap> ReadJpegGainMap(const std::string& path) {
    const Files::InputFile file = Files::OpenInputFile(path);
    const ByteSource read = FileSource(file.get());
    const std::vector<Segment> mpf = HeaderSegments(read, path, [](const Segment& segment) {
        return segment.marker == kApp2 && Starts(segment.payload, kMpfIdentifier, sizeof kMpfIdentifier);
    });
    if (mpf.empty()) {
        return std::nullopt;
    }
    const std::optional<uint64_t> fileSize = Files::RegularFileSize(file.get());
    if (!fileSize) {
        // Its pictures' sizes could not be checked before they are read (a pipe cannot seek anyway).
        throw GainMapError("the pictures of a JPEG that is not a regular file are not read");
    }
    const std::vector<MultiPictureEntry> pictures = ReadMultiPictureSegment(
        mpf.front().payload.data(), mpf.front().payload.size(), mpf.front().payloadOffset);
    // Entry 0 is the primary, whose segments were walked above. Names count from 1, so index 1 is
    // called picture 2.
    for (std::size_t index = 1; index < pictures.size(); ++index) {
        const MultiPictureEntry& entry = pictures[index];
        const std::string name = "picture " + std::to_string(index + 1) + " of its MPF segment";
        // Example: in a file of 1000 bytes, 200 bytes at 900 are refused, as only 100 are left.
        // The first test keeps the subtraction from wrapping, and both come before the allocation,
        // whose size is the file's own claim.
        if (entry.offset > *fileSize || entry.size > *fileSize - entry.offset) {
            throw GainMapError(name + " (" + std::to_string(entry.size) + " bytes at " +
                               std::to_string(entry.offset) + ") lies beyond the file's " +
                               std::to_string(*fileSize) + " bytes");
        }
        std::vector<uint8_t> jpeg(entry.size);
        if (!read(entry.offset, jpeg.size(), jpeg.data())) {
            throw GainMapError(name + " lies beyond the file's end");
        }
        const std::optional<std::pair<GainMapMetadata, const char*>> metadata = PictureMetadata(jpeg, name);
        if (!metadata) {
            continue;  // a preview or another view
        }
        JpegGainMap gainMap;
        gainMap.metadata = metadata->first;
        gainMap.source = metadata->second;
        // Decoding errors become GainMapError, the type callers are told to expect when only the
        // gain map is unusable.
        try {
            Formats::InputPicture picture = Formats::ReadJpegPicture(jpeg.data(), jpeg.size(), name);
            gainMap.picture = std::move(*picture.rgb);
        } catch (const Image::ImageError& error) {
            throw GainMapError(error.what());
        }
        return gainMap;
    }
    return std::nullopt;
}

}  // namespace Tessellix::GainMap
