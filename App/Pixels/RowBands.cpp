/*
 * Cuts a range of rows into nearly equal bands, runs the job on each, and reports a failure only
 * once the bands are done. A range too short to share runs directly on the calling thread.
 */
#include "App/Pixels/RowBands.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

#include "App/System/Resources.h"
#include "App/System/WorkerThreads.h"

namespace Tessellix::Pixels {
namespace {
constexpr uint32_t kMinimumRowsPerBand = 16;
}

void ForEachRowBand(uint32_t rows, unsigned threads, const std::function<void(uint32_t, uint32_t)>& job) {
    if (threads == 0) {
        threads = System::AvailableCpus();
    }
    // With 8 threads, 100 rows make 6 bands, and fewer than 32 rows make one. No rows at all still
    // means one call, job(0, 0).
    const uint32_t bands = std::max<uint32_t>(1, std::min<uint32_t>(threads, rows / kMinimumRowsPerBand));
    if (bands == 1) {
        job(0, rows);
        return;
    }
    // One slot per band, so the threads record failures without a lock.
    std::vector<std::exception_ptr> failures(bands);
    {
        System::WorkerThreads workers;
        for (uint32_t band = 0; band < bands; ++band) {
            // Each band ends where the next begins: 100 rows in 6 bands split at 16, 33, 50, 66
            // and 83. The product needs 64 bits.
            const uint32_t first = static_cast<uint32_t>(static_cast<uint64_t>(rows) * band / bands);
            const uint32_t end = static_cast<uint32_t>(static_cast<uint64_t>(rows) * (band + 1) / bands);
            const auto run = [&, band, first, end] {
                try {
                    job(first, end);
                } catch (...) {
                    failures[band] = std::current_exception();
                }
            };
            // A band whose thread cannot start is done here, while the started ones run.
            if (!workers.Start(run)) {
                run();
            }
        }
    }
    // If several bands failed, the topmost one's exception is passed on and the others are
    // dropped.
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

}  // namespace Tessellix::Pixels
