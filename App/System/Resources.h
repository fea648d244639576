// What this process may use of the machine: the CPUs it is allowed to run on and the memory that
// is free for it. Thread and job counts default from these, never from the machine's core count
// alone: under `taskset` or a container's limits the two differ.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tessellix::System {

// CPUs in this process's affinity mask (sched_getaffinity); at least 1.
unsigned AvailableCpus();

// Bytes this process can still allocate without swapping: MemAvailable of /proc/meminfo, lowered
// to what the cgroup's memory.max leaves. 0 when neither can be read (nothing known).
uint64_t AvailableMemory();

// How many pictures needing `peakBytes` each fit in `available` bytes, leaving a quarter of it to
// everything else; at least 1. `available` 0 means unknown: no limit (UINT32_MAX).
unsigned PicturesThatFit(uint64_t available, uint64_t peakBytes);

// Tile threads for picture `started` (0 for the first to start) of a batch of `total` running `jobs`
// pictures at once on `cpus`: the pictures run in waves of `jobs`, each getting its share of the
// CPUs; the last wave, when it is smaller, shares them out evenly between its own pictures (rounded,
// at least one), as they start at about the same time and the batch ends with the slowest of them.
unsigned ThreadsPerPicture(unsigned cpus, unsigned jobs, std::size_t total, std::size_t started);

}  // namespace Tessellix::System
