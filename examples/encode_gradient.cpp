// Codes a small RGB gradient as a HEIF file with the encode API, reads it back with the decode API
// and prints the size it decodes to as WIDTHxHEIGHT.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "App/Api/Decoder.h"
#include "App/Api/Encoder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: encode_gradient OUTPUT.heic\n");
        return 2;
    }
    constexpr uint32_t kWidth = 96;
    constexpr uint32_t kHeight = 64;
    std::vector<uint8_t> rgb(kWidth * kHeight * 3);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint8_t* pixel = &rgb[(y * kWidth + x) * 3];
            pixel[0] = static_cast<uint8_t>(x * 255 / (kWidth - 1));
            pixel[1] = static_cast<uint8_t>(y * 255 / (kHeight - 1));
            pixel[2] = 128;
        }
    }
    Tessellix::Api::PictureToEncode picture;
    picture.width = kWidth;
    picture.height = kHeight;
    picture.data = rgb.data();
    Tessellix::Api::EncodeRequest request;
    request.quality = 80;
    request.warn = [](const std::string& warning) {
        std::fprintf(stderr, "encode_gradient: %s\n", warning.c_str());
    };
    try {
        Tessellix::Api::EncodeHeifFile({picture}, argv[1], request);
        const Tessellix::Api::Picture decoded = Tessellix::Api::File::Open(argv[1]).Decode();
        std::printf("%ux%u\n", decoded.width, decoded.height);
    } catch (const Tessellix::Api::Error& error) {
        std::fprintf(stderr, "encode_gradient: %s\n", error.what());
        return 1;
    }
    return 0;
}
