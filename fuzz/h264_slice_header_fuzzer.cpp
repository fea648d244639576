// The first slice header of an H.264 packet, as Annex B and as length-prefixed data, and its
// one-line text. The first byte picks the framing; the rest is the packet.
#include <cstddef>
#include <cstdint>

#include "Proc/CodecParsers/H264NaluDump.h"
#include "Proc/CodecParsers/H264ParameterSets.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    namespace CP = Quillo::Proc::CodecParsers;
    if (size < 1) {
        return 0;
    }
    const bool lengthPrefixed = (data[0] & 8u) != 0;
    const std::size_t lengthSize = data[0] & 7u;
    Tessellix::Fuzz::ExpectCleanFailure(
        [&] { CP::SliceInfoToString(CP::GetSliceInfo(data + 1, size - 1, lengthPrefixed, lengthSize)); });
    return 0;
}
