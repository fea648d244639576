// The perceptual quantizer of SMPTE ST 2084 (BT.2100 PQ): absolute luminance of 0 to 10000 cd/m2 to
// a signal of 0 to 1 and back. HDR output puts SDR white at 203 cd/m2 (BT.2408).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tessellix::GainMap {

inline constexpr double kSdrWhiteNits = 203.0;
inline constexpr double kPqPeakNits = 10000.0;

// The PQ signal (0 to 1) of `nits`; below 0 gives 0, above 10000 gives 1.
double PqFromNits(double nits);
double NitsFromPq(double signal);

// A table of PQ codes for linear light where 1.0 is SDR white: entry i is the code of i / scale
// (times 203 cd/m2), rounded to `bits` bits. Lookups between entries interpolate linearly: PQ is
// smooth enough above a 4096th of SDR white that the error stays below half a 16-bit code.
class PqEncoder {
public:
    PqEncoder(double maxRelative, unsigned bits);
    // Inline, as it runs for every sample of an HDR picture.
    uint16_t Encode(float relative) const {
        // Written so that NaN, which every comparison fails, lands at black too.
        const float scaled = relative * m_scale;
        const float position = scaled > 0 ? std::min(scaled, static_cast<float>(m_table.size() - 2)) : 0.0f;
        const auto index = static_cast<std::size_t>(position);
        const float fraction = position - static_cast<float>(index);
        const float code =
            std::min(m_table[index] + (m_table[index + 1] - m_table[index]) * fraction, m_maxCode);
        // Rounded half away from zero as std::lround, without its call: the code is not negative,
        // and its fraction is exact below 2^24.
        auto whole = static_cast<uint32_t>(code);
        whole += code - static_cast<float>(whole) >= 0.5f ? 1 : 0;
        return static_cast<uint16_t>(whole);
    }

private:
    std::vector<float> m_table;
    float m_scale;
    float m_maxCode;
};

}  // namespace Tessellix::GainMap
