// `tessellix nal dump` on a container file or a raw Annex B stream: libavformat reads it, and
// the toolkit splits every packet and reads each H.264 slice header.
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "App/Nal/NalCommand.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    Tessellix::Fuzz::SilenceFfmpeg();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const Tessellix::Fuzz::ScratchFile input("dump.bin");
    const std::string& path = input.Write(data, size);
    std::ostringstream out;
    std::ostringstream err;
    // The command reports every failure itself, as a message and an exit status.
    Tessellix::Nal::RunNalCommand({"dump", path}, out, err);
    return 0;
}
