// H.264 SPS (with VUI and HRD) and PPS as Annex B data, and the values derived from an SPS.
#include <cstddef>
#include <cstdint>

#include "Proc/CodecParsers/H264ParameterSets.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    namespace CP = Quillo::Proc::CodecParsers;
    using Tessellix::Fuzz::ExpectCleanFailure;

    ExpectCleanFailure([&] {
        CP::H264Sps sps;
        CP::ParseH264Sps(data, size, sps);
        ExpectCleanFailure([&] { CP::GetH264PictureSize(sps); });
        CP::GetH264FrameRate(sps);
    });
    ExpectCleanFailure([&] {
        CP::H264Pps pps;
        CP::ParseH264Pps(data, size, pps);
    });
    return 0;
}
