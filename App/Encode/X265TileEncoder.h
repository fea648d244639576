// The HEVC tile encoder: libx265, every tile an IDR picture (so intra only and independent), one
// picture per tile, parameter sets kept out of the pictures (taken once from x265's headers into
// the 'hvcC' record) and the VUI describing the colour as the file's 'colr' does.
//
// Quality 0 to 100 maps onto x265's constant rate factor by TileCrf and onto x265's tuning by
// TileTuning; both were chosen against heif-enc on the shared photos (bench/encode_compare.py).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "App/Encode/TileEncoder.h"

// libx265's coded unit (x265.h), named here without its header.
struct x265_nal;

namespace Tessellix::Encode {

// x265's constant rate factor for a quality of 0 to 100.
double TileCrf(int quality);

// x265 parameters ("name=value:...") of the rate-distortion tuning for a quality of 0 to 100.
std::string TileTuning(int quality);

// Whether x265 takes pictures of the layout (4:0:0, 4:2:0, 4:2:2 or 4:4:4 at 8, 10 or 12 bits).
bool X265LayoutSupported(const Image::YuvLayout& layout);

class X265TileEncoder final : public TileEncoder {
public:
    // Throws std::runtime_error when libx265 is not available or refuses the settings.
    explicit X265TileEncoder(const TileEncoderSettings& settings);
    ~X265TileEncoder() override;

    void Encode(const Image::YuvView& picture, uint32_t left, uint32_t top) override;
    std::vector<std::vector<uint8_t>> Finish() override;

private:
    struct X265;  // the library's encoder and its picture buffer
    // Keeps the coded pictures of the units x265 handed back; returns whether there were any.
    bool Keep(const x265_nal* units, uint32_t count, int64_t pts);

    std::unique_ptr<X265> m_x265;
    int64_t m_sent = 0;
    std::vector<std::vector<uint8_t>> m_tiles;
};

}  // namespace Tessellix::Encode
