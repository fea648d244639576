/*
 * Cuts the TIFF block out of a HEIF item, and reads or changes the tags of such a block with
 * exiv2. Reading and changing go through Decode, which checks the header, parses the tags and
 * keeps the byte order needed to write them back. Changes are made on the parsed tags; Encode then
 * writes them starting from the input bytes, while RebuiltExif works from the tags alone.
 */
#include "App/Metadata/Exif.h"

#include <exiv2/error.hpp>
#include <exiv2/exif.hpp>

#include <cstring>
#include <exception>
#include <mutex>

#include "Proc/CodecParsers/ByteCursor.h"

namespace Tessellix::Metadata {
namespace {

constexpr std::size_t kTiffHeaderSize = 8;
const char* const kOrientationKey = "Exif.Image.Orientation";

// The size test comes first so that memcmp stays inside the buffer. memcmp also compares the NULs
// in the literals, where strcmp would stop.
bool IsTiffHeader(const uint8_t* data, std::size_t size) {
    if (size < kTiffHeaderSize) {
        return false;
    }
    return (std::memcmp(data, "II*\0", 4) == 0) || (std::memcmp(data, "MM\0*", 4) == 0);
}

// exiv2 reports what it passes over in damaged data through a process-wide log handler that writes
// to standard error; the callers here decide themselves what to tell, so the log is silenced once.
void SilenceExiv2Log() {
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

struct DecodedExif {
    Exiv2::ExifData data;
    Exiv2::ByteOrder byteOrder = Exiv2::invalidByteOrder;
};

DecodedExif Decode(const std::vector<uint8_t>& tiff) {
    if (!IsTiffHeader(tiff.data(), tiff.size())) {
        throw ExifError("the EXIF data does not start with a TIFF header");
    }
    // exiv2 is given the size as 32 bits, and the cast would cut a larger one short. Encode makes
    // the same cast and relies on this check.
    if (tiff.size() > UINT32_MAX) {
        throw ExifError("the EXIF data is too large");
    }
    SilenceExiv2Log();
    DecodedExif decoded;
    try {
        decoded.byteOrder =
            Exiv2::ExifParser::decode(decoded.data, tiff.data(), static_cast<uint32_t>(tiff.size()));
    } catch (const std::exception& error) {
        throw ExifError(std::string("the EXIF data is damaged: ") + error.what());
    }
    if (decoded.byteOrder == Exiv2::invalidByteOrder) {
        throw ExifError("the EXIF data is damaged: no byte order");
    }
    return decoded;
}

// A block exiv2 built, once it is checked to be one.
std::vector<uint8_t> CheckedBlock(const Exiv2::Blob& blob) {
    if (!IsTiffHeader(blob.data(), blob.size())) {
        throw ExifError("the EXIF data cannot be rewritten");
    }
    return std::vector<uint8_t>(blob.begin(), blob.end());
}

// The block rewritten from `decoded`, in place where exiv2 can (the common case of a changed value
// of the same size), else built anew.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& tiff, const DecodedExif& decoded) {
    // exiv2 may write into the bytes it is given, so it gets a copy. After a non-intrusive write
    // the result is in `updated`; otherwise it is in `blob`.
    std::vector<uint8_t> updated = tiff;
    Exiv2::Blob blob;
    try {
        const Exiv2::WriteMethod method = Exiv2::ExifParser::encode(
            blob, updated.data(), static_cast<uint32_t>(updated.size()), decoded.byteOrder, decoded.data);
        if (method == Exiv2::wmNonIntrusive) {
            return updated;
        }
    } catch (const std::exception& error) {
        throw ExifError(std::string("the EXIF data cannot be rewritten: ") + error.what());
    }
    return CheckedBlock(blob);
}

std::string TextOf(const Exiv2::ExifData& data, const char* key) {
    const auto found = data.findKey(Exiv2::ExifKey(key));
    if (found == data.end()) {
        return {};
    }
    std::string text = found->toString();
    // ASCII values are NUL-terminated and often padded with spaces to a fixed width.
    while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

int OrientationOf(const Exiv2::ExifData& data) {
    const auto found = data.findKey(Exiv2::ExifKey(kOrientationKey));
    if (found == data.end() || found->count() < 1) {
        return 0;
    }
    // The range is tested on the long, before narrowing to int; a stored 9 gives 0, just as a
    // missing tag does.
    const long value = found->toLong(0);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 0;
}

// The pointer to the GPS IFD sits in IFD0, outside the GPS group, so it is named on its own.
// SummarizeExif looks at the group only: a pointer without tags does not count as GPS data.
bool IsGps(const Exiv2::Exifdatum& datum) {
    return datum.groupName() == "GPSInfo" || datum.key() == "Exif.Image.GPSTag";
}

}  // namespace

std::vector<uint8_t> TiffFromHeifExifItem(const std::vector<uint8_t>& item) {
    if (item.size() < 4) {
        throw ExifError("the Exif item is shorter than its 4-byte header offset");
    }
    const uint64_t offset = Quillo::Proc::CodecParsers::LoadBigEndian32(item.data());
    const std::size_t payload = item.size() - 4;
    // Comparing first keeps the unsigned subtraction from wrapping. In a 20-byte item the payload
    // is 16 bytes: offset 6 leaves 10 and passes, offset 9 leaves 7, less than a TIFF header, and
    // throws.
    if (offset > payload || payload - offset < kTiffHeaderSize) {
        throw ExifError("the Exif item's TIFF header offset " + std::to_string(offset) +
                        " reaches past its " + std::to_string(payload) + " bytes");
    }
    const uint8_t* start = item.data() + 4 + offset;
    if (!IsTiffHeader(start, payload - offset)) {
        throw ExifError("the Exif item has no TIFF header at offset " + std::to_string(offset));
    }
    return std::vector<uint8_t>(start, item.data() + item.size());
}

ExifSummary SummarizeExif(const std::vector<uint8_t>& tiff) {
    const DecodedExif decoded = Decode(tiff);
    ExifSummary summary;
    summary.make = TextOf(decoded.data, "Exif.Image.Make");
    summary.model = TextOf(decoded.data, "Exif.Image.Model");
    summary.dateTaken = TextOf(decoded.data, "Exif.Photo.DateTimeOriginal");
    // TextOf strips padding, so a date of nothing but spaces counts as absent here too.
    if (summary.dateTaken.empty()) {
        summary.dateTaken = TextOf(decoded.data, "Exif.Image.DateTime");
    }
    summary.orientation = OrientationOf(decoded.data);
    for (const Exiv2::Exifdatum& datum : decoded.data) {
        if (datum.groupName() == "GPSInfo") {
            summary.gpsPresent = true;
            break;
        }
    }
    return summary;
}

int ReadExifOrientation(const std::vector<uint8_t>& tiff) {
    return OrientationOf(Decode(tiff).data);
}

std::vector<uint8_t> WithExifOrientation(const std::vector<uint8_t>& tiff, int orientation) {
    if (orientation < 1 || orientation > 8) {
        throw ExifError("EXIF orientation " + std::to_string(orientation) + " is not 1 to 8");
    }
    DecodedExif decoded = Decode(tiff);
    const auto found = decoded.data.findKey(Exiv2::ExifKey(kOrientationKey));
    if (found == decoded.data.end()) {
        return tiff;
    }
    // With the value already right, the input goes back byte for byte, without a rewrite that
    // could fail. A tag with several values is rewritten even if the first one matches.
    if (found->count() == 1 && found->toLong(0) == orientation) {
        return tiff;
    }
    try {
        found->setValue(std::to_string(orientation));
    } catch (const std::exception& error) {
        throw ExifError(std::string("the EXIF orientation cannot be set: ") + error.what());
    }
    return Encode(tiff, decoded);
}

std::vector<uint8_t> RebuiltExif(const std::vector<uint8_t>& tiff) {
    const DecodedExif decoded = Decode(tiff);
    Exiv2::Blob blob;
    try {
        // This overload gets no original bytes, so the block is laid out from the tags alone.
        // Encode would not serve here, as its in-place path returns as many bytes as it was given.
        Exiv2::ExifParser::encode(blob, decoded.byteOrder, decoded.data);
    } catch (const std::exception& error) {
        throw ExifError(std::string("the EXIF data cannot be rewritten: ") + error.what());
    }
    return CheckedBlock(blob);
}

std::vector<uint8_t> WithoutExifGps(const std::vector<uint8_t>& tiff) {
    DecodedExif decoded = Decode(tiff);
    bool removed = false;
    for (auto datum = decoded.data.begin(); datum != decoded.data.end();) {
        if (IsGps(*datum)) {
            // erase returns the element after the removed one, so only the other branch advances.
            datum = decoded.data.erase(datum);
            removed = true;
        } else {
            ++datum;
        }
    }
    return removed ? Encode(tiff, decoded) : tiff;
}

}  // namespace Tessellix::Metadata
