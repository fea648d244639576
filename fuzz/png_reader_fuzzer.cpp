// The PNG reader as the encoder runs it on a user's file (16-bit samples, alpha, ICC, EXIF, XMP,
// cICP, and the header it reports before the rows) and as the tools read a plain 8-bit picture.
#include <cstddef>
#include <cstdint>

#include "App/Formats/PngReader.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/PngChunkCrcs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const Tessellix::Fuzz::ScratchFile input("reader.png");
    const std::string& path = input.Write(data, size);
    Tessellix::Fuzz::ExpectCleanFailure([&] {
        Tessellix::Fuzz::ExpectHeaderOfPicture([&](const Tessellix::Formats::PictureHeaderSeen& seen) {
            return Tessellix::Formats::ReadPngPicture(path, seen);
        });
    });
    Tessellix::Fuzz::ExpectCleanFailure([&] { Tessellix::Formats::ReadPngFile(path); });
    return 0;
}

#ifdef TESSELLIX_LIBFUZZER
extern "C" std::size_t LLVMFuzzerMutate(uint8_t* data, std::size_t size, std::size_t maxSize);

// libFuzzer's own mutations, with the chunk CRCs mended (PngChunkCrcs.h).
extern "C" std::size_t LLVMFuzzerCustomMutator(uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int /*seed*/) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    Tessellix::Fuzz::MendPngChunkCrcs(data, size);
    return size;
}
#endif
