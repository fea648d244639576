// BT.2100 PQ: known points of the curve, the inverse, and the table encoder against the formula.
#include <cmath>

#include <gtest/gtest.h>

#include "App/GainMap/PqTransfer.h"

namespace Tessellix::GainMap {
namespace {

TEST(PqTransfer, KnownPoints) {
    EXPECT_NEAR(PqFromNits(0), std::pow(3424.0 / 4096, 2523.0 / 4096 * 128), 1e-15);  // the curve's foot
    EXPECT_NEAR(PqFromNits(100), 0.5081, 1e-4);
    EXPECT_NEAR(PqFromNits(203), 0.5806, 1e-4);  // BT.2408's SDR white, 58%
    EXPECT_NEAR(PqFromNits(1000), 0.7518, 1e-4);
    EXPECT_DOUBLE_EQ(PqFromNits(10000), 1.0);
    EXPECT_DOUBLE_EQ(PqFromNits(20000), 1.0);
    for (const double nits : {0.01, 1.0, 203.0, 812.0, 4000.0}) {
        EXPECT_NEAR(NitsFromPq(PqFromNits(nits)), nits, nits * 1e-9);
    }
}

TEST(PqTransfer, EncoderMatchesTheFormula) {
    for (const unsigned bits : {10u, 12u, 16u}) {
        const PqEncoder encoder(8.0, bits);
        const double top = double((1u << bits) - 1);
        int worst = 0;
        for (double relative = 0; relative <= 9.0; relative += 0.000731) {
            const long exact = std::lround(PqFromNits(std::min(relative, 8.0) * kSdrWhiteNits) * top);
            worst = std::max(worst, int(std::labs(exact - encoder.Encode(float(relative)))));
        }
        EXPECT_LE(worst, 1) << bits << " bits";
        EXPECT_EQ(encoder.Encode(1.0f), std::lround(PqFromNits(203) * top));
        EXPECT_EQ(encoder.Encode(-1.0f), std::lround(PqFromNits(0) * top));
        // What no rendering should give still codes as black and as the table's top.
        EXPECT_EQ(encoder.Encode(std::nanf("")), encoder.Encode(0.0f));
        EXPECT_EQ(encoder.Encode(HUGE_VALF), encoder.Encode(8.0f));
        EXPECT_EQ(encoder.Encode(-HUGE_VALF), encoder.Encode(0.0f));
    }
}

}  // namespace
}  // namespace Tessellix::GainMap
