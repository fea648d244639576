/*
 * Checks how the CPUs and memory a process may use are found, and how the number of pictures and
 * the threads for each follow from them. CPU counts are tested against a real, narrowed affinity
 * mask, memory limits against a fake /proc and /sys that FakeSystem writes to a scratch folder,
 * and the two sizing functions against plain tables. FakeSystem hands its paths over as a
 * SystemFiles, so MemoryLimitLeft and AvailableMemory read the test's files.
 */
#include "App/System/Resources.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/Support/TestData.h"

namespace Tessellix::System {
namespace {

// sched_getaffinity(0) reads the calling thread's mask, so a thread of its own can narrow it
// without touching the rest of the test program.
unsigned CpusSeenWithMaskOf(unsigned wanted) {
    // An ASSERT that fails in the thread returns from its lambda only; the 0 left here then fails
    // the caller's comparison too.
    unsigned seen = 0;
    std::thread([&] {
        cpu_set_t current;
        CPU_ZERO(&current);
        ASSERT_EQ(sched_getaffinity(0, sizeof current, &current), 0);
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        unsigned taken = 0;
        // Picks among the CPUs already allowed, because the kernel refuses a mask without a
        // permitted one. With 4 to 7 allowed and two wanted, the mask becomes 4 and 5.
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
    // A run already confined to one CPU cannot supply a mask of two, however many the machine has.
    if (std::thread::hardware_concurrency() >= 2 && AvailableCpus() >= 2) {
        EXPECT_EQ(CpusSeenWithMaskOf(2), 2u);
    }
    EXPECT_GE(AvailableCpus(), 1u);
}

TEST(ResourcesTest, AvailableMemoryIsKnownHereAndPlausible) {
    const uint64_t available = AvailableMemory();
    EXPECT_GT(available, 1ull << 20);
}

// A fake /proc and /sys: files given by their path below the root.
class FakeSystem {
public:
    explicit FakeSystem(const std::string& name) : m_root(::Tessellix::Test::ScratchPath(name)) {
        // Leftovers of an earlier run under the same name could add limits that a case does not
        // expect.
        std::filesystem::remove_all(m_root);
        m_files.proc = m_root + "/proc";
        m_files.sys = m_root + "/sys";
        // The defaults set no limit. The 102400 kB in VmSize are 100 MiB already mapped, which
        // count against an address-space limit: 500 MiB leave 400 MiB.
        Put("proc/meminfo", "MemTotal: 16000000 kB\nMemAvailable: 8000000 kB\n");
        Put("proc/self/limits",
            "Max stack size            8388608              unlimited            bytes\n"
            "Max address space         unlimited            unlimited            bytes\n");
        Put("proc/self/status", "Name:\ttessellix\nVmSize:\t  102400 kB\n");
    }
    void Put(const std::string& path, const std::string& text) const {
        const std::filesystem::path file = m_root + "/" + path;
        std::filesystem::create_directories(file.parent_path());
        // Opening the stream truncates the file, so a case replaces a default by putting the same
        // path again.
        std::ofstream(file) << text;
    }
    const SystemFiles& Files() const { return m_files; }

private:
    std::string m_root;
    SystemFiles m_files;
};

constexpr uint64_t kMiB = 1ull << 20;
// Means no limit: as the largest value it drops out of std::min and leaves the available memory.
constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();

TEST(ResourcesTest, MemoryLimitsAreReadFromTheProcessesOwnCgroupAndAddressSpace) {
    // What is left is the limit less the usage, with inactive file cache not counted as used: 512
    // - (200 - 100) = 412 MiB for the v2 job, 256 - (160 - 64) = 160 MiB for v1. The tightest
    // level wins: a/b leaves 1024 MiB, but its parent only 300 - 100 = 200. Usage above the limit
    // leaves 1, since 0 would read as memory unknown.
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        uint64_t left;
    } cases[] = {
        {"no limit anywhere", {{"proc/self/cgroup", "0::/\n"}}, kNone},
        {"v2 at the root",
         {{"proc/self/cgroup", "0::/\n"},
          {"sys/fs/cgroup/memory.max", "1073741824\n"},
          {"sys/fs/cgroup/memory.current", "104857600\n"}},
         1024 * kMiB - 100 * kMiB},
        {"v2 on the process's own cgroup, none at the root",
         {{"proc/self/cgroup", "0::/user.slice/job\n"},
          {"sys/fs/cgroup/memory.max", "max\n"},
          {"sys/fs/cgroup/user.slice/job/memory.max", "536870912\n"},
          {"sys/fs/cgroup/user.slice/job/memory.current", "209715200\n"},
          {"sys/fs/cgroup/user.slice/job/memory.stat", "anon 100\ninactive_file 104857600\n"}},
         512 * kMiB - 100 * kMiB},
        {"v2 tighter on a parent",
         {{"proc/self/cgroup", "0::/a/b\n"},
          {"sys/fs/cgroup/a/b/memory.max", "1073741824\n"},
          {"sys/fs/cgroup/a/b/memory.current", "0\n"},
          {"sys/fs/cgroup/a/memory.max", "314572800\n"},
          {"sys/fs/cgroup/a/memory.current", "104857600\n"}},
         200 * kMiB},
        {"v1 memory controller among others",
         {{"proc/self/cgroup", "5:cpu,cpuacct:/\n4:memory:/docker/abc\n0::/\n"},
          {"sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
          {"sys/fs/cgroup/memory/docker/abc/memory.limit_in_bytes", "268435456\n"},
          {"sys/fs/cgroup/memory/docker/abc/memory.usage_in_bytes", "167772160\n"},
          {"sys/fs/cgroup/memory/docker/abc/memory.stat", "cache 1\ntotal_inactive_file 67108864\n"}},
         256 * kMiB - 96 * kMiB},
        {"v1 without a limit",
         {{"proc/self/cgroup", "4:memory:/docker/abc\n"},
          {"sys/fs/cgroup/memory/docker/abc/memory.limit_in_bytes", "9223372036854771712\n"},
          {"sys/fs/cgroup/memory/docker/abc/memory.usage_in_bytes", "167772160\n"}},
         kNone},
        {"a cgroup path of another namespace: the root's limit",
         {{"proc/self/cgroup", "0::/../outside\n"},
          {"sys/fs/cgroup/memory.max", "1073741824\n"},
          {"sys/fs/cgroup/memory.current", "0\n"}},
         1024 * kMiB},
        {"over its limit already",
         {{"proc/self/cgroup", "0::/\n"},
          {"sys/fs/cgroup/memory.max", "1000\n"},
          {"sys/fs/cgroup/memory.current", "2000\n"}},
         1},
        {"an address-space limit",
         {{"proc/self/cgroup", "0::/\n"},
          {"proc/self/limits",
           "Max address space         524288000            unlimited            bytes\n"}},
         500 * kMiB - 100 * kMiB},
        {"the lower of address space and cgroup",
         {{"proc/self/cgroup", "0::/\n"},
          {"proc/self/limits", "Max address space         524288000            unlimited            bytes\n"},
          {"sys/fs/cgroup/memory.max", "209715200\n"},
          {"sys/fs/cgroup/memory.current", "0\n"}},
         200 * kMiB},
        {"garbage everywhere",
         {{"proc/self/cgroup", "nonsense\n::\n"},
          {"proc/self/limits", "Max address space  lots\n"},
          {"sys/fs/cgroup/memory.max", "-5\n"}},
         kNone},
    };
    int n = 0;
    for (const auto& c : cases) {
        const FakeSystem system("fake-system-" + std::to_string(n++));
        for (const auto& [path, text] : c.files) {
            system.Put(path, text);
        }
        EXPECT_EQ(MemoryLimitLeft(system.Files()), c.left) << c.what;
        // The default MemAvailable in bytes. It is above each finite limit in the table, so those
        // cases yield their limit and the others this value.
        const uint64_t available = 8000000ull * 1024;
        EXPECT_EQ(AvailableMemory(system.Files()), std::min(available, c.left)) << c.what;
    }
}

TEST(ResourcesTest, PicturesThatFitKeepAQuarterFree) {
    constexpr uint64_t kGiB = 1ull << 30;
    // Three quarters of the memory divided by the peak, rounded down but at least 1: 6144 MiB /
    // 100 MiB = 61.44 gives 61. A 0 on either side sets no bound, and a quotient too big for 32
    // bits is capped.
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
    for (const auto& c : cases) {
        EXPECT_EQ(PicturesThatFit(c.available, c.peak), c.expected) << c.available << " / " << c.peak;
    }
}

TEST(ResourcesTest, ThreadsPerPictureShareTheCpusAndShareThemEvenlyInAShortLastWave) {
    // Pictures run in waves of as many as there are jobs, and the CPUs are split among the
    // pictures of the wave that holds the started index. With 15 CPUs, 15 jobs and 40 pictures,
    // index 29 is in a full wave and gets 1 thread; index 30 is in a last wave of 10 and gets 2,
    // as 1.5 is not rounded down.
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
    for (const auto& c : cases) {
        EXPECT_EQ(ThreadsPerPicture(c.cpus, c.jobs, c.total, c.started), c.expected)
            << c.cpus << " cpus, " << c.jobs << " jobs, picture " << c.started << " of " << c.total;
    }
}

}  // namespace
}  // namespace Tessellix::System
