// The Ultra HDR JPEG's layout for pictures of several sizes: EXIF, XMP, the ISO version segment and
// MPF in that order; the MPF entries give the primary's size and the gain map JPEG's offset from the
// TIFF header, where a whole JPEG with its hdrgm XMP and ISO 21496-1 segment starts.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "App/Formats/JpegReader.h"
#include "App/GainMap/IsoGainMapMetadata.h"
#include "App/GainMap/UltraHdrJpeg.h"
#include "App/GainMap/UltraHdrXmp.h"
#include "App/GainMap/XmpProperty.h"
#include "tests/Support/TestData.h"

namespace Tessellix::GainMap {
namespace {

struct Segment {
    int marker;
    std::size_t payload;  // offset of the payload in the file
    std::vector<uint8_t> data;
};

std::vector<Segment> Segments(const std::vector<uint8_t>& jpeg, std::size_t start = 0) {
    std::vector<Segment> segments;
    std::size_t at = start + 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
        const std::size_t length = std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        segments.push_back(
            {jpeg[at + 1], at + 4, {jpeg.begin() + long(at) + 4, jpeg.begin() + long(at + 2 + length)}});
        at += 2 + length;
    }
    return segments;
}

uint32_t Load32(const std::vector<uint8_t>& bytes, std::size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
           bytes[at + 3];
}

Image::RgbImage Picture(uint32_t width, uint32_t height, int channels) {
    Image::RgbImage image(width, height, channels, 8);
    for (uint32_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < image.RowBytes(); ++x) {
            image.Row(y)[x] = static_cast<uint8_t>(x * 7 + y * 3);
        }
    }
    return image;
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

class UltraHdrJpegSizes : public testing::TestWithParam<std::pair<uint32_t, uint32_t>> {};

TEST_P(UltraHdrJpegSizes, MpfEntriesFindTheGainMap) {
    const auto [width, height] = GetParam();
    GainMapMetadata metadata;
    metadata.alternateHdrHeadroom = 1.8;
    metadata.channels = {{0, 1.8, 1, 0, 0}};
    const Image::RgbImage gainMap = Picture((width + 1) / 2, (height + 1) / 2, 1);
    std::vector<uint8_t> gainMapJpeg = GainMapJpeg(gainMap, metadata, 90);
    const std::size_t gainMapSize = gainMapJpeg.size();

    Formats::JpegOptions options;
    options.quality = 85;
    options.icc = std::vector<uint8_t>(300, 7);
    std::vector<uint8_t> exif = Bytes(std::string("Exif\0\0MM\0*\0\0\0\x08\0\0", 16));
    const std::string xmp = PrimaryPictureXmp("", 0);
    std::vector<uint8_t> xmpMarker = Bytes(std::string("http://ns.adobe.com/xap/1.0/\0", 29) + xmp);
    options.markers = {{0xE1, exif}, {0xE1, xmpMarker}};
    // Coded while the primary is: handed over at the end.
    JoinGainMap(options, [gainMapJpeg] { return gainMapJpeg; });
    const std::string path = ::Tessellix::Test::ScratchPath("ultra-" + std::to_string(width) + ".jpg");
    Formats::WriteJpegFile(Picture(width, height, 3), path, options);
    const std::vector<uint8_t> file = ::Tessellix::Test::ReadBinaryFile(path);

    const std::vector<Segment> segments = Segments(file);
    ASSERT_GE(segments.size(), 6u);
    EXPECT_EQ(segments[0].marker, 0xE0);  // JFIF
    EXPECT_EQ(segments[1].data, exif);
    // The XMP as given but for the gain map JPEG's length, written over the provisional one.
    std::string written(segments[2].data.begin(), segments[2].data.end());
    const std::size_t length = written.find(GainMapLengthAttribute(gainMapSize));
    ASSERT_NE(length, std::string::npos);
    written.replace(length, GainMapLengthAttribute(0).size(), GainMapLengthAttribute(0));
    EXPECT_EQ(written, std::string(xmpMarker.begin(), xmpMarker.end()));
    EXPECT_EQ(segments[3].data, IsoVersionSegment());
    const Segment& mpf = segments[4];
    ASSERT_EQ(std::memcmp(mpf.data.data(), "MPF\0MM\0*", 8), 0);
    const std::size_t entries = 4 + Load32(mpf.data, 4 + 8 + 2 + 24 + 8);
    const uint32_t primarySize = Load32(mpf.data, entries + 4);
    EXPECT_EQ(Load32(mpf.data, entries + 8), 0u);
    EXPECT_EQ(Load32(mpf.data, entries + 16 + 4), gainMapSize);
    const std::size_t gainMapStart = mpf.payload + 4 + Load32(mpf.data, entries + 16 + 8);
    EXPECT_EQ(gainMapStart, primarySize);
    EXPECT_EQ(file.size(), primarySize + gainMapSize);
    // The primary ends where the gain map JPEG starts.
    EXPECT_EQ(file[primarySize - 2], 0xFF);
    EXPECT_EQ(file[primarySize - 1], 0xD9);
    ASSERT_EQ(file[gainMapStart], 0xFF);
    EXPECT_EQ(file[gainMapStart + 1], 0xD8);
    const std::vector<Segment> gainSegments = Segments(file, gainMapStart);
    ASSERT_GE(gainSegments.size(), 3u);
    const std::string gainXmp(gainSegments[1].data.begin() + 29, gainSegments[1].data.end());
    EXPECT_EQ(XmpProperty(gainXmp, kHdrgmNamespace, "GainMapMax"), "1.8");
    const std::vector<uint8_t>& iso = gainSegments[2].data;
    EXPECT_NEAR(ReadIsoGainMapMetadata(iso.data() + kIsoGainMapUrnSize, iso.size() - kIsoGainMapUrnSize)
                    .alternateHdrHeadroom,
                metadata.alternateHdrHeadroom, 1e-8);
    // Both pictures read as JPEGs, the primary as the whole file does.
    const std::string gainPath = ::Tessellix::Test::ScratchPath("gain-" + std::to_string(width) + ".jpg");
    std::ofstream(gainPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data() + gainMapStart), std::streamsize(gainMapSize));
    EXPECT_EQ(Formats::ReadJpegFile(gainPath).Width(), (width + 1) / 2);
    EXPECT_EQ(Formats::ReadJpegFile(path).Width(), width);
}

INSTANTIATE_TEST_SUITE_P(Sizes, UltraHdrJpegSizes,
                         testing::Values(std::make_pair(16u, 16u), std::make_pair(333u, 77u),
                                         std::make_pair(1000u, 700u), std::make_pair(3000u, 2000u)));

}  // namespace
}  // namespace Tessellix::GainMap
