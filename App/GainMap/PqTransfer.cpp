/*
 * Computes the PQ curve and its inverse, and samples the curve into the table that Encode
 * interpolates, so that pow runs in the constructor and not for each sample.
 */
#include "App/GainMap/PqTransfer.h"

#include <algorithm>
#include <cmath>

namespace Tessellix::GainMap {
namespace {

constexpr double kM1 = 2610.0 / 16384;
constexpr double kM2 = 2523.0 / 4096 * 128;
constexpr double kC1 = 3424.0 / 4096;
constexpr double kC2 = 2413.0 / 4096 * 32;
constexpr double kC3 = 2392.0 / 4096 * 32;
constexpr unsigned kStepsPerSdrWhite = 4096;

}  // namespace

double PqFromNits(double nits) {
    const double y = std::clamp(nits / kPqPeakNits, 0.0, 1.0);
    const double p = std::pow(y, kM1);
    return std::pow((kC1 + kC2 * p) / (1 + kC3 * p), kM2);
}

double NitsFromPq(double signal) {
    const double e = std::pow(std::clamp(signal, 0.0, 1.0), 1 / kM2);
    // A signal of 0 makes e 0; without the max, pow would get a negative base and give NaN.
    const double y = std::pow(std::max(e - kC1, 0.0) / (kC2 - kC3 * e), 1 / kM1);
    return y * kPqPeakNits;
}

PqEncoder::PqEncoder(double maxRelative, unsigned bits)
    : m_scale(static_cast<float>(kStepsPerSdrWhite)), m_maxCode(static_cast<float>((1u << bits) - 1)) {
    const double top = std::clamp(maxRelative, 1.0, kPqPeakNits / kSdrWhiteNits);
    // Encode also reads entry index + 1: for a maxRelative of 1 the table has 4098 entries,
    // positions stop at 4096 and entry 4097 is still there.
    const std::size_t entries = static_cast<std::size_t>(std::ceil(top * kStepsPerSdrWhite)) + 2;
    m_table.resize(entries);
    for (std::size_t i = 0; i < entries; ++i) {
        m_table[i] =
            static_cast<float>(PqFromNits(double(i) / kStepsPerSdrWhite * kSdrWhiteNits) * m_maxCode);
    }
}

}  // namespace Tessellix::GainMap
