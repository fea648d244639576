// The colour code points of ITU-T H.273 (coding-independent code points), as 'nclx', the HEVC VUI
// and PNG's cICP carry them. Unscoped, so that a field read from a file compares with them as it is;
// only the code points this project treats specially are named.
#pragma once

#include <cstdint>

namespace Tessellix::Image::H273 {

// colour_primaries (H.273 8.1, Table 2).
enum ColourPrimaries : uint16_t {
    kPrimariesBt709 = 1,  // also sRGB's
    kPrimariesUnspecified = 2,
    kPrimariesBt2020 = 9,
};

// transfer_characteristics (H.273 8.2, Table 3).
enum TransferCharacteristics : uint16_t {
    kTransferBt709 = 1,
    kTransferUnspecified = 2,
    kTransferBt601 = 6,  // SMPTE 170M
    kTransferSrgb = 13,  // IEC 61966-2-1
    kTransferBt2020TenBit = 14,
    kTransferBt2020TwelveBit = 15,
};

// matrix_coefficients (H.273 8.3, Table 4).
enum MatrixCoefficients : uint16_t {
    kMatrixIdentity = 0,  // GBR: Y carries G, Cb carries B, Cr carries R
    kMatrixBt709 = 1,
    kMatrixUnspecified = 2,
    kMatrixFcc = 4,
    kMatrixBt470bg = 5,    // BT.601 625 lines
    kMatrixSmpte170m = 6,  // BT.601 525 lines
    kMatrixSmpte240m = 7,
    kMatrixBt2020Ncl = 9,
    kMatrixBt2020Cl = 10,
};

}  // namespace Tessellix::Image::H273
