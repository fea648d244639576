// A JPEG-coded image item's data as the host's tile decoder takes it: the picture format its header
// gives, and the decode into planes (pictures held to 512x512 so that a mutated size costs little),
// every sample of which is read as a writer reads them.
#include <cstddef>
#include <cstdint>

#include "App/TileDecoder/JpegDecoder.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using Tessellix::Fuzz::ExpectCleanFailure;
    namespace TileDecoder = Tessellix::TileDecoder;

    ExpectCleanFailure([&] { TileDecoder::ReadJpegPictureFormat(data, size); });
    ExpectCleanFailure([&] {
        const auto picture = TileDecoder::DecodeJpegPicture(data, size, 512 * 512);
        Tessellix::Fuzz::ReadEveryPlane(*picture);
    });
    return 0;
}
