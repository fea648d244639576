// The AV1 tile encoder: libaom in its all-intra mode, one encoder per tile coding one key frame with
// a reduced still-picture sequence header (a one-frame stream), the sequence header describing the
// colour as the file's 'colr' does. The frame's OBUs (sequence header included, temporal delimiter
// left out) are the item's data; the sequence header also goes into the 'av1C' record.
//
// Quality 0 to 100 maps onto libaom's quantizer as libavif maps it (63 at 0, 0 at 100, linear), so
// that `--quality N` codes as `avifenc -q N` does; lossless is libaom's lossless mode (quantizer 0,
// the lossless transforms). Speed is libaom's cpu-used. libaom rather than SVT-AV1: at equal
// encoding time they code photos to equal PSNR at equal size, libaom in about half SVT-AV1's time
// at avifenc's default speed, and SVT-AV1 1.4 codes 4:2:0 alone (no 4:4:4, 4:2:2, monochrome
// alpha, 12 bits or lossless).
#pragma once

#include <memory>
#include <vector>

#include "App/Encode/TileEncoder.h"

namespace Tessellix::Encode {

// libaom's quantizer (0 to 63) for a quality of 0 to 100.
int Av1Quantizer(int quality);

// Whether libaom takes pictures of the layout (4:0:0, 4:2:0, 4:2:2 or 4:4:4 at 8, 10 or 12 bits).
bool AomLayoutSupported(const Image::YuvLayout& layout);

class AomTileEncoder final : public TileEncoder {
public:
    // Throws std::runtime_error when libaom refuses the settings.
    explicit AomTileEncoder(const TileEncoderSettings& settings);
    ~AomTileEncoder() override;

    void Encode(const Image::YuvView& picture, uint32_t left, uint32_t top) override;
    std::vector<std::vector<uint8_t>> Finish() override;

private:
    struct Aom;  // the library's encoder and its picture
    // Keeps the frames the encoder has ready; returns whether there were any.
    bool Drain();

    std::unique_ptr<Aom> m_aom;
    std::size_t m_sent = 0;
    std::vector<std::vector<uint8_t>> m_tiles;
};

}  // namespace Tessellix::Encode
