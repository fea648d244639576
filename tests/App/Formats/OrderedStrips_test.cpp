/*
 * Runs the strip scheduler with small made-up strips instead of pictures. A producer makes each
 * strip from its index and a consumer gets them in index order, so the tests record what the
 * consumer saw, which error came out and how much was produced. The consumers fill plain vectors
 * without a lock, which needs their calls not to overlap.
 */
#include "App/Formats/OrderedStrips.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace Tessellix::Formats {
namespace {

TEST(OrderedStrips, ConsumesEveryStripOnceInOrder) {
    for (const std::size_t count : {0u, 1u, 5u, 200u}) {
        for (const unsigned threads : {1u, 3u, 16u}) {
            std::vector<std::size_t> order;
            // Length and fill both follow the index: strip 9 is 3 bytes of value 9. A swapped
            // strip would fail the comparison.
            RunOrderedStrips(
                count, threads, [](std::size_t index) { return StripBytes(index % 7 + 1, uint8_t(index)); },
                [&](std::size_t index, StripBytes& bytes) {
                    EXPECT_EQ(bytes, StripBytes(index % 7 + 1, uint8_t(index)));
                    order.push_back(index);
                });
            ASSERT_EQ(order.size(), count) << threads << " threads";
            for (std::size_t i = 0; i < order.size(); ++i) {
                EXPECT_EQ(order[i], i);
            }
        }
    }
}

TEST(OrderedStrips, TheFirstFailingStripStopsTheOutputThere) {
    for (const unsigned threads : {1u, 4u}) {
        std::vector<std::size_t> consumed;
        try {
            RunOrderedStrips(
                100, threads,
                [](std::size_t index) {
                    // Strip 60 may fail on another thread before strip 31 does, yet the error
                    // reported must be that of strip 31.
                    if (index == 31 || index == 60) {
                        throw std::runtime_error("strip " + std::to_string(index));
                    }
                    return StripBytes(1, 0);
                },
                [&](std::size_t index, StripBytes&) { consumed.push_back(index); });
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "strip 31");
        }
        // Strips 0 to 30 came before the failure.
        EXPECT_EQ(consumed.size(), 31u) << threads << " threads";
    }
}

TEST(OrderedStrips, AFailingWriterStopsTheWorkers) {
    // Atomic because several workers may raise it at once.
    std::atomic<std::size_t> produced{0};
    EXPECT_THROW(RunOrderedStrips(
                     10000, 4,
                     [&](std::size_t) {
                         ++produced;
                         return StripBytes(1, 0);
                     },
                     [](std::size_t index, StripBytes&) {
                         if (index == 3) {
                             throw std::runtime_error("disk full");
                         }
                     }),
                 std::runtime_error);
    // Only the window beyond the failed strip was produced, not the whole picture.
    EXPECT_LT(produced.load(), 100u);
}

}  // namespace
}  // namespace Tessellix::Formats
