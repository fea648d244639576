/*
 * Checks the figures used to plan parallel work: usable CPUs, available memory, how many pictures
 * fit in memory and how many threads each picture gets. The first two ask the running system, so
 * their tests accept whatever machine they run on; the other two are plain arithmetic checked
 * against tables.
 */
#include "App/System/Resources.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstdint>
#include <limits>
#include <thread>

namespace Tessellix::System {
namespace {

// sched_getaffinity(0) reads the calling thread's mask, so a thread of its own can narrow it
// without touching the rest of the test program.
unsigned CpusSeenWithMaskOf(unsigned wanted) {
    unsigned seen = 0;
    // A failed ASSERT in here only leaves the lambda, so seen stays 0 and the caller's comparison
    // fails as well. The join comes before seen is read.
    std::thread([&] {
        cpu_set_t current;
        CPU_ZERO(&current);
        ASSERT_EQ(sched_getaffinity(0, sizeof current, &current), 0);
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        unsigned taken = 0;
        // Picks only from CPUs the thread may already use; with fewer than wanted, the mask ends
        // up smaller, which is why the two-CPU check below is conditional.
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < wanted; ++cpu) {
            if (CPU_ISSET(cpu, &current)) {
                CPU_SET(cpu, &narrowed);
                ++taken;
            }
        }
        ASSERT_EQ(sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
        seen = AvailableCpus();
    }).join();
    return seen;
}

TEST(ResourcesTest, CpusFollowTheAffinityMaskNotTheMachine) {
    EXPECT_EQ(CpusSeenWithMaskOf(1), 1u);
    if (std::thread::hardware_concurrency() >= 2 && AvailableCpus() >= 2) {
        EXPECT_EQ(CpusSeenWithMaskOf(2), 2u);
    }
    EXPECT_GE(AvailableCpus(), 1u);
}

TEST(ResourcesTest, AvailableMemoryIsKnownHereAndPlausible) {
    const uint64_t available = AvailableMemory();
    EXPECT_GT(available, 1ull << 20);
}

TEST(ResourcesTest, PicturesThatFitKeepAQuarterFree) {
    constexpr uint64_t kGiB = 1ull << 30;
    const struct {
        uint64_t available;
        uint64_t peak;
        unsigned expected;
    } cases[] = {
        {8 * kGiB, 1 * kGiB, 6},                              // 6 GiB usable
        {8 * kGiB, 7 * kGiB, 1},                              // never none
        {8 * kGiB, 100ull << 20, 61},                         // small pictures
        {0, 1 * kGiB, std::numeric_limits<uint32_t>::max()},  // memory unknown
        {8 * kGiB, 0, std::numeric_limits<uint32_t>::max()},  // nothing estimated
        {std::numeric_limits<uint64_t>::max(), 1, std::numeric_limits<uint32_t>::max()},
    };
    // With 8 GiB available, 6 GiB are usable: 100 MiB pictures give 6144 / 100, rounded down to
    // 61. A 7 GiB picture would give 0, which is raised to 1, and the last row's huge quotient is
    // capped at the 32-bit maximum.
    for (const auto& c : cases) {
        EXPECT_EQ(PicturesThatFit(c.available, c.peak), c.expected) << c.available << " / " << c.peak;
    }
}

TEST(ResourcesTest, ThreadsPerPictureShareTheCpusAndShareThemEvenlyInAShortLastWave) {
    const struct {
        unsigned cpus;
        unsigned jobs;
        std::size_t total;
        std::size_t started;
        unsigned expected;
    } cases[] = {
        {10, 10, 40, 0, 1},  {10, 10, 40, 30, 1},  {10, 10, 40, 39, 1},  // waves of ten on ten CPUs
        {15, 15, 40, 29, 1}, {15, 15, 40, 30, 2},  {15, 15, 40, 39, 2},  // a last wave of ten on 15
        {10, 10, 11, 9, 1},  {10, 10, 11, 10, 10},                       // one picture left over
        {12, 4, 10, 7, 3},   {12, 4, 10, 8, 6},    {10, 10, 5, 0, 2},    // fewer pictures than jobs
        {10, 2, 40, 0, 5},   {2, 10, 40, 0, 1},    {1, 1, 1, 0, 1},     {10, 10, 0, 0, 10},
    };
    // The CPUs are divided by the pictures in the current wave, rounded up. With 15 jobs and 40
    // pictures, waves start at 0, 15 and 30: picture 29 gets 15 / 15 = 1, picture 30 shares with
    // nine others and gets 15 / 10, so 2. No pictures at all gives all the CPUs.
    for (const auto& c : cases) {
        EXPECT_EQ(ThreadsPerPicture(c.cpus, c.jobs, c.total, c.started), c.expected)
            << c.cpus << " cpus, " << c.jobs << " jobs, picture " << c.started << " of " << c.total;
    }
}

}  // namespace
}  // namespace Tessellix::System
