// The AV1 side of a HEIF file's coded pictures: the av1C record, the picture format that a sequence
// header gives, and the decoder on the bytes as an item's data (pictures held to 256x256 so that a
// mutated size costs little). The first byte picks whether the rest is also given as configOBUs.
#include <cstddef>
#include <cstdint>

#include "App/Heif/Av1ConfigurationRecord.h"
#include "App/TileDecoder/Av1Decoder.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using Tessellix::Fuzz::ExpectCleanFailure;
    namespace TileDecoder = Tessellix::TileDecoder;

    ExpectCleanFailure([&] { Tessellix::Heif::ReadAv1CodecConfigurationRecord(data, size); });
    ExpectCleanFailure([&] { TileDecoder::ReadAv1PictureFormat(data, size); });
    if (size == 0) {
        return 0;
    }
    ExpectCleanFailure([&] {
        TileDecoder::Av1DecoderSettings settings;
        settings.maxPixels = 256 * 256;
        settings.operatingPoint = data[0] & 31u;
        TileDecoder::Av1Decoder decoder(settings);
        const bool withConfig = (data[0] & 0x80u) != 0;
        const auto picture =
            decoder.Decode(withConfig ? data + 1 : nullptr, withConfig ? size - 1 : 0, data + 1, size - 1);
        // Every plane's samples are read, as a writer reads them.
        unsigned sum = 0;
        for (int plane = 0; plane < picture->GetPlaneCount(); ++plane) {
            const std::size_t rowBytes =
                std::size_t(picture->GetPlaneWidth(plane)) * picture->GetBytesPerSample();
            for (int y = 0; y < picture->GetPlaneHeight(plane); ++y) {
                const uint8_t* row =
                    picture->GetPlaneData(plane) + std::ptrdiff_t(y) * picture->GetLineSize(plane);
                for (std::size_t x = 0; x < rowBytes; ++x) {
                    sum += row[x];
                }
            }
        }
        if (sum == 0xdeadbeef) {
            __builtin_trap();  // keeps the reads from being optimised away
        }
    });
    return 0;
}
