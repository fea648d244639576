// The JPEG reader as the encoder runs it on a user's file (with the header it reports first): the picture and
// the EXIF, XMP and ICC markers (the profile cut into numbered chunks); then an Ultra HDR JPEG's gain map
// (the MPF segment, the picture it points at, its ISO 21496-1 segment or hdrgm XMP).
#include <cstddef>
#include <cstdint>

#include "App/Formats/JpegReader.h"
#include "App/GainMap/UltraHdrJpegReader.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const Tessellix::Fuzz::ScratchFile input("reader.jpg");
    const std::string& path = input.Write(data, size);
    Tessellix::Fuzz::ExpectCleanFailure([&] {
        Tessellix::Fuzz::ExpectHeaderOfPicture([&](const Tessellix::Formats::PictureHeaderSeen& seen) {
            return Tessellix::Formats::ReadJpegPicture(path, seen);
        });
    });
    Tessellix::Fuzz::ExpectCleanFailure([&] { Tessellix::GainMap::ReadJpegGainMap(path); });
    return 0;
}
