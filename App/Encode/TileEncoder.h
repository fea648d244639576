// Encodes the tiles of a picture as independent pictures, each a picture the file's item data can
// hold on its own: an HEVC IDR picture (X265TileEncoder.h) or an AV1 key frame (AomTileEncoder.h).
// Both libraries are called directly: the encode command then loads no libavcodec, whose start-up
// (some hundred libraries in Debian's build) would cost more than coding a small picture.
//
// One encoder serves a run of tiles of one size, so those tiles share the same configuration
// record ('hvcC' or 'av1C'), which describes the colour as the file's 'colr' does. Tiles that
// reach past the picture's right or bottom edge are padded by repeating the last column and row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "App/Encode/Codec.h"
#include "App/Image/YuvView.h"

namespace Tessellix::Encode {

struct TileEncoderSettings {
    Codec codec = Codec::Hevc;
    uint32_t tileWidth = 512;
    uint32_t tileHeight = 512;
    // Planes, chroma subsampling and depth (8, 10 or 12) of the pictures given; the range comes
    // from `fullRange`.
    Image::YuvLayout layout;
    int quality = 50;
    bool lossless = false;
    std::string preset = "slow";  // an x265 preset name (HEVC)
    int speed = 6;                // libaom's cpu-used, 0 (slowest) to 9 (AV1)
    unsigned threads = 0;         // the encoder's worker threads; 0: its own choice for one tile
    bool fullRange = true;
    // H.273 code points for the bitstream's colour; the defaults describe sRGB pictures stored
    // with BT.601.
    int primaries = 1;
    int transfer = 13;
    int matrix = 6;
};

// Whether two settings open the same encoder.
bool operator==(const TileEncoderSettings& a, const TileEncoderSettings& b);

// Whether the codec's encoder takes pictures of the layout (4:0:0, 4:2:0, 4:2:2 or 4:4:4 at 8, 10
// or 12 bits, for both).
bool TileLayoutSupported(const Image::YuvLayout& layout, Codec codec);

class TileEncoder {
public:
    virtual ~TileEncoder() = default;
    TileEncoder(const TileEncoder&) = delete;
    TileEncoder& operator=(const TileEncoder&) = delete;

    const TileEncoderSettings& Settings() const { return m_settings; }

    // The configuration record ('hvcC' or 'av1C' payload) that every tile uses; AV1's is there once
    // a tile is coded (it is read from the frame's sequence header).
    const std::vector<uint8_t>& ConfigurationRecord() const { return m_record; }

    // Encodes the tile whose top-left corner is (left, top) of `picture` (of the settings' layout).
    // Throws std::runtime_error when the picture is of another layout or the library fails.
    virtual void Encode(const Image::YuvView& picture, uint32_t left, uint32_t top) = 0;
    // Flushes the encoder; returns every tile's coded data as the item stores it (HEVC: VCL units,
    // 4-byte length prefixed; AV1: the frame's OBUs), in the order they were given. Throws
    // std::runtime_error when the encoder lost or added a picture.
    virtual std::vector<std::vector<uint8_t>> Finish() = 0;

protected:
    explicit TileEncoder(const TileEncoderSettings& settings) : m_settings(settings) {}
    // Copies the tile at (left, top) of `picture` into the encoder's planes (rows `strides` bytes
    // apart), repeating the picture's last column and row where the tile reaches past them. Throws
    // std::runtime_error when `picture` is not of the settings' layout.
    void CopyTile(const Image::YuvView& picture, uint32_t left, uint32_t top, uint8_t* const planes[3],
                  const int strides[3]) const;

    TileEncoderSettings m_settings;
    std::vector<uint8_t> m_record;
};

// Opens the settings' codec's encoder. Throws std::runtime_error when the library is not available
// or refuses the settings.
std::unique_ptr<TileEncoder> OpenTileEncoder(const TileEncoderSettings& settings);

}  // namespace Tessellix::Encode
