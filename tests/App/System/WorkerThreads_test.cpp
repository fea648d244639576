/*
 * Checks that work still gets done when the system refuses new threads. Two tests cap the address
 * space in a death test's child process, so the limit ends with that process, and report through
 * its exit code whether all 64 pieces of work were done. The last test runs without a cap and
 * expects each thread to start.
 */
#include "App/System/WorkerThreads.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/Support/Sanitizers.h"

namespace Tessellix::System {
namespace {

// The address space this process has mapped now, from VmSize of /proc/self/status.
uint64_t MappedBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) {
            // The 7 skips the label; strtoull passes over the blanks and stops before the unit,
            // kB.
            return std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
        }
    }
    return 0;
}

// Leaves this process room for a thread or two (each takes a stack of 8 MiB), as under
// `prlimit --as`: a std::thread that failed to start there ended the process.
void LimitAddressSpaceToAFewThreads() {
    // Two stacks of 8 MiB fit into 20 MiB, a third does not. Only the soft limit is lowered; if
    // setrlimit fails, exit code 3 fails the test instead of letting it run unlimited.
    const rlimit limit{MappedBytes() + (20ull << 20), RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
        std::perror("setrlimit");
        std::exit(3);
    }
}

TEST(WorkerThreadsTest, AJobRunsOnTheThreadsThatStartAndOnTheCallerAtWorst) {
    if (::Tessellix::Test::kUnderSanitizer) {
        GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
    }
    EXPECT_EXIT(
        {
            LimitAddressSpaceToAFewThreads();
            std::atomic<int> done{0};
            std::size_t started = 0;
            {
                WorkerThreads threads;
                for (int i = 0; i < 64; ++i) {
                    // A false return means the job was not taken, so counting it here cannot count
                    // it twice.
                    if (!threads.Start([&] { ++done; })) {
                        ++done;  // the caller's share
                    }
                }
                started = threads.Count();
            }
            std::exit(done == 64 && started < 64 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(WorkerThreadsTest, AsyncWorkIsDeferredWhenNoThreadStarts) {
    if (::Tessellix::Test::kUnderSanitizer) {
        GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
    }
    EXPECT_EXIT(
        {
            LimitAddressSpaceToAFewThreads();
            std::vector<std::future<int>> results;
            for (int i = 0; i < 64; ++i) {
                results.push_back(AsyncOrDeferred([i] { return i * 2; }));
            }
            int sum = 0;
            for (std::future<int>& result : results) {
                // A deferred task runs here, on the calling thread. The doubled numbers 0 to 63
                // add up to 63 * 64 = 4032.
                sum += result.get();
            }
            std::exit(sum == 63 * 64 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(WorkerThreadsTest, StartsEveryThreadWhenAllowed) {
    std::atomic<int> done{0};
    WorkerThreads threads;
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(threads.Start([&] { ++done; }));
    }
    EXPECT_EQ(threads.Count(), 8u);
    threads.Join();
    // Join also empties the set, and only after it is done sure to be final.
    EXPECT_EQ(threads.Count(), 0u);
    EXPECT_EQ(done, 8);
}

}  // namespace
}  // namespace Tessellix::System
