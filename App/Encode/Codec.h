// The codecs a HEIF image can be coded with here: HEVC (libx265; a HEIC file) or AV1 (libaom; an
// AVIF file). The box writer and the tile scheduler serve both; only the tile encoder differs.
#pragma once

#include <string>

namespace Tessellix::Encode {

enum class Codec { Hevc, Av1 };

// "hevc" or "av1", as the options and the decoder's `info` name them.
inline const char* CodecName(Codec codec) {
    return codec == Codec::Av1 ? "av1" : "hevc";
}

}  // namespace Tessellix::Encode
