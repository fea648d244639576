/*
 * Decodes an overlay's descriptor from the item's bytes, front to back: version, flags, fill
 * colour, canvas size, then one offset pair for each layer the caller counted.
 */
#include "App/Heif/HeifOverlay.h"

#include <string>

#include "App/Heif/BoxReader.h"

namespace Tessellix::Heif {

HeifImageOverlay ReadImageOverlay(const std::vector<uint8_t>& data, std::size_t layers) {
    BoxReader reader(data.data(), data.size(), "iovl");
    HeifImageOverlay overlay;
    overlay.version = reader.ReadU8();
    if (overlay.version != 0) {
        reader.Fail("version " + std::to_string(overlay.version) + " is not supported");
    }
    overlay.flags = reader.ReadU8();
    for (uint16_t& value : overlay.fill) {
        value = reader.ReadU16();
    }
    // Flag bit 0 widens the canvas size and the offsets to 32 bits; the fill values are 16 bits
    // either way.
    const unsigned fieldSize = (overlay.flags & 1u) != 0 ? 4 : 2;
    overlay.outputWidth = static_cast<uint32_t>(reader.ReadUInt(fieldSize));
    overlay.outputHeight = static_cast<uint32_t>(reader.ReadUInt(fieldSize));
    // Checked before reserving: the count comes from 'iref', the bytes from the item.
    if (reader.Remaining() / (2 * fieldSize) < layers) {
        // With 2-byte fields a pair takes 4 bytes, so 10 remaining bytes hold 2 offsets.
        reader.Fail("holds the offsets of " + std::to_string(reader.Remaining() / (2 * fieldSize)) +
                    " of the " + std::to_string(layers) + " referenced images");
    }
    overlay.offsets.resize(layers);
    for (HeifImageOverlay::Offset& offset : overlay.offsets) {
        if (fieldSize == 4) {
            offset.x = static_cast<int32_t>(reader.ReadU32());
            offset.y = static_cast<int32_t>(reader.ReadU32());
        } else {
            // The cast to int16_t carries the sign over: 0xFFFF becomes -1, not 65535.
            offset.x = static_cast<int16_t>(reader.ReadU16());
            offset.y = static_cast<int16_t>(reader.ReadU16());
        }
    }
    return overlay;
}

}  // namespace Tessellix::Heif
