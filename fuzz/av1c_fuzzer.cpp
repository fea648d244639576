// The AV1 side of a HEIF file's coded pictures: the av1C record, the picture format that a sequence
// header gives, and the decoder on the bytes as an item's data (pictures held to 256x256 so that a
// mutated size costs little), and the frame headers read for libdav1d 1.0's known fault (which the
// decoder itself reads only where that fault cannot be avoided). The first byte picks whether the
// rest is also given as configOBUs.
#include <cstddef>
#include <cstdint>

#include "App/Heif/Av1ConfigurationRecord.h"
#include "App/TileDecoder/Av1Decoder.h"
#include "App/TileDecoder/Dav1dKnownFaults.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using Tessellix::Fuzz::ExpectCleanFailure;
    namespace TileDecoder = Tessellix::TileDecoder;

    ExpectCleanFailure([&] { Tessellix::Heif::ReadAv1CodecConfigurationRecord(data, size); });
    ExpectCleanFailure([&] { TileDecoder::ReadAv1PictureFormat(data, size); });
    TileDecoder::FindDav1dWienerFault(data, size);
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
        Tessellix::Fuzz::ReadEveryPlane(*picture);
    });
    return 0;
}
