// The Y4M reader as the encoder runs it on a user's file: the header's size, colour space and
// range, and the first frame's planes; also through the sniffing every input picture takes.
#include <cstddef>
#include <cstdint>

#include "App/Formats/InputPicture.h"
#include "App/Formats/Y4mReader.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const Tessellix::Fuzz::ScratchFile input("reader.y4m");
    const std::string& path = input.Write(data, size);
    Tessellix::Fuzz::ExpectCleanFailure([&] { Tessellix::Formats::ReadY4mFile(path); });
    if (size % 8 == 0) {
        Tessellix::Fuzz::ExpectCleanFailure([&] { Tessellix::Formats::ReadInputPicture(path); });
    }
    return 0;
}
