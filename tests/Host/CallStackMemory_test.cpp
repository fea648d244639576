// Every throw takes the call stack of its thread. Reading it must not keep memory per thread: tile
// decoders fail on worker threads that start afresh for every picture.
#include <cstddef>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <boost/exception/get_error_info.hpp>

#include "Host/Exception.h"
#include "Host/HostThrow.h"
#include "tests/Support/ResidentMemory.h"

namespace Tessellix::Test {
namespace {

// Throws and catches a tagged failure on a thread of its own; whether the failure carried a stack.
bool FailOnAFreshThread() {
    bool hadStack = false;
    std::thread worker([&] {
        try {
            QUILLO_HOST_THROW("failure on a worker thread");
        } catch (const Quillo::Exception& failure) {
            const std::string* stack = boost::get_error_info<Quillo::TagCallStack>(failure);
            hadStack = stack != nullptr && !stack->empty();
        }
    });
    worker.join();
    return hadStack;
}

TEST(CallStackMemoryTest, FailuresOnAHundredFreshThreadsKeepResidentMemoryFlat) {
    if (!kResidentMemoryIsMeaningful) {
        GTEST_SKIP() << "resident memory says nothing under a sanitizer";
    }
    // The first failures read the debug information once for the process.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(FailOnAFreshThread());
    }
    const std::size_t before = ResidentBytes();
    ASSERT_NE(before, 0u);
    // A state per thread cost tens of MB each; stop early rather than exhaust the machine.
    constexpr std::size_t kAllowedGrowth = std::size_t{32} << 20;
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(FailOnAFreshThread());
        const std::size_t now = ResidentBytes();
        ASSERT_LT(now, before + kAllowedGrowth) << "resident memory grew from " << (before >> 20) << " MB to "
                                                << (now >> 20) << " MB after " << i + 1 << " threads";
    }
}

}  // namespace
}  // namespace Tessellix::Test
