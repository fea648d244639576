// What this process may use of the machine: the CPUs it is allowed to run on and the memory that
// is free for it. Thread and job counts default from these, never from the machine's core count
// alone: under `taskset` or a container's limits the two differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tessellix::System {

// CPUs in this process's affinity mask (sched_getaffinity); at least 1.
unsigned AvailableCpus();

// Where the kernel tells this process its limits; other roots (a fake tree) for tests.
struct SystemFiles {
    std::string proc = "/proc";
    std::string sys = "/sys";
};

// Bytes this process may still take before a hard limit stops it, the lowest of: its memory cgroup
// (the cgroup of its own, named in /proc/self/cgroup, and every one above it up to the root: v2
// memory.max less memory.current, v1 memory.limit_in_bytes less memory.usage_in_bytes, the page
// cache that can be reclaimed, inactive_file of memory.stat, not counted as used) and its address
// space (RLIMIT_AS of /proc/self/limits less VmSize of /proc/self/status). UINT64_MAX when there is
// no such limit.
uint64_t MemoryLimitLeft(const SystemFiles& files = {});

// Bytes this process can still allocate without swapping: MemAvailable of /proc/meminfo, lowered
// to what MemoryLimitLeft leaves. 0 when nothing can be read (nothing known).
uint64_t AvailableMemory(const SystemFiles& files = {});

// Under an address-space limit (RLIMIT_AS), throws std::runtime_error when less than `bytes` of it is
// left: for work inside a library that does not survive a failed allocation. Costs nothing
// without the limit.
void RequireAddressSpace(uint64_t bytes);

// Under an address-space limit, bounds the allocator's per-thread arenas: each reserves 64 MiB of
// address space, so a thread per CPU would take a limit's worth before any picture is decoded.
void FitAllocatorToAddressSpace(const SystemFiles& files = {});

// How many pictures needing `peakBytes` each fit in `available` bytes, leaving a quarter of it to
// everything else; at least 1. `available` 0 means unknown: no limit (UINT32_MAX).
unsigned PicturesThatFit(uint64_t available, uint64_t peakBytes);

// Tile threads for picture `started` (0 for the first to start) of a batch of `total` running `jobs`
// pictures at once on `cpus`: the pictures run in waves of `jobs`, each getting its share of the
// CPUs; the last wave, when it is smaller, shares them out evenly between its own pictures (rounded,
// at least one), as they start at about the same time and the batch ends with the slowest of them.
unsigned ThreadsPerPicture(unsigned cpus, unsigned jobs, std::size_t total, std::size_t started);

}  // namespace Tessellix::System
