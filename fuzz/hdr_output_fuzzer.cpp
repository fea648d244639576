// A photo with its HDR gain map written as `tessellix decode` writes it, through the decode API: the
// gain map found (ISO 'tmap' item, Apple's or Samsung's auxiliary image, with their metadata), decoded
// beside the photo and turned, cropped and scaled with it, then joined into an Ultra HDR JPEG or
// rendered into a BT.2100 PQ PNG or Y4M, or into memory (DecodeHdr, DecodeGainMap). Pictures are held
// to 512x512. The input's size picks the output: an Ultra HDR JPEG, a PQ PNG at the photo's own
// headroom, one at a display headroom of 2.5, the rendering in linear light, the gain map alone, or
// a 12-bit PQ Y4M.
#include <cstddef>
#include <cstdint>

#include "App/Api/Decoder.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    Tessellix::Fuzz::SilenceFfmpeg();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    namespace Api = Tessellix::Api;
    static const Tessellix::Fuzz::ScratchFile input("hdr.heic");
    static const Tessellix::Fuzz::ScratchFile outputPng("hdr.png");
    static const Tessellix::Fuzz::ScratchFile outputJpeg("hdr.jpg");
    static const Tessellix::Fuzz::ScratchFile outputY4m("hdr.y4m");
    const std::string& path = input.Write(data, size);
    Tessellix::Fuzz::ExpectCleanFailure([&] {
        Api::Limits limits;
        limits.maxPixels = 1u << 18;
        const Api::File file = Api::File::Open(path, limits);
        Api::DecodeRequest request;
        request.threads = 1;
        Api::WriteRequest write;
        write.warn = [](const std::string&) {};
        if (size % 6 == 5) {
            write.format = Api::OutputFormat::Y4m;
            write.gainMap = Api::GainMapOutput::Hdr;
            write.hdrBits = 12;
            file.Write(request, outputY4m.Write(nullptr, 0), write);
            return;
        }
        if (size % 5 == 3) {
            Api::HdrRequest hdr;
            hdr.headroom = 1.5;
            file.DecodeHdr(request, hdr);
            return;
        }
        if (size % 5 == 4) {
            file.FindGainMap(request);
            file.DecodeGainMap(request);
            return;
        }
        const bool jpeg = size % 5 == 0;
        write.format = jpeg ? Api::OutputFormat::Jpeg : Api::OutputFormat::Png;
        write.gainMap = jpeg ? Api::GainMapOutput::Keep : Api::GainMapOutput::Hdr;
        write.headroom = size % 5 == 2 ? 2.5 : 0;
        file.Write(request, jpeg ? outputJpeg.Write(nullptr, 0) : outputPng.Write(nullptr, 0), write);
    });
    return 0;
}
