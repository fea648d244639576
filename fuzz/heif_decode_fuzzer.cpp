// The whole decode of a HEIF file as `tessellix decode` runs it: the reader, the tiles through
// the grid plug-in (or the single image through the tile decoder), and the writing of the picture
// with its display transforms. The pixel limit (512x512) is low so that a mutated size costs milliseconds,
// not seconds. The input's size picks the rest: odd sizes are written as PNG (the transforms and
// colour conversion), even ones as Y4M; every other pair of sizes decodes its tiles on two worker
// threads (the parallel tile decoder), the others on the calling thread.
#include <cstddef>
#include <cstdint>

#include "App/Decode/DecodeHeifFile.h"
#include "App/Decode/WriteDecodedImage.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    Tessellix::Fuzz::SilenceFfmpeg();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const Tessellix::Fuzz::ScratchFile input("decode.heic");
    static const Tessellix::Fuzz::ScratchFile outputPng("decode.png");
    static const Tessellix::Fuzz::ScratchFile outputY4m("decode.y4m");
    const std::string& path = input.Write(data, size);
    Tessellix::Fuzz::ExpectCleanFailure([&] {
        Tessellix::Decode::DecodeOptions options;
        options.limits.maxPixels = 1u << 18;
        options.threads = size % 4 < 2 ? 1 : 2;
        const Tessellix::Decode::DecodedImage image = Tessellix::Decode::DecodeHeifFile(path, options);
        Tessellix::Decode::WriteOptions writeOptions;
        writeOptions.threads = 1;
        const bool png = size % 2 == 1;
        Tessellix::Decode::WriteDecodedImage(
            image, png ? outputPng.Write(nullptr, 0) : outputY4m.Write(nullptr, 0),
            png ? Tessellix::Decode::OutputFormat::Png : Tessellix::Decode::OutputFormat::Y4m, writeOptions);
    });
    return 0;
}
