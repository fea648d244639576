// libFuzzer's mutations break the CRC of every chunk they touch, and libpng refuses a critical
// chunk whose CRC is wrong before the reader sees what it says: a PNG target that mutated bytes
// alone would test libpng's CRC check and hardly the reader's own checks (sizes, lengths,
// layouts). The PNG target's mutator mends the CRCs after each mutation.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>

namespace Tessellix::Fuzz {

// Recomputes the CRC of every whole chunk after the 8-byte signature; a chunk whose length runs
// past the end, and what follows it, is left as it is.
inline void MendPngChunkCrcs(uint8_t* data, std::size_t size) {
    std::size_t at = 8;
    while (at + 12 <= size) {
        const uint64_t length = uint64_t{data[at]} << 24 | uint64_t{data[at + 1]} << 16 |
                                uint64_t{data[at + 2]} << 8 | uint64_t{data[at + 3]};
        if (length > size - at - 12) {
            return;
        }
        const std::size_t crcAt = at + 8 + static_cast<std::size_t>(length);
        const uLong crc = crc32(0, data + at + 4, static_cast<uInt>(length + 4));
        for (int i = 0; i < 4; ++i) {
            data[crcAt + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        }
        at = crcAt + 4;
    }
}

}  // namespace Tessellix::Fuzz
