// Ultra HDR JPEGs made in memory by the project's own writer (App/GainMap/UltraHdrJpeg.h), for the
// readers of gain map JPEGs and the encoder: a primary picture with optional EXIF, the gain map
// picture and its metadata, and ways to bend the result (the bytes after it is written).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "App/Formats/JpegWriter.h"
#include "App/GainMap/UltraHdrJpeg.h"
#include "App/GainMap/UltraHdrXmp.h"
#include "App/Image/RgbImage.h"

namespace Tessellix::GainMap::Fixtures {

// Smooth, unlike the gradients of other tests: a gain map is a soft picture.
inline Image::RgbImage SoftPicture(uint32_t width, uint32_t height, int channels) {
    Image::RgbImage image(width, height, channels, 8);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                image.Row(y)[std::size_t(x) * channels + c] =
                    static_cast<uint8_t>((x * 255 / (width - 1) + y * 128 / (height - 1) + c * 40) / 2 % 256);
            }
        }
    }
    return image;
}

inline GainMapMetadata SampleMetadata() {
    GainMapMetadata metadata;
    metadata.baseHdrHeadroom = 0;
    metadata.alternateHdrHeadroom = 2.3;
    metadata.channels = {{-0.25, 2.3, 0.8, 1.0 / 64, 1.0 / 64}};
    return metadata;
}

struct UltraHdrSpec {
    uint32_t width = 96;
    uint32_t height = 64;
    Image::RgbImage gainMap = SoftPicture(48, 32, 1);
    GainMapMetadata metadata = SampleMetadata();
    std::vector<uint8_t> exif;  // from the TIFF header on; none when empty
    std::string photoXmp;       // the photo's own packet
};

inline std::vector<uint8_t> ExifMarker(const std::vector<uint8_t>& tiff) {
    std::vector<uint8_t> data = {'E', 'x', 'i', 'f', 0, 0};
    data.insert(data.end(), tiff.begin(), tiff.end());
    return data;
}

// Writes the file at `path`.
inline void WriteUltraHdrJpeg(const std::string& path, const UltraHdrSpec& spec) {
    Formats::JpegOptions options;
    options.quality = 95;
    const std::string xmp =
        std::string("http://ns.adobe.com/xap/1.0/", 29) + PrimaryPictureXmp(spec.photoXmp, 0);
    if (!spec.exif.empty()) {
        options.markers.push_back({0xE1, ExifMarker(spec.exif)});
    }
    options.markers.push_back({0xE1, std::vector<uint8_t>(xmp.begin(), xmp.end())});
    const std::vector<uint8_t> gainMapJpeg = GainMapJpeg(spec.gainMap, spec.metadata, 95);
    JoinGainMap(options, [gainMapJpeg] { return gainMapJpeg; });
    Formats::WriteJpegFile(SoftPicture(spec.width, spec.height, 3), path, options);
}

}  // namespace Tessellix::GainMap::Fixtures
