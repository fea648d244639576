// Encodes the tiles of a picture as independent HEVC pictures with libx265, called directly: the
// encode command then loads no libavcodec, whose start-up (some hundred libraries in Debian's build)
// would cost more than coding a small picture.
//
// One encoder serves a run of tiles of one size, so those tiles share the same parameter sets:
// every tile an IDR picture (so intra only and independent), one picture per tile, parameter sets
// kept out of the pictures (taken once from x265's headers) and the VUI describing the colour as the
// file's 'colr' does. Tiles that reach past the picture's right or bottom edge are padded by
// repeating the last column and row.
//
// Quality 0 to 100 maps onto x265's constant rate factor by TileCrf and onto x265's tuning by
// TileTuning; both were chosen against heif-enc on the shared photos (bench/encode_compare.py).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "App/Image/YuvView.h"

// libx265's coded unit (x265.h), named here without its header.
struct x265_nal;

namespace Tessellix::Encode {

struct TileEncoderSettings {
    uint32_t tileWidth = 512;
    uint32_t tileHeight = 512;
    // Planes, chroma subsampling and depth (8, 10 or 12) of the pictures given; the range comes
    // from `fullRange`.
    Image::YuvLayout layout;
    int quality = 50;
    bool lossless = false;
    std::string preset = "slow";  // an x265 preset name
    unsigned threads = 0;         // x265's worker threads; 0: one per core, at most one per CTU row
    bool fullRange = true;
    // H.273 code points for the VUI; the defaults describe sRGB pictures stored with BT.601.
    int primaries = 1;
    int transfer = 13;
    int matrix = 6;
};

// Whether two settings open the same encoder.
bool operator==(const TileEncoderSettings& a, const TileEncoderSettings& b);

// x265's constant rate factor for a quality of 0 to 100.
double TileCrf(int quality);

// x265 parameters ("name=value:...") of the rate-distortion tuning for a quality of 0 to 100.
std::string TileTuning(int quality);

// Whether x265 takes pictures of the layout (4:0:0, 4:2:0, 4:2:2 or 4:4:4 at 8, 10 or 12 bits).
bool TileLayoutSupported(const Image::YuvLayout& layout);

class TileEncoder {
public:
    // Throws std::runtime_error when libx265 is not available or refuses the settings.
    explicit TileEncoder(const TileEncoderSettings& settings);
    ~TileEncoder();
    TileEncoder(const TileEncoder&) = delete;
    TileEncoder& operator=(const TileEncoder&) = delete;

    const TileEncoderSettings& Settings() const { return m_settings; }

    // The hvcC record of the parameter sets that every tile uses.
    const std::vector<uint8_t>& Hvcc() const { return m_hvcc; }

    // Encodes the tile whose top-left corner is (left, top) of `picture` (of the settings' layout).
    void Encode(const Image::YuvView& picture, uint32_t left, uint32_t top);
    // Flushes the encoder; returns every tile's VCL units, 4-byte length prefixed, in the order
    // they were given. Throws std::runtime_error when the encoder lost or added a picture.
    std::vector<std::vector<uint8_t>> Finish();

private:
    struct X265;  // the library's encoder and its picture buffer
    // Keeps the coded pictures of the units x265 handed back; returns whether there were any.
    bool Keep(const x265_nal* units, uint32_t count, int64_t pts);

    TileEncoderSettings m_settings;
    std::unique_ptr<X265> m_x265;
    int64_t m_sent = 0;
    std::vector<uint8_t> m_hvcc;
    std::vector<std::vector<uint8_t>> m_tiles;
};

}  // namespace Tessellix::Encode
