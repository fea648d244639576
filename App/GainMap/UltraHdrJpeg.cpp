/*
 * Codes the gain map as a JPEG that carries its own metadata, and prepares a primary JPEG's
 * options so that writing them yields the joined file. JoinGainMap works in two stages: it first
 * computes from the marker sizes where two fixed-length fields will lie, then the finish it
 * installs appends the gain map and overwrites those fields. The offsets hold only while the
 * markers it counted keep their order and sizes, so they must not change after the call.
 */
#include "App/GainMap/UltraHdrJpeg.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "App/GainMap/IsoGainMapMetadata.h"
#include "App/GainMap/MultiPicture.h"
#include "App/GainMap/UltraHdrXmp.h"
#include "App/Image/ImageError.h"

namespace Tessellix::GainMap {
namespace {

constexpr int kApp1 = 0xE1;
constexpr int kApp2 = 0xE2;
constexpr char kXmpNamespace[] = "http://ns.adobe.com/xap/1.0/";  // with its NUL
// libjpeg writes the start of image and a JFIF APP0 segment of 16 bytes before the markers.
constexpr std::size_t kBeforeMarkers = 2 + 2 + 16;
constexpr std::size_t kSegmentHeader = 4;  // the marker and the length

// The namespace's NUL is part of the segment's signature, so sizeof, which counts it, is wanted
// here and in JoinGainMap's comparison.
Formats::JpegMarker XmpMarker(const std::string& packet) {
    std::vector<uint8_t> data(kXmpNamespace, kXmpNamespace + sizeof kXmpNamespace);
    data.insert(data.end(), packet.begin(), packet.end());
    return {kApp1, data};
}

void Seek(Files::AtomicFile& file, long long offset, int whence) {
    if (fseeko(file.Stream(), static_cast<off_t>(offset), whence) != 0) {
        throw Image::ImageError("cannot write JPEG " + file.TargetPath() + ": " + std::strerror(errno));
    }
}

Formats::JpegOptions GainMapJpegOptions(const GainMapMetadata& metadata, int quality) {
    Formats::JpegOptions options;
    options.quality = quality;
    options.threads = 0;  // coded beside the primary's strips, it takes the CPUs they leave
    options.markers = {XmpMarker(GainMapPictureXmp(metadata)), {kApp2, IsoGainMapSegment(metadata)}};
    return options;
}

}  // namespace

std::vector<uint8_t> GainMapJpeg(const Image::RgbImage& gainMap, const GainMapMetadata& metadata,
                                 int quality) {
    return Formats::EncodeJpeg(gainMap, GainMapJpegOptions(metadata, quality), "gain map picture");
}

std::vector<uint8_t> GainMapJpeg(const Image::PlaneView& gainMap, const std::array<uint8_t, 256>& values,
                                 const GainMapMetadata& metadata, int quality) {
    return Formats::EncodeGreyJpeg(gainMap, values, GainMapJpegOptions(metadata, quality),
                                   "gain map picture");
}

void JoinGainMap(Formats::JpegOptions& primary, std::function<std::vector<uint8_t>()> gainMapJpeg) {
    // Where the XMP's Item:Length and the MPF segment lie in the file: libjpeg writes the markers
    // one after the other behind its JFIF segment.
    const std::string placeholder = GainMapLengthAttribute(0);
    // Example: a first marker with 100 bytes of data and the placeholder at byte 60 of them puts
    // the length at 20 + 4 + 60 = 84 and the next marker at 20 + 4 + 100 = 124.
    std::size_t at = kBeforeMarkers;
    std::size_t lengthOffset = 0;
    for (const Formats::JpegMarker& marker : primary.markers) {
        const std::string data(marker.data.begin(), marker.data.end());
        const std::size_t found = data.find(placeholder);
        if (marker.code == kApp1 &&
            data.compare(0, sizeof kXmpNamespace, std::string(kXmpNamespace, sizeof kXmpNamespace)) == 0 &&
            found != std::string::npos) {
            lengthOffset = at + kSegmentHeader + found;
        }
        at += kSegmentHeader + marker.data.size();
    }
    // 0 can stand for not found, as a real offset lies behind the 20 bytes before the markers.
    if (lengthOffset == 0) {
        throw GainMapError("the primary's XMP holds no gain map directory");
    }
    primary.markers.push_back({kApp2, IsoVersionSegment()});
    at += kSegmentHeader + primary.markers.back().data.size();
    // The provisional primary size below is the TIFF header's own position, so the second
    // picture's offset from that header comes out as 0 and not negative.
    const std::size_t segmentOffset = at + kSegmentHeader;
    // Provisional numbers of the same length; the finish writes the real ones.
    primary.markers.push_back(
        {kApp2, MultiPictureSegment({static_cast<uint32_t>(segmentOffset + 4), 0}, segmentOffset)});
    // Captured by value, since the finish runs after this function has returned. It expects the
    // stream to stand at the primary's end, where ftello gives the primary's size.
    primary.finish = [gainMapJpeg, segmentOffset, lengthOffset](Files::AtomicFile& file) {
        const std::vector<uint8_t> appended = gainMapJpeg();
        const off_t primarySize = ftello(file.Stream());
        // Checked before anything is appended: both sizes then fit the 32-bit MPF fields, and the
        // length fits the ten digits of GainMapLengthAttribute.
        if (primarySize < 0 || uint64_t(primarySize) + appended.size() > UINT32_MAX) {
            throw Image::ImageError("cannot write JPEG " + file.TargetPath() +
                                    ": an Ultra HDR JPEG is at most 4 GiB");
        }
        file.Write(appended.data(), appended.size());
        const std::vector<uint8_t> segment = MultiPictureSegment(
            {static_cast<uint32_t>(primarySize), static_cast<uint32_t>(appended.size())}, segmentOffset);
        Seek(file, static_cast<long long>(segmentOffset), SEEK_SET);
        file.Write(segment.data(), segment.size());
        const std::string length = GainMapLengthAttribute(appended.size());
        Seek(file, static_cast<long long>(lengthOffset), SEEK_SET);
        file.Write(length.data(), length.size());
        Seek(file, 0, SEEK_END);
    };
}

}  // namespace Tessellix::GainMap
