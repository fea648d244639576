// Decodes a HEIF file's primary image into memory and prints its size as WIDTHxHEIGHT.
#include <cstdio>

#include "App/Api/Decoder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: decode_size FILE.heic\n");
        return 2;
    }
    try {
        const Tessellix::Api::Picture picture = Tessellix::Api::File::Open(argv[1]).Decode();
        std::printf("%ux%u\n", picture.width, picture.height);
    } catch (const Tessellix::Api::Error& error) {
        std::fprintf(stderr, "decode_size: %s\n", error.what());
        return 1;
    }
    return 0;
}
